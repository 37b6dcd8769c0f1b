// A2S_INFO: what a server says of itself (name, map, players, version, its keyword tags).
// Pure, no I/O; the query sends kInfoQuery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dayz-core/a2s/dayz.hpp"
#include "dayz-core/a2s/packet.hpp"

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

// The body after the reply's type byte; any failure fails the whole decode.
QueryResult<ServerInfo> parse_info(ByteView body);

// "Source Engine Query" and its NUL.
inline constexpr std::uint8_t kInfoPayload[20] = {'S', 'o', 'u', 'r', 'c', 'e', ' ', 'E', 'n', 'g',
                                                  'i', 'n', 'e', ' ', 'Q', 'u', 'e', 'r', 'y', 0};

inline constexpr Message<ServerInfo> kInfoQuery{{kInfoRequest, kInfoPayload, kInfoReply},
                                                &parse_info};

// The UTF-8 text of one character code 0 to 255.
std::string latin1_char_text(char32_t c);

}  // namespace zora_veve::a2s
