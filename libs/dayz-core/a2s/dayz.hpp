// What a DayZ server's keyword tags say ("battleye,no3rd,lqs12,etm4,09:41,..."), and the
// first-person correction for the server versions whose "no3rd" tag meant the opposite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace zora_veve::a2s
