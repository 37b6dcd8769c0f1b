#include "dayz-core/a2s/rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dayz-core/a2s/dayz.hpp"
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
  auto v = parse_unsigned(it->second, std::numeric_limits<T>::max());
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

QueryResult<std::optional<RulesMod>> read_mod(PacketReader& r, unsigned index) {
  ZV_TRY(hash, r.read_u32());
  ZV_TRY(width, r.read_u8());
  std::uint64_t id = 0;
  switch (width) {
    case 1: {
      ZV_TRY(v, r.read_u8());
      id = v;
      break;
    }
    case 4: {
      ZV_TRY(v, r.read_u32());
      id = v;
      break;
    }
    case 8: {
      ZV_TRY(v, r.read_u64());
      id = v;
      break;
    }
    case 0x13: {
      ZV_TRY(skipped, r.take(4));
      (void)skipped;
      return std::optional<RulesMod>();
    }
    default:
      return fail(QueryError::Malformed{
          fmt::format("mod {} declared an unknown id width of {} bytes", index, width)});
  }
  ZV_TRY(len, r.read_u8());
  ZV_TRY(name, r.take(len));
  return std::optional<RulesMod>(RulesMod{id, text::to_valid_utf8(as_chars(name)), hash});
}

}  // namespace

Dlc dlc_for_bit(std::uint16_t bit) {
  switch (bit) {
    case 0x0001: return {1151700, "Livonia", 0};
    case 0x0002: return {2968040, "Frost Line", 0};
    case 0x0004: return {3816030, "Badlands", 0};
    case 0x0008: return {830660, "Survivor GameZ", 0};
    default: return {0, fmt::format("Unknown DLC 0x{:X}", bit), 0};
  }
}

Bytes unescape_payload(ByteView in) {
  Bytes out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint8_t b = in[i];
    if (b == 0x01 && i + 1 < in.size()) {
      std::uint8_t next = in[i + 1];
      if (next == 0x01 || next == 0x02 || next == 0x03) {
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
  ZV_TRY(version, r.read_u8());
  if (version != 2 && version != 3) return fail(QueryError::UnsupportedVersion{version});
  p.version = version;
  ZV_TRY(flags, r.read_u8());
  p.flags = flags;
  ZV_TRY(mask, r.read_u16());
  if (version == 3) {
    ZV_TRY(e, r.read_u8());
    if (e != 0) {
      ZV_TRY(skipped, r.read_u8());
      (void)skipped;
    }
  }
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (mask & (1u << bit)) p.dlcs.push_back(dlc_for_bit(static_cast<std::uint16_t>(1u << bit)));
  }
  for (auto& dlc : p.dlcs) {
    ZV_TRY(hash, r.read_u32());
    dlc.hash = hash;
  }
  ZV_TRY(mod_count, r.read_u8());
  p.mods.reserve(mod_count);
  for (unsigned i = 0; i < mod_count; ++i) {
    ZV_TRY(mod, read_mod(r, i));
    if (mod) p.mods.push_back(std::move(*mod));
  }
  ZV_TRY(signatures, r.read_string_list());
  p.signatures = std::move(signatures);
  if (!r.at_end()) {
    ZV_TRY(len, r.read_u8());
    ZV_TRY(description, r.take(len));
    p.description = text::to_valid_utf8(as_chars(description));
  }
  return p;
}

QueryResult<ServerRules> parse_rules(ByteView body) {
  PacketReader r(body);
  if (r.remaining() < 2) return fail(truncated(2, r.remaining()));
  ZV_TRY(count, r.read_u16());
  std::map<std::string, std::string> text_rules;
  std::vector<Chunk> chunks;
  for (unsigned i = 0; i < count && !r.at_end(); ++i) {
    ZV_TRY(key, r.read_cstring_bytes());
    ZV_TRY(value, r.read_cstring_bytes());
    if (key.empty()) continue;
    if (key.size() == 2 && key[0] <= key[1]) {
      chunks.push_back({key[0], value});
    } else {
      text_rules.insert_or_assign(text::to_valid_utf8(as_chars(key)),
                                  text::to_valid_utf8(as_chars(value)));
    }
  }

  ServerRules rules;
  if (!chunks.empty()) {
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const Chunk& a, const Chunk& b) { return a.index < b.index; });
    Bytes escaped;
    std::size_t size = 0;
    for (auto& c : chunks) size += c.bytes.size();
    escaped.reserve(size);
    for (auto& c : chunks) escaped.insert(escaped.end(), c.bytes.begin(), c.bytes.end());
    Bytes payload = unescape_payload(escaped);
    if (!payload.empty()) {
      ZV_TRY(decoded, parse_payload(payload));
      rules.payload = std::move(decoded);
    }
  }

  rules.island = take_text(text_rules, "island");
  if (auto platform = take_text(text_rules, "platform")) {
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
  rules.extra = std::move(text_rules);
  return rules;
}

void serialize_rules_extra(json::Writer& w, const ServerRules& rules) {
  w.key("extra");
  json::write(w, rules.extra);
}

void serialize_payload(json::Writer& w, const ServerRules& rules) {
  w.key("payload");
  json::write(w, rules.payload);
}

}  // namespace zora_veve::a2s
