// Asynchronous server queries over UDP: the exchange (request, challenges, split replies,
// per-cycle deadline, retries, ping), and a query of any message (packet.hpp's Message):
//
//   auto info = co_await a2s::query(addr, options, a2s::kInfoQuery);  // info.hpp
//
// Run them on any Asio executor with co_await, a pool of threads included (each exchange keeps
// to a strand of its own); they never log and never throw.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/a2s/options.hpp"
#include "dayz-core/a2s/packet.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace zora_veve::a2s {

// A decoded reply and the best round-trip time of its attempt's request cycles.
template <class T>
struct Timed {
  T value;
  std::chrono::nanoseconds ping{0};
};

template <class T>
using Query = boost::asio::awaitable<QueryResult<Timed<T>>>;

// One complete request and response; the value is the reply body without its type byte.
// Makes options.retries + 1 attempts and returns the last attempt's error when all fail.
Query<Bytes> exchange(net::SocketAddr target, QueryOptions options, Request request);

// The exchange of the message's request, its reply decoded.
template <class Reply>
Query<Reply> query(net::SocketAddr target, QueryOptions options, Message<Reply> message) {
  auto reply = co_await exchange(target, options, message.request);
  if (!reply) co_return fail(std::move(reply).error());
  auto decoded = message.decode(reply->value);
  if (!decoded) co_return fail(std::move(decoded).error());
  co_return Timed<Reply>{std::move(*decoded), reply->ping};
}

}  // namespace zora_veve::a2s
