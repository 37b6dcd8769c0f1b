/*
 * Talks to the roster web service over one HTTP client and keeps the last complete roster, with
 * its version and farms flag, under a mutex, so later "/roster" requests can name that version and
 * get back a not-modified reply or a delta. A full reply with a version replaces the held list. A
 * delta is decoded and checked against the held version, then applied by apply_delta to a copy of
 * the held list, and the copy becomes the held one, so lists already handed out never change.
 * refresh_from_service wraps this with the farms check and one retry. The other requests decode
 * their replies and leave the held roster alone.
 */
#include "dayz-core/roster/backend.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "dayz-core/support/json_fast.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/number.hpp"
#include "dayz-core/support/text.hpp"

namespace zora_veve::roster {

namespace {

constexpr const char* kTarget = "zora_veve::roster::backend";

// The reply body a JSON document is read from, in place; its size is already capped by the
// client.
template <class T>
json::Result<T> decode(const std::string& body) {
  json::Limits limits;
  // The limit is one past the body size, so the decoder's byte cap cannot reject a body the client
  // already accepted, whichever way the cap is compared; e.g. a 1,000-byte body gets a limit of
  // 1,001.
  limits.max_bytes = body.size() + 1;
  return json::from_json_in_place<T>(body, limits);
}

// The "/mods/server" reply as sent: ids arrive as text and become numbers in service_mod_list,
// which rejects the whole list on one bad id.
struct WireMod {
  std::string id;
  std::string name;
};

struct Wire {
  std::vector<WireMod> mods;
  std::uint64_t checked = 0;
};

}  // namespace
}  // namespace zora_veve::roster

namespace zora_veve::json {
template <>
struct Record<roster::WireMod> {
  static constexpr std::string_view name = "WireMod";
  static constexpr auto fields =
      std::make_tuple(req("id", &roster::WireMod::id), req("name", &roster::WireMod::name));
};
template <>
struct Record<roster::Wire> {
  static constexpr std::string_view name = "Wire";
  static constexpr auto fields =
      std::make_tuple(req("mods", &roster::Wire::mods), req("checked", &roster::Wire::checked));
};
}  // namespace zora_veve::json

namespace zora_veve::roster {

// Every read or write of held takes this mutex. fetch_from_service keeps it locked while it copies
// the list and applies a delta, so held_version and held wait for that copy to finish.
struct RosterService::Shared {
  mutable std::mutex mutex;
  HeldRoster held;
};

http::Settings service_http_settings() {
  http::Settings s;
  s.timeout = std::chrono::seconds(60);
  // 64u << 20 is 67,108,864 bytes (64 MiB).
  s.max_body_bytes = 64u << 20;
  return with_user_agent(std::move(s));
}

// Any byte other than tab or printable ASCII 0x20 to 0x7e makes the whole header count as 0 before
// parsing is tried; e.g. "12" gives 12 and "1\n2" gives 0. Text that number::parse_unsigned
// rejects also gives 0.
std::uint64_t parse_roster_age(std::optional<std::string_view> header) {
  if (!header) return 0;
  for (char c : *header) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7e))) return 0;
  }
  return number::parse_unsigned(*header, UINT64_MAX).value_or(0);
}

namespace {

// What a delta says of one address: removed or not, and the position its patches go to (the
// later entry where the list holds the address twice, or the one a full patch appends).
struct Named {
  bool removed = false;
  // SIZE_MAX means no position: the address is not among the kept entries, and no full patch has
  // appended it.
  std::size_t at = SIZE_MAX;
};

// The addresses a delta names, looked up once for every entry of the list: open addressing
// over a power-of-two table at most half full, no allocation per address.
class NamedTable {
 public:
  // Starts at 16 slots and doubles until there are at least twice as many slots as the count, so
  // the table is at most half full; e.g. 20 addresses: 16 < 40, 32 < 40, so 64 slots. A repeated
  // address takes one slot, so the real load is lower still.
  explicit NamedTable(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
  }
  // Inserts a default Named on the first use of an address and returns the same record on later
  // uses, so an address a delta names twice shares one record.
  Named& operator[](const net::SocketAddr& addr) {
    Slot& slot = probe(addr);
    if (!slot.used) {
      slot.used = true;
      slot.addr = addr;
      ++count_;
    }
    return slot.named;
  }
  // Null for an address never inserted. The probe ends at an empty slot, and one always exists
  // because the table is never more than half full.
  Named* find(const net::SocketAddr& addr) {
    Slot& slot = probe(addr);
    return slot.used ? &slot.named : nullptr;
  }
  bool empty() const { return count_ == 0; }

 private:
  struct Slot {
    bool used = false;
    net::SocketAddr addr;
    Named named;
  };
  // Linear probing: start at the hash masked to the table size, step one slot and wrap through the
  // mask, stop at the address or at an empty slot.
  Slot& probe(const net::SocketAddr& addr) {
    std::size_t i = SocketAddrHash{}(addr) & mask_;
    while (slots_[i].used && !(slots_[i].addr == addr)) i = (i + 1) & mask_;
    return slots_[i];
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

// Three passes: classify each entry by the delta's addresses, drop the removed entries, then write
// each patch at its precomputed position. An address both removed and changed loses its entry; a
// full patch for it is then appended, and a partial one is dropped. A partial patch for an address
// not in the list counts only once an earlier full patch has placed it. Patches on one address run
// in order, each on top of the last.
void apply_delta(RosterDelta delta, ServerList& list) {
  constexpr std::size_t none = SIZE_MAX;
  NamedTable named(delta.removed.size() + delta.changed.size());
  for (const auto& a : delta.removed) named[a].removed = true;
  for (const auto& p : delta.changed) named[p.query_addr];
  // A delta that names nothing returns before any scan or move.
  if (named.empty()) return;

  // Which entries go and where the others end up, before anything moves.
  std::vector<std::size_t> gone;  // ascending
  // kept counts the survivors so far, so it is also the index each survivor will have after
  // compaction; e.g. A, B, C with B removed puts A at 0 and C at 1.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Named* n = named.find(list[i].query_addr);
    if (!n) {
      ++kept;
    } else if (n->removed) {
      gone.push_back(i);
    } else {
      n->at = kept++;
    }
  }
  // Positions for appended entries are handed out past the survivors, in patch order. When the
  // patches later run in that same order, each append therefore equals list.size() at its push;
  // e.g. 5 kept and two new full patches give positions 5 and 6, and size 7.
  std::vector<std::size_t> target(delta.changed.size(), none);
  std::size_t size = kept;
  for (std::size_t k = 0; k < delta.changed.size(); ++k) {
    Named& n = *named.find(delta.changed[k].query_addr);
    if (n.at == none && delta.changed[k].full) n.at = size++;
    target[k] = n.at;
  }

  // The removals: each entry kept moves once, into a larger buffer when the appended ones
  // would not fit, else up over the removed ones.
  auto is_gone = [&, g = std::size_t{0}](std::size_t i) mutable {
    if (g < gone.size() && gone[g] == i) {
      ++g;
      return true;
    }
    return false;
  };
  // size counts the survivors plus the appended entries. If that exceeds the capacity, moving the
  // survivors into a vector reserved to size moves each entry once, where compacting in place and
  // then growing on push_back would move them twice.
  if (size > list.capacity()) {
    ServerList next;
    next.reserve(size);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!is_gone(i)) next.push_back(std::move(list[i]));
    }
    list = std::move(next);
  } else if (!gone.empty()) {
    // Entries before the first removed one are already in place. Compaction starts there, moves
    // each later survivor down over the gaps, and then erases the moved-from tail.
    std::size_t to = gone.front();
    for (std::size_t i = gone.front(); i < list.size(); ++i) {
      if (!is_gone(i)) list[to++] = std::move(list[i]);
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(to), list.end());
  }

  for (std::size_t k = 0; k < delta.changed.size(); ++k) {
    ServerPatch& patch = delta.changed[k];
    if (target[k] == none) continue;
    // Only an appended full patch has a target equal to list.size(), so full is present here.
    if (target[k] == list.size()) {
      list.push_back(std::move(*patch.full));
      continue;
    }
    ServerSummary& entry = list[target[k]];
    // A full patch replaces the whole entry, including fields that earlier patches set.
    if (patch.full) {
      entry = std::move(*patch.full);
      continue;
    }
    // A partial patch overwrites only the fields it carries; queue and time go into the entry's
    // keywords.
    if (patch.players) entry.players = *patch.players;
    if (patch.queue) entry.keywords.queue_size = *patch.queue;
    if (patch.time) entry.keywords.time = *patch.time;
    if (patch.history) entry.history = std::move(*patch.history);
    if (patch.hourly) entry.hourly = std::move(*patch.hourly);
  }
}

RosterService::RosterService(std::string base_url, http::Settings settings)
    : base_url_(std::move(base_url)),
      client_(std::move(settings)),
      shared_(std::make_unique<Shared>()) {}

RosterService::RosterService(RosterService&&) noexcept = default;
RosterService& RosterService::operator=(RosterService&&) noexcept = default;
RosterService::~RosterService() = default;

// None while no list is held, because version means nothing without a list.
std::optional<std::uint64_t> RosterService::held_version() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->held.servers) return std::nullopt;
  return shared_->held.version;
}

// Only the list is dropped. version and farms stay, but they are ignored until a new list sets
// them.
void RosterService::clear_held() {
  std::lock_guard lock(shared_->mutex);
  shared_->held.servers.reset();
}

// Copies the struct under the lock; the list pointer is shared and the entries are not copied.
HeldRoster RosterService::held() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->held;
}

// since becomes the "since" query parameter, which lets the service answer with 304 or a delta
// instead of the whole list.
boost::asio::awaitable<RosterResult<SharedServerList>> RosterService::fetch_from_service(
    std::optional<std::uint64_t> since, bool farms) {
  http::Request request;
  request.url = base_url_ + "/roster";
  if (since) request.query.emplace_back("since", std::to_string(*since));
  if (farms) request.query.emplace_back("farms", "1");
  auto sent = co_await client_.send(std::move(request));
  if (!sent) co_return fail(RosterError::unreachable(sent.error()));
  http::Response& reply = *sent;

  // On 304 the held list is returned unchanged. If nothing is held at that point, the reply fails
  // as a Parse error.
  if (reply.status == 304) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->held.servers) co_return fail(RosterError::parse(std::string(detail_text::nothing_held)));
    co_return shared_->held.servers;
  }
  if (!reply.success()) co_return fail(RosterError::status(reply.status));

  bool is_delta = reply.header("x-roster-delta").has_value();
  std::uint64_t age = parse_roster_age(reply.header("x-roster-age"));
  // A body error reported by the client fails as Parse before any decoding.
  if (reply.body_error) co_return fail(RosterError::parse(*reply.body_error));

  if (!is_delta) {
    auto envelope = decode<RosterEnvelope>(reply.body);
    std::string().swap(reply.body);  // the records are all that is kept of it
    if (!envelope) co_return fail(RosterError::parse(std::string(detail_text::decode_body)));
    ZV_LOG(info, kTarget, "roster received from backend",
           log::field("servers", envelope->servers.size()),
           log::field("farms_filtered", envelope->filtered_farms), log::field("age_secs", age));
    auto list = std::make_shared<const ServerList>(std::move(envelope->servers));
    // The list is held only when the reply carries a version. Without one it is returned, the held
    // roster stays as it was, and the next request still names the older version.
    if (envelope->version) {
      std::lock_guard lock(shared_->mutex);
      shared_->held.servers = list;
      shared_->held.version = *envelope->version;
      shared_->held.farms = farms;
    }
    co_return list;
  }

  auto delta = decode<RosterDelta>(reply.body);
  std::string().swap(reply.body);
  if (!delta) co_return fail(RosterError::parse(std::string(detail_text::decode_body)));
  // The lock is held from here until the new list replaces the old one, so two deltas cannot both
  // be applied to the same base.
  std::lock_guard lock(shared_->mutex);
  HeldRoster& held = shared_->held;
  if (!held.servers) co_return fail(RosterError::parse(std::string(detail_text::delta_without_list)));
  // A delta must start from exactly the held version. Any mismatch is a Parse error, which
  // refresh_from_service answers by clearing the list and asking once for the whole list.
  if (held.version != delta->base) {
    co_return fail(RosterError::parse(std::string(detail_text::delta_wrong_base)));
  }
  std::size_t changed = delta->changed.size();
  std::size_t removed = delta->removed.size();
  // These are read now because apply_delta consumes the delta.
  std::uint64_t version = delta->version;
  // The list handed out before stays as it is for whoever still reads it: the delta goes into a
  // copy, which replaces it here. The copy has room for the entries the delta may append, so
  // that applying it moves no entry to a larger buffer.
  auto fulls = std::count_if(delta->changed.begin(), delta->changed.end(),
                             [](const ServerPatch& p) { return p.full.has_value(); });
  auto next = std::make_shared<ServerList>();
  // apply_delta's final size is at most the held size plus the full patches; e.g. 100 held and 3
  // full patches reserve 103, and 2 removals with 3 appends need only 101.
  next->reserve(held.servers->size() + static_cast<std::size_t>(fulls));
  next->assign(held.servers->begin(), held.servers->end());
  apply_delta(std::move(*delta), *next);
  held.servers = std::move(next);
  held.version = version;
  ZV_LOG(info, kTarget, "roster patched from backend", log::field("servers", held.servers->size()),
         log::field("changed", changed), log::field("removed", removed),
         log::field("age_secs", age));
  co_return held.servers;
}

// A delta is requested only when the held list was fetched with the same farms flag; otherwise the
// list is dropped first, so the request carries no version. The retry happens only after a Parse
// error while a list is still held. Unreachable and status errors return at once.
boost::asio::awaitable<RosterResult<SharedServerList>> RosterService::refresh_from_service(bool farms) {
  std::optional<bool> noted;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->held.servers) noted = shared_->held.farms;
  }
  if (!(noted && *noted == farms)) clear_held();
  auto result = co_await fetch_from_service(held_version(), farms);
  if (!result && result.error().is<RosterError::Parse>() && held_version()) {
    clear_held();
    result = co_await fetch_from_service(std::nullopt, farms);
  }
  co_return result;
}

boost::asio::awaitable<RosterResult<ServerList>> RosterService::search(std::string query) const {
  std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) co_return ServerList{};
  http::Request request;
  request.url = base_url_ + "/search";
  request.query.emplace_back("q", std::string(trimmed));
  auto sent = co_await client_.send(std::move(request));
  if (!sent) co_return fail(RosterError::unreachable(sent.error()));
  http::Response& reply = *sent;
  if (!reply.success()) co_return fail(RosterError::status(reply.status));
  if (reply.body_error) co_return fail(RosterError::parse(*reply.body_error));
  auto servers = decode<ServerList>(reply.body);
  if (!servers) co_return fail(RosterError::parse(std::string(detail_text::decode_body)));
  co_return std::move(*servers);
}

boost::asio::awaitable<RosterResult<std::optional<ServiceModList>>>
RosterService::service_mod_list(net::SocketAddr addr) const {
  http::Request request;
  request.url = base_url_ + "/mods/server";
  request.query.emplace_back("addr", addr.to_string());
  auto sent = co_await client_.send(std::move(request));
  if (!sent) co_return fail(RosterError::unreachable(sent.error()));
  http::Response& reply = *sent;
  // 404 is a success with no list. Any other 4xx or 5xx fails as Unreachable with the status text,
  // not as Status as "/roster" does, and other statuses go on to decoding.
  if (reply.status == 404) co_return std::optional<ServiceModList>{};
  if (reply.status >= 400 && reply.status <= 599) {
    co_return fail(RosterError::unreachable(http::status_error_text(reply.status)));
  }
  if (reply.body_error) co_return fail(RosterError::parse(*reply.body_error));
  auto wire = decode<Wire>(reply.body);
  if (!wire) co_return fail(RosterError::parse(wire.error().message));
  ServiceModList out;
  out.checked = wire->checked;
  out.mods.reserve(wire->mods.size());
  for (auto& m : wire->mods) {
    // Each id must parse as an unsigned number within 64 bits. The error for a bad one ends with
    // that id, and the third RulesMod member is given 0.
    auto id = number::parse_unsigned(m.id, UINT64_MAX);
    if (!id) co_return fail(RosterError::parse(std::string(detail_text::bad_workshop_id) + m.id));
    out.mods.push_back(a2s::RulesMod{*id, std::move(m.name), 0});
  }
  co_return std::optional<ServiceModList>(std::move(out));
}

// The reply is parsed as a generic JSON document only to check it and write it out again as
// compact text, so no particular shape is required.
boost::asio::awaitable<RosterResult<std::string>> RosterService::mod_index() const {
  http::Request request;
  request.url = base_url_ + "/mods";
  auto sent = co_await client_.send(std::move(request));
  if (!sent) co_return fail(RosterError::unreachable(sent.error()));
  http::Response& reply = *sent;
  if (reply.status >= 400 && reply.status <= 599) {
    co_return fail(RosterError::unreachable(http::status_error_text(reply.status)));
  }
  if (reply.body_error) co_return fail(RosterError::parse(*reply.body_error));
  json::Limits limits;
  limits.max_bytes = reply.body.size() + 1;
  auto doc = json::Document::parse(reply.body, limits);
  if (!doc) co_return fail(RosterError::parse(std::string(detail_text::decode_body)));
  co_return doc->root().to_text();
}

}  // namespace zora_veve::roster

namespace zora_veve::json {
// Decoding of the two "/roster" bodies goes through these readers: the envelope by way of its
// "servers" array and member, and the delta as a whole document.
bool FastReader<roster::RosterEnvelope>::read(std::string_view text, const Limits& limits,
                                              roster::RosterEnvelope& out) {
  return fast_read_with_array(text, limits, "servers", &roster::RosterEnvelope::servers, out);
}
bool FastReader<roster::RosterDelta>::read(std::string_view text, const Limits& limits,
                                           roster::RosterDelta& out) {
  return fast_read_document(text, limits, out);
}
}  // namespace zora_veve::json
