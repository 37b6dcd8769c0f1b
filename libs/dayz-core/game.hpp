// The game this library serves.
#pragma once

#include <cstdint>

namespace zora_veve {

// DayZ's Steam app id: its Workshop, its server lists and its install folder are keyed by it.
inline constexpr std::uint32_t kDayzAppId = 221100;

}  // namespace zora_veve
