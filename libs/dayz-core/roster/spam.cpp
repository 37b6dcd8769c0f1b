#include "dayz-core/roster/spam.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dayz-core/support/log.hpp"

namespace zora_veve::roster {

namespace {

constexpr std::size_t kClonedNames = 5;
constexpr std::size_t kClonedHosts = 3;
constexpr std::uint64_t kMinEntries = 64;
constexpr std::size_t kMinMaps = 3;
constexpr double kMaxMapSpread = 0.3;
constexpr double kEmptyQueuedShare = 0.5;
constexpr double kBigShare = 0.25;
constexpr std::uint16_t kBigSlots = 128;

// A host's copied names and the other hosts that have them populated are counted only up to
// these numbers, which decide; the first hosts of a name found populated are enough for that.
constexpr std::size_t kKeptHostsPerName = kClonedHosts + 1;

struct HostTally {
  std::uint64_t entries = 0;
  std::uint64_t players_total = 0;
  std::uint64_t empty_queued = 0;
  std::uint64_t big = 0;
  std::unordered_map<std::string_view, std::uint64_t> maps;
  std::unordered_set<std::string_view> cloned_names;
  std::unordered_set<net::IpAddr, IpAddrHash> cloned_hosts;
};

bool is_farm(const HostTally& t) {
  if (t.players_total > 0) return false;
  if (t.cloned_names.size() >= kClonedNames && t.cloned_hosts.size() >= kClonedHosts) return true;
  if (t.entries < kMinEntries) return false;
  if (t.maps.size() >= kMinMaps) {
    std::uint64_t max = 0, min = UINT64_MAX;
    for (auto& [map, count] : t.maps) {
      max = std::max(max, count);
      min = std::min(min, count);
    }
    if (static_cast<double>(max - min) / static_cast<double>(max) <= kMaxMapSpread) return true;
  }
  double entries = static_cast<double>(t.entries);
  return static_cast<double>(t.empty_queued) / entries >= kEmptyQueuedShare ||
         static_cast<double>(t.big) / entries >= kBigShare;
}

}  // namespace

void flag_listing_farms(std::vector<ServerSummary>& list) {
  // Names with players, and the first distinct hosts that have them populated (at most
  // kKeptHostsPerName: with one of them the host asking, the others still reach the count
  // that decides). Views borrow from `list`, which is not changed until the marking.
  std::unordered_map<std::string_view, std::vector<net::IpAddr>> name_hosts;
  for (const auto& s : list) {
    if (s.players == 0) continue;
    auto& hosts = name_hosts[s.name];
    if (hosts.size() < kKeptHostsPerName &&
        std::find(hosts.begin(), hosts.end(), s.query_addr.ip) == hosts.end()) {
      hosts.push_back(s.query_addr.ip);
    }
  }

  std::unordered_map<net::IpAddr, HostTally, IpAddrHash> tallies;
  for (const auto& s : list) {
    const net::IpAddr& host = s.query_addr.ip;
    HostTally& t = tallies[host];
    t.entries += 1;
    t.players_total += s.players;
    if (s.players == 0 && s.keywords.queue_size && *s.keywords.queue_size > 0) t.empty_queued += 1;
    if (s.max_players >= kBigSlots) t.big += 1;
    bool decided = t.cloned_names.size() >= kClonedNames && t.cloned_hosts.size() >= kClonedHosts;
    if (s.players == 0 && !name_hosts.empty() && !decided) {
      if (auto it = name_hosts.find(s.name); it != name_hosts.end()) {
        bool cloned = false;
        for (const auto& other : it->second) {
          if (other == host) continue;
          cloned = true;
          t.cloned_hosts.insert(other);
        }
        if (cloned) t.cloned_names.insert(s.name);
      }
    }
    t.maps[s.map] += 1;
  }

  std::unordered_set<net::IpAddr, IpAddrHash> flagged;
  for (const auto& [host, tally] : tallies) {
    if (is_farm(tally)) flagged.insert(host);
  }
  if (flagged.empty()) return;

  std::size_t marked = 0;
  for (auto& s : list) {
    if (flagged.contains(s.query_addr.ip)) {
      s.suspected_fake = true;
      ++marked;
    }
  }
  ZV_LOG(info, "zora_veve::roster::spam", "flagged listing farms",
         log::field("hosts", flagged.size()), log::field("servers", marked));
}

}  // namespace zora_veve::roster
