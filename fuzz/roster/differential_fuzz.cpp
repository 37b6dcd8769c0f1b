// Reads the same bytes with the direct reader (whole, and cut into pieces of several sizes)
// and with the generic reader; any difference aborts: the direct reader may decline what the
// generic one accepts, never accept what it refuses or read another value. The two scans that
// cut long arrays into pieces must agree on every valid text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/steam.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/json_fast.hpp"

namespace json = zora_veve::json;
namespace roster = zora_veve::roster;

namespace {

template <class T>
json::Result<T> generic(std::string_view text, const json::Limits& limits) {
  auto doc = json::Document::parse(text, limits);
  if (!doc) return zora_veve::fail(std::move(doc).error());
  return json::read<T>(doc->root());
}

template <class T>
void agree(const json::Result<T>& slow, bool fast_ok, const T& fast) {
  if (!fast_ok) return;
  if (!slow) std::abort();  // accepted what the strict reader refuses
  if (json::to_json(*slow) != json::to_json(fast)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Limits limits;
  limits.max_depth = 8;  // low, so that the depth checks of pieces are reached

  // The block scan that cuts long arrays against the byte-by-byte one, on valid texts.
  if (json::Document::parse(text).ok()) {
    for (size_t target : {size_t{0}, size_t{7}, size_t{300}}) {
      json::fast::ArrayCuts block, bytewise;
      bool a = json::fast::cut_array(text, target, block);
      bool b = json::fast::cut_array_bytewise(text, target, bytewise);
      bool same = block.bounds == bytewise.bounds && block.elements == bytewise.elements;
      if (a != b || (a && !same)) std::abort();
    }
  }

  auto list = generic<roster::ServerList>(text, limits);
  for (size_t piece : {size_t{1}, size_t{300}, json::fast::kPieceBytes}) {
    roster::ServerList fast;
    bool ok = json::fast_read_array(text, limits, 0, fast, piece);
    agree(list, ok, fast);
    if (ok && *list != fast) std::abort();
  }

  auto envelope = generic<roster::RosterEnvelope>(text, limits);
  for (size_t piece : {size_t{1}, json::fast::kPieceBytes}) {
    roster::RosterEnvelope fast;
    bool ok = json::fast_read_with_array(text, limits, "servers", &roster::RosterEnvelope::servers,
                                         fast, piece);
    agree(envelope, ok, fast);
  }

  auto delta = generic<roster::RosterDelta>(text, limits);
  roster::RosterDelta fast_delta;
  agree(delta, json::fast_read_document(text, limits, fast_delta), fast_delta);

  auto steam = generic<roster::ServerListEnvelope>(text, limits);
  roster::ServerListEnvelope fast_steam;
  agree(steam, json::fast_read_document(text, limits, fast_steam), fast_steam);

  // And what callers use: the same answer as the generic reader, error text included.
  auto via = json::from_json<roster::ServerList>(text, limits);
  if (via.ok() != list.ok()) std::abort();
  if (!via && via.error() != list.error()) std::abort();
  return 0;
}
