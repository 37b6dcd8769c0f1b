// The roster cache: the last list fetched, served again without a request for up to its time
// to live (60 s), per farms flag; and the refresh-or-serve step of the roster command.
//
// Its lock is a reader-writer mutex taken only for short copy steps, never across a wait: a
// refresh runs with no lock held and only its result is stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "roster/source.hpp"
#include "roster/summary.hpp"

namespace zora_veve::roster {

class RosterCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds default_max_age{60};

  // `clock` defaults to the monotonic clock.
  explicit RosterCache(std::chrono::steady_clock::duration max_age = default_max_age,
                       Clock clock = {});

  // True when `force`, when the cached list was fetched with the other farms flag, when it
  // was never filled, or when it is strictly older than the time to live.
  bool needs_refresh(bool force, bool farms) const;
  // Replaces the list (also with an empty one) and notes the flag and the time.
  void store(ServerList servers, bool farms);
  std::size_t cached_count() const;

  struct Served {
    ServerList servers;
    std::optional<std::uint64_t> age_secs;  // whole seconds since the fill; none if never
  };
  Served serve() const;

  // The first cached entry for this address, without waiting: none when the lock is busy or
  // nothing matches.
  std::optional<ServerSummary> try_find(const net::SocketAddr& addr) const;

  std::chrono::steady_clock::duration max_age() const { return max_age_; }

 private:
  std::chrono::steady_clock::time_point now() const;

  mutable std::shared_mutex mutex_;
  ServerList servers_;
  std::chrono::steady_clock::duration max_age_;
  std::optional<std::chrono::steady_clock::time_point> fetched_at_;
  bool farms_ = false;
  Clock clock_;
};

// {"servers":[...],"age_secs":N} with null for a cache never filled.
std::string write_roster_reply(const RosterCache::Served& served);

// The roster command's work: refresh when the cache says so; on success store the list, on
// failure serve the cached list with a warning, or fail when the cache holds no servers; then
// serve.
boost::asio::awaitable<RosterResult<RosterCache::Served>> serve_roster(RosterSource& source,
                                                                       RosterCache& cache,
                                                                       bool force, bool farms);

}  // namespace zora_veve::roster
