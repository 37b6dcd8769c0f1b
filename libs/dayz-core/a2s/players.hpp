// A2S_PLAYER: the players on a server, their scores and how long they have been connected.
// Pure, no I/O; the query sends kPlayersQuery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dayz-core/a2s/packet.hpp"

namespace zora_veve::a2s {

struct Player {
  std::string name;
  std::int32_t score = 0;
  float duration = 0;  // seconds connected
  bool operator==(const Player&) const = default;
};

// The body after the reply's type byte: a count, then per player its index, name, score and
// duration. A list cut short after a whole player is read as far as it goes; a player cut
// short fails the whole decode.
QueryResult<std::vector<Player>> parse_players(ByteView body);

// Asked with a challenge and no payload.
inline constexpr Message<std::vector<Player>> kPlayersQuery{{kPlayerRequest, {}, kPlayerReply},
                                                            &parse_players};

}  // namespace zora_veve::a2s
