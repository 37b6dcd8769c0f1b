/*
 * Keeps the last roster list together with the farms flag it was fetched with and the time of that
 * fetch, behind a reader-writer mutex where store takes the only exclusive lock. serve_roster
 * drives it: needs_refresh decides whether to fetch, fetch_roster runs with no lock held, store
 * records a success, and serve copies the list out with its age. Ages follow the injected clock
 * when one is given.
 */
#include "roster/cache.hpp"

#include <mutex>

#include "support/log.hpp"

namespace zora_veve::roster {

RosterCache::RosterCache(std::chrono::steady_clock::duration max_age, Clock clock)
    : max_age_(max_age), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point RosterCache::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// The age test is strict, so with a 60 s time to live a list exactly 60 s old is still served and
// one 61 s old is refreshed.
bool RosterCache::needs_refresh(bool force, bool farms) const {
  if (force) return true;
  {
    std::shared_lock lock(mutex_);
    if (farms_ != farms) return true;
  }
  std::shared_lock lock(mutex_);
  if (!fetched_at_) return true;
  return now() - *fetched_at_ > max_age_;
}

void RosterCache::store(ServerList servers, bool farms) {
  auto at = now();
  ServerList old;
  {
    std::unique_lock lock(mutex_);
    old.swap(servers_);
    servers_ = std::move(servers);
    farms_ = farms;
    fetched_at_ = at;
  }
  // `old` is freed here, outside the lock.
}

std::size_t RosterCache::cached_count() const {
  std::shared_lock lock(mutex_);
  return servers_.size();
}

RosterCache::Served RosterCache::serve() const {
  Served out;
  std::shared_lock lock(mutex_);
  out.servers = servers_;
  if (fetched_at_) {
    // A negative elapsed time, possible with an injected clock, is clamped to 0. Seconds are
    // truncated, so 59.9 s gives 59.
    auto elapsed = now() - *fetched_at_;
    out.age_secs = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
  }
  return out;
}

std::optional<ServerSummary> RosterCache::try_find(const net::SocketAddr& addr) const {
  // This gives up rather than wait while the shared lock cannot be taken at once, e.g. during
  // store, so none here cannot tell a busy cache from an unknown server.
  std::shared_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  for (const auto& s : servers_) {
    if (s.query_addr == addr) return s;
  }
  return std::nullopt;
}

std::string write_roster_reply(const RosterCache::Served& served) {
  std::string out;
  // An estimate of 512 bytes per server plus 32 for the wrapper; it only sizes the first
  // allocation.
  out.reserve(served.servers.size() * 512 + 32);
  json::Writer w(out);
  w.begin_object();
  w.key("servers");
  write_servers(w, served.servers);
  w.key("age_secs");
  if (served.age_secs) {
    w.uinteger(*served.age_secs);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

boost::asio::awaitable<RosterResult<RosterCache::Served>> serve_roster(RosterSource& source,
                                                                       RosterCache& cache,
                                                                       bool force, bool farms) {
  if (cache.needs_refresh(force, farms)) {
    auto fetched = co_await fetch_roster(source, farms);
    if (fetched) {
      cache.store(std::move(*fetched), farms);
    } else if (cache.cached_count() == 0) {
      co_return fail(std::move(fetched).error());
    } else {
      ZV_LOG(warn, "corvale::commands",
             "roster refresh failed, serving cached data: " + fetched.error().message());
    }
  }
  co_return cache.serve();
}

}  // namespace zora_veve::roster
