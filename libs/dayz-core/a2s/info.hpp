// The decoded A2S_INFO and A2S_PLAYER replies and their decoders (pure, no I/O).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dayz-core/a2s/dayz.hpp"
#include "dayz-core/a2s/packet.hpp"
#include "dayz-core/support/json.hpp"

namespace zora_veve::a2s {

struct ServerInfo {
  std::uint8_t protocol = 0;
  std::string name;
  std::string map;
  std::string folder;
  std::string game;
  std::uint16_t app_id = 0;
  std::uint8_t players = 0;  // bots included
  std::uint8_t max_players = 0;
  std::uint8_t bots = 0;
  char32_t server_type = 0;  // the character of the reply's byte: 'd' (either case) is dedicated
  char32_t environment = 0;  // the character of the reply's byte, e.g. 'w' or 'l'
  bool password_protected = false;
  bool vac = false;
  std::string version;
  std::optional<std::uint16_t> port;
  std::optional<std::uint64_t> steam_id;
  std::optional<Keywords> keywords;  // parsed and perspective-corrected
  bool operator==(const ServerInfo&) const = default;
};

struct Player {
  std::string name;
  std::int32_t score = 0;
  float duration = 0;  // seconds connected
  bool operator==(const Player&) const = default;
};

// The body after the reply's type byte; any failure fails the whole decode.
QueryResult<ServerInfo> parse_info(ByteView body);
QueryResult<std::vector<Player>> parse_players(ByteView body);

// Writes the key "info" and the ServerInfo object.
void serialize_info(json::Writer& w, const ServerInfo& info);

// The UTF-8 text of one character code 0 to 255.
std::string latin1_char_text(char32_t c);

}  // namespace zora_veve::a2s

namespace zora_veve::json {

// Every member is always written; server_type and environment as one-character strings.
template <>
struct Codec<a2s::ServerInfo> {
  static void write(Writer& w, const a2s::ServerInfo& info);
};

template <>
struct Record<a2s::Player> {
  static constexpr std::string_view name = "Player";
  static constexpr auto fields =
      std::make_tuple(req("name", &a2s::Player::name), req("score", &a2s::Player::score),
                      req("duration", &a2s::Player::duration));
};

}  // namespace zora_veve::json
