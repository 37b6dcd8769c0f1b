// The JSON forms of the decoded replies, as the page and the roster read them. Apart from the
// wire records so that a decoder never pulls in JSON.
#pragma once

#include "dayz-core/a2s/dayz.hpp"
#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/players.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "dayz-core/support/json.hpp"

namespace zora_veve::a2s {

// Writes the key "info" and the ServerInfo object.
void serialize_info(json::Writer& w, const ServerInfo& info);
// The key "extra" with its object, and the key "payload" with its object.
void serialize_rules_extra(json::Writer& w, const ServerRules& rules);
void serialize_payload(json::Writer& w, const ServerRules& rules);

}  // namespace zora_veve::a2s

namespace zora_veve::json {

template <>
struct Record<a2s::GameClock> {
  static constexpr std::string_view name = "GameClock";
  static constexpr auto fields =
      std::make_tuple(req("hour", &a2s::GameClock::hour), req("minute", &a2s::GameClock::minute));
};

// `raw` is read when present but never written; the five optional members are always written,
// null when none (a multiplier that is not finite is written as null too).
template <>
struct Record<a2s::Keywords> {
  using K = a2s::Keywords;
  static constexpr std::string_view name = "Keywords";
  static constexpr auto fields = std::make_tuple(
      opt("raw", &K::raw).no_write(), req("first_person_only", &K::first_person_only),
      req("battleye", &K::battleye), req("private_hive", &K::private_hive),
      req("external", &K::external), req("modded", &K::modded), opt("queue_size", &K::queue_size),
      opt("day_multiplier", &K::day_multiplier), opt("night_multiplier", &K::night_multiplier),
      opt("shard", &K::shard), opt("time", &K::time));
};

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

template <>
struct Record<a2s::Dlc> {
  static constexpr std::string_view name = "Dlc";
  static constexpr auto fields = std::make_tuple(
      req("app_id", &a2s::Dlc::app_id), req("name", &a2s::Dlc::name), req("hash", &a2s::Dlc::hash));
};

template <>
struct Record<a2s::RulesMod> {
  static constexpr std::string_view name = "RulesMod";
  static constexpr auto fields =
      std::make_tuple(req("workshop_id", &a2s::RulesMod::workshop_id),
                      req("name", &a2s::RulesMod::name), req("hash", &a2s::RulesMod::hash));
};

template <>
struct Record<a2s::DayzPayload> {
  using P = a2s::DayzPayload;
  static constexpr std::string_view name = "DayzPayload";
  static constexpr auto fields =
      std::make_tuple(req("version", &P::version), req("flags", &P::flags), req("dlcs", &P::dlcs),
                      req("mods", &P::mods), req("signatures", &P::signatures),
                      req("description", &P::description));
};

// Every key is always written, null for an absent optional.
template <>
struct Record<a2s::ServerRules> {
  using R = a2s::ServerRules;
  static constexpr std::string_view name = "ServerRules";
  static constexpr auto fields = std::make_tuple(
      opt("island", &R::island), opt("platform", &R::platform), opt("language", &R::language),
      opt("allowed_build", &R::allowed_build), opt("required_build", &R::required_build),
      opt("required_version", &R::required_version), opt("client_port", &R::client_port),
      opt("time_left", &R::time_left), req("extra", &R::extra), req("payload", &R::payload));
};

}  // namespace zora_veve::json
