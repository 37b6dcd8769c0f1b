// Runs a list of jobs together inside the calling command: all start at once on one strand of
// the caller's executor (so they never run in parallel with each other and share nothing that
// needs a lock), and the caller resumes when the last has ended. Include only in the command
// files that need it: this header brings in Boost.Asio.
#pragma once

#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvale::runtime {

template <class T>
struct Joined {
  std::vector<T> values;                   // in the order of the jobs
  std::vector<std::size_t> finish_order;   // job indices, first finished first
};

// Jobs never throw; should one do so anyway, the exception reaches the caller once every job
// has ended.
template <class T>
boost::asio::awaitable<Joined<T>> join_all(std::vector<boost::asio::awaitable<T>> jobs) {
  namespace asio = boost::asio;
  if (jobs.empty()) co_return Joined<T>{};
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  using Op = decltype(asio::co_spawn(strand, std::declval<asio::awaitable<T>>(), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(jobs.size());
  for (auto& job : jobs) ops.push_back(asio::co_spawn(strand, std::move(job), asio::deferred));
  auto [order, errors, values] =
      co_await asio::experimental::make_parallel_group(std::move(ops))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  co_return Joined<T>{std::move(values), std::move(order)};
}

}  // namespace corvale::runtime
