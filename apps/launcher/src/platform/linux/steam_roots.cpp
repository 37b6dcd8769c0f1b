// Steam for Linux: the native roots (the ~/.steam links first), then the Flatpak and Snap homes,
// then the data folder of the XDG base directories.
#include "platform/steam_roots.hpp"

namespace corvale::platform {

namespace fs = std::filesystem;

std::vector<fs::path> steam_root_candidates(const EnvLookup& getenv) {
  std::vector<fs::path> out;
  auto home = getenv("HOME");
  if (home && !home->empty()) {
    fs::path h = *home;
    out.push_back(h / ".steam" / "root");
    out.push_back(h / ".steam" / "steam");
    out.push_back(h / ".local" / "share" / "Steam");
    out.push_back(h / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
    out.push_back(h / ".var" / "app" / "com.valvesoftware.Steam" / "data" / "Steam");
    out.push_back(h / "snap" / "steam" / "common" / ".local" / "share" / "Steam");
  }
  if (auto data = getenv("XDG_DATA_HOME"); data && !data->empty()) {
    out.push_back(fs::path(*data) / "Steam");
  }
  return out;
}

}  // namespace corvale::platform
