#include "dayz-core/a2s/rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dayz-core/support/number.hpp"
#include "dayz-core/support/text.hpp"

namespace zora_veve::a2s {

namespace {

std::string_view as_chars(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

struct Chunk {
  std::uint8_t index;
  ByteView bytes;
};

template <class T>
std::optional<T> take_number(std::map<std::string, std::string>& rules, const char* key) {
  auto it = rules.find(key);
  if (it == rules.end()) return std::nullopt;
  // The parse is bounded by T's maximum, so "70000" for uint16 yields none. The key is erased
  // either way, so a value that fails to parse is dropped from extra too.
  auto v = number::parse_unsigned(it->second, std::numeric_limits<T>::max());
  rules.erase(it);
  if (!v) return std::nullopt;
  return static_cast<T>(*v);
}

std::optional<std::string> take_text(std::map<std::string, std::string>& rules, const char* key) {
  auto it = rules.find(key);
  if (it == rules.end()) return std::nullopt;
  std::string v = std::move(it->second);
  rules.erase(it);
  return v;
}

// A mod entry's id width that carries no Workshop id: four bytes the game skips.
constexpr std::uint8_t kNoWorkshopId = 0x13;

// One mod: its hash, the width and bytes of its Workshop id, its name. None for an entry
// without a Workshop id; an unknown width fails the decode.
std::optional<RulesMod> read_mod(PacketReader& r, unsigned index) {
  RulesMod mod;
  // Short reads here yield zeros and leave the error in r, which parse_payload reports through
  // finish.
  mod.hash = r.u32();
  const std::uint8_t width = r.u8();
  switch (width) {
    case 1: mod.workshop_id = r.u8(); break;
    case 4: mod.workshop_id = r.u32(); break;
    case 8: mod.workshop_id = r.u64(); break;
    // The entry ends before any name, so it spans only the hash, the width byte and four bytes.
    case kNoWorkshopId: r.skip(4); return std::nullopt;
    default:
      // With r failed, the mod loop in parse_payload stops.
      r.fail(QueryError::Malformed{
          fmt::format("mod {} declared an unknown id width of {} bytes", index, width)});
      return std::nullopt;
  }
  mod.name = r.text(r.u8());
  return mod;
}

}  // namespace

Dlc dlc_for_bit(std::uint16_t bit) {
  switch (bit) {
    case 0x0001: return {1151700, "Livonia", 0};
    case 0x0002: return {2968040, "Frost Line", 0};
    case 0x0004: return {3816030, "Badlands", 0};
    case 0x0008: return {830660, "Survivor GameZ", 0};
    // An unknown bit gets app id 0 and a name built from its value in hex, such as "Unknown DLC
    // 0x10" for 0x0010.
    default: return {0, fmt::format("Unknown DLC 0x{:X}", bit), 0};
  }
}

Bytes unescape_payload(ByteView in) {
  Bytes out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint8_t b = in[i];
    // A trailing 01 with nothing after it is copied as it stands.
    if (b == 0x01 && i + 1 < in.size()) {
      std::uint8_t next = in[i + 1];
      if (next == 0x01 || next == 0x02 || next == 0x03) {
        // For example, 01 02 41 becomes 00 41, and 01 01 becomes a single 01.
        out.push_back(next == 0x01 ? 0x01 : next == 0x02 ? 0x00 : 0xFF);
        ++i;
        continue;
      }
    }
    out.push_back(b);
  }
  return out;
}

QueryResult<DayzPayload> parse_payload(ByteView bytes) {
  PacketReader r(bytes);
  DayzPayload p;
  p.version = r.u8();
  // The version is checked only when its byte was actually read.
  if (r.ok() && p.version != 2 && p.version != 3) {
    return fail(QueryError::UnsupportedVersion{p.version});
  }
  p.flags = r.u8();
  const std::uint16_t mask = r.u16();
  // For version 3, a nonzero byte announces one more byte, which is skipped.
  if (p.version == 3 && r.u8() != 0) r.skip(1);  // an extension byte, then what it announces
  // Bits go from low to high, so a mask of 0x0005 yields two DLCs, for bits 0 and 2. Their two
  // hashes follow in that order.
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (mask & (1u << bit)) p.dlcs.push_back(dlc_for_bit(static_cast<std::uint16_t>(1u << bit)));
  }
  for (auto& dlc : p.dlcs) dlc.hash = r.u32();
  const std::uint8_t mod_count = r.u8();
  p.mods.reserve(mod_count);
  for (unsigned i = 0; i < mod_count && r.ok(); ++i) {
    if (auto mod = read_mod(r, i)) p.mods.push_back(std::move(*mod));
  }
  p.signatures = r.string_list();
  // The description is optional: with no bytes left it stays empty.
  if (!r.at_end()) p.description = r.text(r.u8());
  return std::move(r).finish(std::move(p));
}

QueryResult<ServerRules> parse_rules(ByteView body) {
  PacketReader r(body);
  const std::uint16_t count = r.u16();
  std::map<std::string, std::string> text_rules;
  std::vector<Chunk> chunks;
  for (unsigned i = 0; i < count && !r.at_end(); ++i) {
    ByteView key = r.cstring_bytes();
    ByteView value = r.cstring_bytes();
    // After a failure, the loop ends through at_end. A pair with an empty key is dropped.
    if (!r.ok() || key.empty()) continue;
    // A two-byte key whose first byte is at most its second is taken as a payload chunk indexed by
    // its first byte. Every other key is a text rule.
    if (key.size() == 2 && key[0] <= key[1]) {
      chunks.push_back({key[0], value});
    } else {
      // For a repeated key, the last value is kept.
      text_rules.insert_or_assign(text::to_valid_utf8(as_chars(key)),
                                  text::to_valid_utf8(as_chars(value)));
    }
  }
  if (!r.ok()) return fail(*r.error());

  ServerRules rules;
  if (!chunks.empty()) {
    // The stable sort keeps the arrival order of chunks that share an index.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const Chunk& a, const Chunk& b) { return a.index < b.index; });
    Bytes escaped;
    std::size_t size = 0;
    for (auto& c : chunks) size += c.bytes.size();
    escaped.reserve(size);
    for (auto& c : chunks) escaped.insert(escaped.end(), c.bytes.begin(), c.bytes.end());
    // Unescaping runs on the joined bytes, so an escape pair split across two chunks still
    // decodes.
    Bytes payload = unescape_payload(escaped);
    // With no payload bytes, the payload keeps its defaults, version 0 included.
    if (!payload.empty()) {
      ZV_TRY(decoded, parse_payload(payload));
      rules.payload = std::move(decoded);
    }
  }

  rules.island = take_text(text_rules, "island");
  if (auto platform = take_text(text_rules, "platform")) {
    // "win" maps to Windows, "lin" or "?" to Linux, and anything else to Other.
    rules.platform = *platform == "win"                      ? "Windows"
                     : (*platform == "lin" || *platform == "?") ? "Linux"
                                                                : "Other";
  }
  rules.language = take_number<std::uint32_t>(text_rules, "language");
  rules.allowed_build = take_number<std::uint16_t>(text_rules, "allowedBuild");
  rules.required_build = take_number<std::uint16_t>(text_rules, "requiredBuild");
  rules.required_version = take_number<std::uint16_t>(text_rules, "requiredVersion");
  rules.client_port = take_number<std::uint16_t>(text_rules, "clientPort");
  rules.time_left = take_number<std::uint16_t>(text_rules, "timeLeft");
  // Only the keys not taken above remain for extra.
  rules.extra = std::move(text_rules);
  return rules;
}

}  // namespace zora_veve::a2s
