// Blocking work of the commands (file-system scans, link jobs, later Steam calls) runs on the
// runtime's blocking pool; the command's task waits for it without holding a thread of its own.
// This header brings in Boost.Asio: include it only where blocking work is awaited.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/pools.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::runtime {

// The job's value, or the text of what ended it abnormally (an exception it threw); callers
// put their own prefix before that text. Objects awaited here are named first: g++ 12 destroys a
// temporary inside a co_await expression twice.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<zora_veve::Result<R, std::string>> run_blocking(F job) {
  std::string failure;
  try {
    // Wrapped: the spawn's result must be default-constructible.
    auto body = [job = std::move(job)]() mutable -> boost::asio::awaitable<std::optional<R>> {
      co_return std::optional<R>(job());
    };
    auto spawned = boost::asio::co_spawn(blocking(), std::move(body), boost::asio::use_awaitable);
    std::optional<R> value = co_await std::move(spawned);
    co_return std::move(*value);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  co_return zora_veve::fail(std::move(failure));
}

}  // namespace corvale::runtime
