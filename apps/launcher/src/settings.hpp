// The user's launch options as the page sends them with a join, and the extra game
// arguments they turn into.
//
//   LaunchSettings s;  s.windowed = true;  s.custom_args = "-cpuCount=4 -port=1";
//   settings_args(s);  // {"-window", "-cpuCount=4"}; "-port=1" is dropped with a warning
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dayz-core/support/json.hpp"

namespace corvale {

struct LaunchSettings {
  std::string nickname;
  bool windowed = false;
  bool no_splash = false;
  bool no_pause = false;
  bool file_patching = false;
  bool do_logs = false;
  std::optional<uint32_t> limit_fps;
  std::string custom_args;
};

// Keys of custom arguments the launcher sets itself; such tokens are dropped.
inline constexpr std::array<std::string_view, 5> kReservedArgKeys = {"mod", "port", "name",
                                                                     "connect", "password"};

// The key of a custom-argument token: without its leading '-', cut before the first '=',
// lower-cased in ASCII only.
std::string custom_arg_key(std::string_view token);

// "-name=" with the trimmed nickname, the flags in field order, "-limitFPS=", then the
// custom-argument tokens whose key is not reserved. Each dropped token is logged as a
// warning, with a password's value masked. Does not fail.
std::vector<std::string> settings_args(const LaunchSettings& settings);

}  // namespace corvale

template <>
struct zora_veve::json::Record<corvale::LaunchSettings> {
  using S = corvale::LaunchSettings;
  static constexpr std::string_view name = "LaunchSettings";
  static constexpr auto fields = std::make_tuple(
      json::opt("nickname", &S::nickname), json::opt("windowed", &S::windowed),
      json::opt("no_splash", &S::no_splash), json::opt("no_pause", &S::no_pause),
      json::opt("file_patching", &S::file_patching), json::opt("do_logs", &S::do_logs),
      json::opt("limit_fps", &S::limit_fps), json::opt("custom_args", &S::custom_args));
};
