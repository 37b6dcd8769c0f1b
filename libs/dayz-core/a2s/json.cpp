/*
 * Writes a2s results as JSON. Each serialize_ helper adds one named member ("info", "extra" or
 * "payload") to an object the caller writes into. Codec<ServerInfo>::write emits a server as one
 * object with a fixed key order. The two character fields go out as one-character UTF-8 strings,
 * and port, steam_id and keywords are written through json::write with their std::optional types.
 */
#include "dayz-core/a2s/json.hpp"

namespace zora_veve::a2s {

void serialize_info(json::Writer& w, const ServerInfo& info) {
  w.key("info");
  json::write(w, info);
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
  // Codes 128 to 255 become two-byte UTF-8, so the string is valid UTF-8 whatever byte the reply
  // held; 'd' is written as "d".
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
