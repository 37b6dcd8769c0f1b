/*
 * Decodes an A2S_INFO reply body into ServerInfo in wire order with PacketReader. After the
 * version, one flag byte announces which optional fields follow, read in the order port, Steam id,
 * spectator, keywords, game id. The keyword tags are parsed, then perspective-corrected with the
 * name and version read earlier. latin1_char_text turns a character code 0 to 255 into UTF-8 for
 * the JSON output.
 */
#include "dayz-core/a2s/info.hpp"

namespace zora_veve::a2s {

namespace {

// The extra data flag: which optional fields follow the version.
constexpr std::uint8_t kHasPort = 0x80;
constexpr std::uint8_t kHasSteamId = 0x10;
constexpr std::uint8_t kHasSpectator = 0x40;
constexpr std::uint8_t kHasKeywords = 0x20;
constexpr std::uint8_t kHasGameId = 0x01;

}  // namespace

QueryResult<ServerInfo> parse_info(ByteView body) {
  PacketReader r(body);
  ServerInfo s;
  s.protocol = r.u8();
  s.name = r.cstring();
  s.map = r.cstring();
  s.folder = r.cstring();
  s.game = r.cstring();
  s.app_id = r.u16();
  s.players = r.u8();
  s.max_players = r.u8();
  s.bots = r.u8();
  s.server_type = r.u8();
  s.environment = r.u8();
  s.password_protected = r.u8() != 0;
  s.vac = r.u8() != 0;
  s.version = r.cstring();
  // A body that ends right after the version carries no flag byte and is complete as read.
  if (r.at_end()) return std::move(r).finish(std::move(s));  // no extra data

  const std::uint8_t flags = r.u8();
  if (flags & kHasPort) s.port = r.u16();
  if (flags & kHasSteamId) s.steam_id = r.u64();
  if (flags & kHasSpectator) {
    r.skip(2);           // the spectator port
    r.cstring_bytes();   // the spectator server's name
  }
  if (flags & kHasKeywords) {
    std::string tags = r.cstring();
    // Keywords are kept only when the tag string was read without failure.
    if (r.ok()) s.keywords = correct_perspective(parse_keywords(tags), s.name, s.version);
  }
  // The game id is skipped only when eight bytes remain, so a shorter tail is not read as one.
  if ((flags & kHasGameId) && r.remaining() >= 8) r.skip(8);
  return std::move(r).finish(std::move(s));
}

std::string latin1_char_text(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    // For 0x80 to 0xFF, c >> 6 is 2 or 3, giving lead byte 0xC2 or 0xC3; e.g. 0xE9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace zora_veve::a2s
