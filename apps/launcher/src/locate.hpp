// Locating Steam and DayZ on this machine: the first of the platform's Steam roots
// (platform/steam_roots.hpp) that holds "steamapps", then Steam's own library list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dayz-core/game.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale {

using zora_veve::fail;
using zora_veve::Result;

using zora_veve::kDayzAppId;
inline constexpr std::string_view kInstallationRequired =
    "Could not find your DayZ installation. Is DayZ installed through Steam?";

struct SteamPaths {
  std::filesystem::path steam_root;
  std::filesystem::path library_root;
  std::filesystem::path dayz_dir;
  std::filesystem::path workshop_dir;
  bool operator==(const SteamPaths&) const = default;
};

struct LocateError {
  enum class Kind { NoSteam, NoDayz, Unreadable };
  Kind kind = Kind::NoSteam;
  uint32_t app_id = kDayzAppId;      // NoDayz
  std::filesystem::path path;        // Unreadable
  std::string io_error;              // Unreadable

  static LocateError of(Kind kind, std::filesystem::path path = {}, std::string io_error = {}) {
    LocateError e;
    e.kind = kind;
    e.path = std::move(path);
    e.io_error = std::move(io_error);
    return e;
  }
  std::string message() const;
};

// The library folder that lists DayZ's app in Steam's libraryfolders.vdf text, or none.
std::optional<std::string> scan_library_folders(std::string_view text);

// Finds the first valid Steam root among `candidates`, then the library that holds DayZ.
Result<SteamPaths, LocateError> locate_installation(
    const std::vector<std::filesystem::path>& candidates);
// The same over the platform's candidates for this process's environment.
Result<SteamPaths, LocateError> locate_installation();

}  // namespace corvale

template <>
struct zora_veve::json::Codec<std::filesystem::path> {
  static Result<std::filesystem::path> read(Value v) {
    auto s = v.as_string();
    if (!s) return fail(invalid_type(v.describe(), "a path string"));
    return std::filesystem::path(std::string(*s));
  }
  static void write(Writer& w, const std::filesystem::path& p) { w.string(p.string()); }
};

template <>
struct zora_veve::json::Record<corvale::SteamPaths> {
  static constexpr std::string_view name = "SteamPaths";
  static constexpr auto fields = std::make_tuple(
      json::req("steam_root", &corvale::SteamPaths::steam_root),
      json::req("library_root", &corvale::SteamPaths::library_root),
      json::req("dayz_dir", &corvale::SteamPaths::dayz_dir),
      json::req("workshop_dir", &corvale::SteamPaths::workshop_dir));
};
