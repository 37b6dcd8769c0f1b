// What a DayZ server's keyword tags say ("battleye,no3rd,lqs12,etm4,09:41,..."), and the
// first-person correction for the server versions whose "no3rd" tag meant the opposite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "dayz-core/support/json.hpp"

namespace zora_veve::a2s {

// The in-game time of day.
struct GameClock {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool operator==(const GameClock&) const = default;
};

struct Keywords {
  std::string raw;  // the tag text exactly as received
  bool first_person_only = false;
  bool battleye = false;
  bool private_hive = false;
  bool external = false;
  bool modded = false;
  std::optional<std::uint16_t> queue_size;
  std::optional<float> day_multiplier;
  std::optional<float> night_multiplier;
  std::optional<std::string> shard;  // lower-cased
  std::optional<GameClock> time;
  bool operator==(const Keywords&) const = default;
};

// Never fails: unrecognised or malformed tags are ignored.
Keywords parse_keywords(std::string_view text);

// For versions 1.30.164000 to 1.30.164422 recomputes `first_person_only` from the "no3rd"
// tag and the words of the server's name; every other field stays as it is.
Keywords correct_perspective(Keywords keywords, std::string_view server_name,
                             std::string_view version);

// Number readers shared by the a2s decoders: an optional '+' then ASCII digits only, in range.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace zora_veve::a2s

namespace zora_veve::json {

template <>
struct Record<a2s::GameClock> {
  static constexpr std::string_view name = "GameClock";
  static constexpr auto fields = std::make_tuple(req("hour", &a2s::GameClock::hour),
                                                 req("minute", &a2s::GameClock::minute));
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
      req("external", &K::external), req("modded", &K::modded),
      opt("queue_size", &K::queue_size), opt("day_multiplier", &K::day_multiplier),
      opt("night_multiplier", &K::night_multiplier), opt("shard", &K::shard),
      opt("time", &K::time));
};

}  // namespace zora_veve::json
