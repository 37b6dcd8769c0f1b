// Runs an a2s coroutine to completion on a private event loop, and the fleet's addresses.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "dayz-core/support/net_addr.hpp"

namespace zora_veve::a2s::testing {

template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      boost::asio::detached);
  io.run();
  return std::move(*out);
}

inline net::SocketAddr addr(const std::string& text) { return *net::parse_socket_addr(text); }

}  // namespace zora_veve::a2s::testing
