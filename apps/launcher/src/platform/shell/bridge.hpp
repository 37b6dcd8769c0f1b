// The command bridge between the page and the core, as text: the script injected into the
// application's page, the messages it posts, and the scripts that settle calls and deliver
// events. The page calls `window.__corvale.invoke(cmd, args)` and subscribes with
// `window.__corvale.listen(event, handler)`. One script for every backend: only the
// transport that carries a message to the shell differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"
#include "platform/call.hpp"

namespace corvale::shell {

// The page's origin and its document address.
inline constexpr std::string_view app_scheme = "corvale";
inline constexpr std::string_view app_origin = "corvale://app";
inline constexpr std::string_view app_start_url = "corvale://app/index.html";

// Whether `uri` is a page of the application's own origin.
bool is_app_uri(std::string_view uri);

// The script injected at document start into the main frame of the application's page.
// `token` is this run's secret: messages without it are not from that script. `transport` is
// a script expression, evaluated once when the script starts, whose postMessage(text) hands
// a message to the shell. A call whose message would exceed max_message_bytes is rejected
// in the page and never posted.
std::string bridge_script(std::string_view token, std::string_view transport);

// A JavaScript string literal holding `text`; safe inside a script element too.
std::string js_string(std::string_view text);

// Settles call `id` with the reply or rejection given as JSON text.
std::string reply_script(uint64_t id, bool ok, std::string_view json);
// Settles call `id` with a reply the page fetches from `path` on its own origin (a large one),
// gzip-compressed when `gzipped`.
std::string reply_at_script(uint64_t id, bool ok, std::string_view path, bool gzipped = false);
// The scripts that settle call `id` with a large reply carried in the scripts themselves, as
// their JSON values: the page's script engine reads a script of the form `a.b.f(<JSON>)` with
// its JSON reader instead of compiling it, so the reply is read once and never copied into a
// string first. The first array member of the reply's top-level object longer than two slices
// comes first in scripts of about `slice_bytes` of its elements each, so that no one script is
// the size of the reply; the last script carries the rest and settles the call. Characters
// outside ASCII are written as \u escapes, which keeps the scripts one byte per character in
// the web view. None when `json` is not one JSON value, so that every script reads and its
// call is settled, or could name a `__proto__` member, which a script literal would read as
// the object's prototype: such a reply goes by its address.
inline constexpr size_t literal_slice_bytes = size_t{1} << 20;
std::optional<std::vector<std::string>> reply_literal_scripts(
    uint64_t id, bool ok, std::string json, size_t slice_bytes = literal_slice_bytes);

// Those scripts, one at a time: the reply is checked and laid out once, then each script is
// written into a buffer the caller keeps, so that they never exist all at once beside it.
class LiteralReply {
 public:
  using Slice = std::pair<size_t, size_t>;  // [from, end) of a slice's elements in the text
  using OnSlice = std::function<void(Slice)>;

  // Checks and lays out `json`. Each slice is handed to `ready` (when given) as soon as the
  // check has passed it, so that its script can go while the rest is checked; when the text
  // then turns out not to go in scripts, the slices already handed over stay so, and the page
  // drops them once the call is settled another way.
  static std::optional<LiteralReply> make(uint64_t id, bool ok,
                                          std::shared_ptr<const std::string> json,
                                          size_t slice_bytes, const OnSlice& ready);
  // Takes `json` when it can go in scripts; otherwise leaves it as it is.
  static std::optional<LiteralReply> make(uint64_t id, bool ok, std::string& json,
                                          size_t slice_bytes = literal_slice_bytes);
  // The script of one slice of call `id`'s reply `json`, written into `out`.
  static void part_script(uint64_t id, std::string_view json, Slice slice, std::string& out);

  size_t size() const { return slices_.size() + 1; }
  // Writes script `k` (of size()) into `out`, replacing what it held: the slices', then the
  // one that settles the call.
  void script(size_t k, std::string& out) const;

 private:
  LiteralReply() = default;
  uint64_t id_ = 0;
  bool ok_ = true;
  std::shared_ptr<const std::string> json_;
  std::vector<Slice> slices_;
  size_t open_ = 0, close_ = 0;      // the sliced member's brackets
  std::pair<size_t, size_t> key_;    // its name as written: offset, length
};
// Delivers an event with a JSON payload to the page's listeners.
std::string event_script(std::string_view event, std::string_view json);

// One call posted by the page: {"token":..., "id":n, "cmd":"...", "args":{...}} or, for a
// raw-bytes payload, {"token":..., "id":n, "cmd":"...", "bytes":true}.
struct Message {
  uint64_t id = 0;
  std::string cmd;
  std::optional<zora_veve::json::Document> doc;  // keeps `payload.args` alive
  platform::Payload payload;
};

// The largest call the page may post; a larger one is refused before it is parsed, on both sides
// of the bridge.
inline constexpr size_t max_message_bytes = size_t{1} << 20;

struct MessageError {
  std::optional<uint64_t> id;  // known when the call can still be settled
  std::string reason;
};

// A text longer than max_message_bytes is refused unread (settled with an error when its id
// can be read from its start).
zora_veve::Result<Message, MessageError> parse_message(std::string_view text,
                                                       std::string_view token);

// A new random token for this run (hex of 16 random bytes).
std::string new_token();

}  // namespace corvale::shell
