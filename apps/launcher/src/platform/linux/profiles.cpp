// DayZ runs under Proton: its Documents folder is the Windows user's inside the game's
// prefix in the Steam library, and that user is always "steamuser".
#include "platform/profiles.hpp"

namespace corvale::platform {

std::filesystem::path dayz_profiles_dir(const std::filesystem::path& library_root) {
  return library_root / "steamapps" / "compatdata" / "221100" / "pfx" / "drive_c" / "users" /
         "steamuser" / "Documents" / "DayZ" / "Users";
}

}  // namespace corvale::platform
