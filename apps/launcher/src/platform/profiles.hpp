// Where DayZ keeps its player profiles (one folder per profile) on this platform.
#pragma once

#include <filesystem>

namespace corvale::platform {

// The folder that holds one folder per DayZ player profile, for the Steam library that
// holds DayZ. It need not exist.
std::filesystem::path dayz_profiles_dir(const std::filesystem::path& library_root);

}  // namespace corvale::platform
