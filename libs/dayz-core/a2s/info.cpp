#include "dayz-core/a2s/info.hpp"

#include <algorithm>

namespace zora_veve::a2s {

QueryResult<ServerInfo> parse_info(ByteView body) {
  PacketReader r(body);
  ServerInfo s;
  ZV_TRY(protocol, r.read_u8());
  s.protocol = protocol;
  ZV_TRY(name, r.read_cstring());
  s.name = std::move(name);
  ZV_TRY(map, r.read_cstring());
  s.map = std::move(map);
  ZV_TRY(folder, r.read_cstring());
  s.folder = std::move(folder);
  ZV_TRY(game, r.read_cstring());
  s.game = std::move(game);
  ZV_TRY(app_id, r.read_u16());
  s.app_id = app_id;
  ZV_TRY(players, r.read_u8());
  s.players = players;
  ZV_TRY(max_players, r.read_u8());
  s.max_players = max_players;
  ZV_TRY(bots, r.read_u8());
  s.bots = bots;
  ZV_TRY(server_type, r.read_u8());
  s.server_type = server_type;
  ZV_TRY(environment, r.read_u8());
  s.environment = environment;
  ZV_TRY(password, r.read_u8());
  s.password_protected = password != 0;
  ZV_TRY(vac, r.read_u8());
  s.vac = vac != 0;
  ZV_TRY(version, r.read_cstring());
  s.version = std::move(version);
  if (r.at_end()) return s;

  ZV_TRY(flags, r.read_u8());
  if (flags & 0x80) {
    ZV_TRY(port, r.read_u16());
    s.port = port;
  }
  if (flags & 0x10) {
    ZV_TRY(steam_id, r.read_u64());
    s.steam_id = steam_id;
  }
  if (flags & 0x40) {
    ZV_TRY(spectator_port, r.read_u16());
    (void)spectator_port;
    ZV_TRY(spectator_name, r.read_cstring_bytes());
    (void)spectator_name;
  }
  if (flags & 0x20) {
    ZV_TRY(tags, r.read_cstring());
    s.keywords = correct_perspective(parse_keywords(tags), s.name, s.version);
  }
  if ((flags & 0x01) && r.remaining() >= 8) (void)r.take(8);
  return s;
}

QueryResult<std::vector<Player>> parse_players(ByteView body) {
  PacketReader r(body);
  ZV_TRY(count, r.read_u8());
  std::vector<Player> out;
  out.reserve(std::min<std::size_t>(count, 128));
  while (out.size() < count && !r.at_end()) {
    (void)r.read_u8();  // the player's index
    Player p;
    ZV_TRY(name, r.read_cstring());
    p.name = std::move(name);
    ZV_TRY(score, r.read_i32());
    p.score = score;
    ZV_TRY(duration, r.read_f32());
    p.duration = duration;
    out.push_back(std::move(p));
  }
  return out;
}

std::string latin1_char_text(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

void serialize_info(json::Writer& w, const ServerInfo& info) {
  w.key("info");
  json::write(w, info);
}

}  // namespace zora_veve::a2s

namespace zora_veve::json {

void Codec<a2s::ServerInfo>::write(Writer& w, const a2s::ServerInfo& s) {
  w.begin_object();
  w.key("protocol");
  w.uinteger(s.protocol);
  w.key("name");
  w.string(s.name);
  w.key("map");
  w.string(s.map);
  w.key("folder");
  w.string(s.folder);
  w.key("game");
  w.string(s.game);
  w.key("app_id");
  w.uinteger(s.app_id);
  w.key("players");
  w.uinteger(s.players);
  w.key("max_players");
  w.uinteger(s.max_players);
  w.key("bots");
  w.uinteger(s.bots);
  w.key("server_type");
  w.string(a2s::latin1_char_text(s.server_type));
  w.key("environment");
  w.string(a2s::latin1_char_text(s.environment));
  w.key("password_protected");
  w.boolean(s.password_protected);
  w.key("vac");
  w.boolean(s.vac);
  w.key("version");
  w.string(s.version);
  w.key("port");
  json::write(w, s.port);
  w.key("steam_id");
  json::write(w, s.steam_id);
  w.key("keywords");
  json::write(w, s.keywords);
  w.end_object();
}

}  // namespace zora_veve::json
