/*
 * Fetches the DayZ roster from the Steam Web API's GetServerList and converts its JSON into
 * ServerSummary entries. get_server_list sends one request and passes each raw entry through
 * summary_from_raw; query_shard adds one paused retry. fetch_from_steam runs three shard queries
 * at once, merges them without repeated addresses, flags listing farms and records the worst farm
 * hosts in Shared. Those hosts, held under Shared's mutex, become the exclusions of the next
 * refresh's empty shard, so record_farm_hosts has to run after flag_listing_farms. Error texts
 * from the HTTP client pass through redact_key.
 */
#include "dayz-core/roster/steam.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "build_settings.hpp"
#include "dayz-core/roster/spam.hpp"
#include "dayz-core/support/env.hpp"
#include "dayz-core/support/json_fast.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/number.hpp"
#include "dayz-core/support/text.hpp"

namespace zora_veve::roster {

namespace asio = boost::asio;

namespace {

constexpr const char* kTarget = "zora_veve::roster::steam";
constexpr std::string_view kServerListPath = "/IGameServersService/GetServerList/v1/";

std::string app_filter() { return "\\appid\\" + std::to_string(kDayzAppId); }

// Only the Unreachable and Parse kinds carry free text, so only they are rewritten; every other
// kind passes through unchanged.
RosterError redacted(RosterError e) {
  if (auto* u = std::get_if<RosterError::Unreachable>(&e.kind)) u->text = redact_key(u->text);
  if (auto* p = std::get_if<RosterError::Parse>(&e.kind)) p->text = redact_key(p->text);
  return e;
}

// Only these two kinds get a second try in query_shard; Rejected and a bad status are returned at
// once.
bool retried(const RosterError& e) {
  return e.is<RosterError::Unreachable>() || e.is<RosterError::Parse>();
}

}  // namespace

// Held behind a unique_ptr, so the mutex, which cannot move, stays in place while SteamApi itself
// is moved.
struct SteamApi::Shared {
  mutable std::mutex mutex;
  std::vector<FarmHost> farm_hosts;
};

http::Settings steam_http_settings() {
  http::Settings s;
  // 32u << 20 is 32 MiB; the timeout covers the whole request.
  s.timeout = std::chrono::seconds(120);
  s.max_body_bytes = 32u << 20;
  return with_user_agent(std::move(s));
}

SteamApi::SteamApi(std::string key, SteamApiOptions options)
    : key_(std::move(key)),
      host_(options.host.empty() ? std::string(corvale::build::steam_web_api_host)
                                 : std::move(options.host)),
      client_(std::move(options.http)),
      retry_pause_(options.retry_pause),
      shared_(std::make_unique<Shared>()) {
  while (!host_.empty() && host_.back() == '/') host_.pop_back();
}

SteamApi::SteamApi(SteamApi&&) noexcept = default;
SteamApi& SteamApi::operator=(SteamApi&&) noexcept = default;
SteamApi::~SteamApi() = default;

std::optional<SteamApi> SteamApi::from_env(SteamApiOptions options) {
  env::load_dotenv();
  auto value = env::get("STEAM_API_KEY");
  // A value that is not valid UTF-8 is treated the same as an unset key.
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  std::string_view key = text::trim(*value);
  if (key.empty()) return std::nullopt;
  return SteamApi(std::string(key), std::move(options));
}

std::string redact_key(std::string_view text) {
  static constexpr std::string_view marker = "key=";
  std::string out;
  out.reserve(text.size());
  for (;;) {
    auto at = text.find(marker);
    if (at == std::string_view::npos) {
      out += text;
      return out;
    }
    // Copies up to and including "key=", inserts the marker, then skips the value up to the next
    // delimiter; "?key=abc&x=1" becomes "?key=<redacted>&x=1". A value with no delimiter runs to
    // the end, and the next find ends the loop.
    out += text.substr(0, at + marker.size());
    out += "<redacted>";
    text.remove_prefix(at + marker.size());
    auto end = text.find_first_of(" \"&)");
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
}

std::optional<ServerSummary> summary_from_raw(const RawServer& raw) {
  if (!raw.addr) return std::nullopt;
  auto addr = net::parse_socket_addr(*raw.addr);
  if (!addr) return std::nullopt;
  // gamedir wins over product. An entry that names neither is kept, and the comparison ignores
  // ASCII case, so "DayZ" passes.
  const auto& game = raw.gamedir ? raw.gamedir : raw.product;
  if (game && !text::ascii_iequals(*game, "dayz")) return std::nullopt;
  if (!raw.gameport || *raw.gameport == 0) return std::nullopt;

  ServerSummary s;
  s.query_addr = *addr;
  s.game_port = *raw.gameport;
  // A steamid that does not parse as an unsigned 64-bit number becomes 0, the same as an absent
  // one.
  s.steam_id = raw.steamid ? number::parse_unsigned(*raw.steamid, UINT64_MAX).value_or(0) : 0;
  s.name = raw.name.value_or("");
  s.map = raw.map.value_or("");
  s.version = raw.version.value_or("");
  s.os = raw.os.value_or("");
  s.players = raw.players.value_or(0);
  s.max_players = raw.max_players.value_or(0);
  s.bots = raw.bots.value_or(0);
  s.secure = raw.secure.value_or(false);
  // Absent dedicated defaults to true, while absent secure defaults to false.
  s.dedicated = raw.dedicated.value_or(true);
  s.region = raw.region.value_or(-1);
  s.keywords = a2s::correct_perspective(a2s::parse_keywords(raw.gametype.value_or("")), s.name,
                                        s.version);
  return s;
}

asio::awaitable<RosterResult<ServerList>> SteamApi::get_server_list(std::string filter,
                                                                    std::uint32_t limit) const {
  http::Request request;
  request.url = host_ + std::string(kServerListPath);
  request.query = {{"key", key_}, {"filter", std::move(filter)}, {"limit", std::to_string(limit)}};
  auto sent = co_await client_.send(std::move(request));
  if (!sent) co_return fail(redacted(RosterError::unreachable(sent.error())));
  http::Response& reply = *sent;
  // 401 and 403 are checked before the general success test, so a refused key is reported as
  // Rejected and not as a plain status.
  if (reply.status == 401 || reply.status == 403) co_return fail(RosterError::rejected());
  if (!reply.success()) co_return fail(RosterError::status(reply.status));
  if (reply.body_error) co_return fail(redacted(RosterError::parse(*reply.body_error)));

  json::Limits limits;
  // The cap is one byte above the body's own size, so the reader's byte limit never rejects a body
  // that was already received.
  limits.max_bytes = reply.body.size() + 1;
  auto envelope = json::from_json_in_place<ServerListEnvelope>(reply.body, limits);
  // A decode failure reports a fixed text and none of the body.
  if (!envelope) co_return fail(RosterError::parse(std::string(detail_text::decode_body)));
  ServerList out;
  // A response without "servers" gives an empty list and counts as success.
  if (auto& servers = envelope->response.servers) {
    out.reserve(servers->size());
    for (const auto& raw : *servers) {
      if (auto s = summary_from_raw(raw)) out.push_back(std::move(*s));
    }
  }
  co_return out;
}

asio::awaitable<RosterResult<ServerList>> SteamApi::query_shard(std::string filter,
                                                                std::uint32_t limit) const {
  auto first = co_await get_server_list(filter, limit);
  // Success and non-retried errors are returned as they are; the filter is copied here because the
  // retry still needs it.
  if (first || !retried(first.error())) co_return first;
  ZV_LOG(warn, kTarget, "shard failed, asking once more: " + first.error().message(),
         log::field("filter", filter));
  asio::steady_timer pause(co_await asio::this_coro::executor, retry_pause_);
  // as_tuple returns a wait error as a value instead of throwing, so the retry still runs when the
  // wait does not complete normally.
  co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return co_await get_server_list(std::move(filter), limit);
}

asio::awaitable<RosterResult<ServerList>> SteamApi::search_steam(std::string query) const {
  std::string cleaned(text::trim(query));
  // Backslash separates filter clauses and '*' and '?' are wildcards, so removing them keeps the
  // query a single name_match value. The second trim drops spaces that the removal exposed: " * "
  // ends up empty and returns no servers without sending a request.
  std::erase_if(cleaned, [](char c) { return c == '*' || c == '?' || c == '\\'; });
  std::string_view name = text::trim(cleaned);
  if (name.empty()) co_return ServerList{};
  co_return co_await query_shard(app_filter() + "\\name_match\\*" + std::string(name) + "*",
                                 kSearchLimit);
}

std::string populated_chernarus_filter() { return app_filter() + "\\empty\\1\\map\\chernarusplus"; }

std::string populated_elsewhere_filter() {
  // The same clause wrapped in a one-clause \nor, so the two populated shards split by map without
  // overlap.
  return app_filter() + "\\empty\\1\\nor\\1\\map\\chernarusplus";
}

std::string empty_shard_filter(const std::vector<net::IpAddr>& hosts) {
  std::string out = app_filter() + "\\noplayers\\1";
  if (hosts.empty()) return out;
  // \nor\N applies to the N clauses that follow, so N must equal the number of gameaddr clauses
  // appended; at most kMaxFarmHosts are used.
  std::size_t n = std::min(hosts.size(), kMaxFarmHosts);
  out += "\\nor\\" + std::to_string(n);
  for (std::size_t i = 0; i < n; ++i) out += "\\gameaddr\\" + hosts[i].to_string();
  return out;
}

RosterResult<ServerList> merge_shards(std::vector<ShardResult> results) {
  ServerList merged;
  // Duplicates are detected by query address across shards; the copy from the earliest shard wins.
  std::unordered_set<net::SocketAddr, SocketAddrHash> seen;
  std::optional<RosterError> last_error;
  bool any = false;
  for (auto& shard : results) {
    if (!shard.outcome) {
      ZV_LOG(warn, kTarget, "roster shard failed: " + shard.outcome.error().message(),
             log::field("shard", shard.filter));
      // Each failure replaces the one kept before it, so only the last shard's error can be
      // returned.
      last_error = std::move(shard.outcome).error();
      continue;
    }
    any = true;
    ServerList& list = *shard.outcome;
    // A shard that reaches the limit may have been cut off; it is logged and still merged.
    if (list.size() >= kShardLimit) {
      ZV_LOG(warn, kTarget, "shard hit Steam's 10,000 result ceiling and was truncated",
             log::field("shard", shard.filter), log::field("count", list.size()));
    }
    merged.reserve(merged.size() + list.size());
    seen.reserve(seen.size() + list.size());
    for (auto& s : list) {
      if (seen.insert(s.query_addr).second) merged.push_back(std::move(s));
    }
  }
  // One successful shard is enough: its servers are returned, and the other shards' errors appear
  // only in the log.
  if (any) return merged;
  if (last_error) return fail(std::move(*last_error));
  return fail(RosterError::unreachable(std::string(detail_text::no_shards)));
}

void SteamApi::record_farm_hosts(const ServerList& list) {
  // Counts flagged entries per host in this refresh, keeping hosts in the order they were first
  // seen.
  std::vector<FarmHost> counted;
  std::unordered_map<net::IpAddr, std::size_t, IpAddrHash> index;
  for (const auto& s : list) {
    if (!s.suspected_fake) continue;
    auto [it, fresh] = index.emplace(s.query_addr.ip, counted.size());
    if (fresh) counted.push_back({s.query_addr.ip, 0});
    counted[it->second].flagged += 1;
  }
  std::lock_guard lock(shared_->mutex);
  auto& stored = shared_->farm_hosts;
  for (const auto& host : counted) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&](const FarmHost& f) { return f.ip == host.ip; });
    if (it != stored.end()) {
      // A host already remembered keeps its highest count from any single refresh; counts are
      // never summed.
      it->flagged = std::max(it->flagged, host.flagged);
    } else {
      stored.push_back(host);
    }
  }
  // A stable sort by count, highest first, keeps earlier-stored hosts ahead on ties, and then
  // trims the list to 24.
  if (stored.size() > kMaxFarmHosts) {
    std::stable_sort(stored.begin(), stored.end(),
                     [](const FarmHost& a, const FarmHost& b) { return a.flagged > b.flagged; });
    stored.resize(kMaxFarmHosts);
  }
}

std::vector<FarmHost> SteamApi::farm_hosts() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->farm_hosts;
}

asio::awaitable<RosterResult<ServerList>> SteamApi::fetch_from_steam() {
  using namespace asio::experimental::awaitable_operators;
  // The exclusions are copied under the lock, which is released before any co_await.
  std::vector<net::IpAddr> exclusions;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& f : shared_->farm_hosts) exclusions.push_back(f.ip);
  }
  std::vector<std::string> filters = {populated_chernarus_filter(), populated_elsewhere_filter(),
                                      empty_shard_filter(exclusions)};
  // The three shards run concurrently and the operator waits for all of them. Each failure arrives
  // as a RosterResult value, so the outcomes line up with filters[0..2].
  auto [a, b, c] = co_await (query_shard(filters[0], kShardLimit) &&
                             query_shard(filters[1], kShardLimit) &&
                             query_shard(filters[2], kShardLimit));
  std::vector<ShardResult> shards;
  shards.push_back({filters[0], std::move(a)});
  shards.push_back({filters[1], std::move(b)});
  shards.push_back({filters[2], std::move(c)});
  auto merged = merge_shards(std::move(shards));
  if (!merged) co_return std::move(merged);
  ServerList& list = *merged;

  bool any_empty = std::any_of(list.begin(), list.end(),
                               [](const ServerSummary& s) { return s.players == 0; });
  // If exclusions were applied yet no empty server came back at all, the empty shard is asked
  // again without them. Only addresses not already in the list are added, and if this retry fails
  // the merged list stays as it was.
  if (!exclusions.empty() && !any_empty) {
    ZV_LOG(warn, kTarget, "empty shard came back blank with exclusions applied; retrying plain");
    auto plain = co_await query_shard(empty_shard_filter({}), kShardLimit);
    if (plain) {
      std::unordered_set<net::SocketAddr, SocketAddrHash> before;
      before.reserve(list.size());
      for (const auto& s : list) before.insert(s.query_addr);
      for (auto& s : *plain) {
        if (!before.contains(s.query_addr)) list.push_back(std::move(s));
      }
    }
  }
  // record_farm_hosts reads the suspected_fake marks set by flag_listing_farms, so this order is
  // required.
  flag_listing_farms(list);
  record_farm_hosts(list);
  co_return std::move(merged);
}

}  // namespace zora_veve::roster

namespace zora_veve::json {
// Reads the envelope through the direct document reader under the caller's limits; get_server_list
// passes the body-sized cap.
bool FastReader<roster::ServerListEnvelope>::read(std::string_view text, const Limits& limits,
                                                  roster::ServerListEnvelope& out) {
  return fast_read_document(text, limits, out);
}
}  // namespace zora_veve::json
