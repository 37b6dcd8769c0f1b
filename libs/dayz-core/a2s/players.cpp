/*
 * Decodes a player list with one PacketReader, stopping at the announced count or at the end of
 * the bytes, and reports any failed read through finish.
 */
#include "dayz-core/a2s/players.hpp"

#include <algorithm>

namespace zora_veve::a2s {

QueryResult<std::vector<Player>> parse_players(ByteView body) {
  PacketReader r(body);
  const std::uint8_t count = r.u8();
  std::vector<Player> players;
  players.reserve(std::min<std::size_t>(count, 128));
  while (players.size() < count && !r.at_end()) {
    r.skip(1);  // the player's index
    players.push_back(Player{
        .name = r.cstring(),
        .score = r.i32(),
        .duration = r.f32(),
    });
  }
  return std::move(r).finish(std::move(players));
}

}  // namespace zora_veve::a2s
