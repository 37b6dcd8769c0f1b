// Blocking work of the commands and the alerts task (file-system scans, link jobs, Steam
// calls, process checks) runs on the runtime's blocking pool; the waiting task holds no
// thread of its own meanwhile. Include only where such work is awaited: this header brings in
// Boost.Asio.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/pools.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::runtime {

// Runs `job` on `pool` and resumes on the caller's executor. The job's value, or the text of
// what ended it abnormally (an exception it threw); callers put their own prefix before that
// text. Objects awaited here are named first: g++ 12 destroys a temporary inside a co_await
// expression twice.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<zora_veve::Result<R, std::string>> run_blocking(
    boost::asio::any_io_executor pool, F job) {
  std::string failure;
  try {
    // Wrapped: the spawn's result must be default-constructible.
    auto body = [job = std::move(job)]() mutable -> boost::asio::awaitable<std::optional<R>> {
      co_return std::optional<R>(job());
    };
    auto spawned = boost::asio::co_spawn(pool, std::move(body), boost::asio::use_awaitable);
    std::optional<R> value = co_await std::move(spawned);
    co_return std::move(*value);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  co_return zora_veve::fail(std::move(failure));
}

// The same on the runtime's blocking pool.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<zora_veve::Result<R, std::string>> run_blocking(F job) {
  return run_blocking(blocking().get_executor(), std::move(job));
}

}  // namespace corvale::runtime
