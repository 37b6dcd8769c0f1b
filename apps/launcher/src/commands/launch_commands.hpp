// The launch commands (preview_launch, launch_game, game_is_running), the link commands
// (open_workshop, open_discord), the small quick commands api_key_status, list_profiles and
// probe_ttl_secs, and the launch part of a join that join_server runs once its mods are
// linked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_error.hpp"
#include "commands/dispatch.hpp"
#include "locate.hpp"
#include "mods/mod.hpp"
#include "settings.hpp"

namespace corvale::commands {

void add_launch_commands(CommandTable& table);

// ---- The launch part of a join -------------------------------------------------------------

// What a join launches once its mods are in place.
struct JoinLaunch {
  std::string ip;  // the server's address as "-connect=" takes it (IPv6 without brackets)
  uint16_t game_port = 0;
  std::optional<std::string> password;  // none or empty: no password
  LaunchSettings settings;
  std::vector<std::string> linked;  // link names made in the links folder, in plan order
};

struct Launched {
  // The Steam run link, or the started program's displayed command line. It carries the
  // password: it goes to the launch watcher and the reply, never to a log line.
  std::string launch_text;
  bool battleye = false;
};

// Builds the game's arguments from the settings and the linked mods, takes the Steam road
// or starts the game's program in `paths`' game folder, and starts the launch watcher.
// Fails with the sentence for the user when a value cannot be passed intact on that road,
// the URL opener fails or the program does not start; nothing is started then.
zora_veve::Result<Launched, CommandError> launch_join(platform::AppHandle& app,
                                                      const std::optional<SteamPaths>& paths,
                                                      const JoinLaunch& join);

// join_server's reply.
struct JoinOutcome {
  bool launched = false;
  std::vector<mods::MissingMod> missing;  // the mods that stop the join; empty when launched
  std::vector<std::string> linked;
  std::optional<std::string> url;  // the launch text when launched
};

// ---- Helpers of the commands ----------------------------------------------------------------

inline constexpr std::string_view kLinksFolder = "!corvale";
inline constexpr uint64_t kProbeTtlSecs = 45;

// The player profile names in `dir`: readable folders (links followed) whose names are
// UTF-8 and do not begin with '.', sorted by their lower-case forms, ties in listing order.
// Empty when the folder cannot be listed.
std::vector<std::string> list_profiles(const std::filesystem::path& dir);

// "https://" + the invite host + "/" and one or more ASCII letters, digits or '-'; compared
// byte by byte.
bool is_discord_invite(std::string_view text, std::string_view invite_host);

}  // namespace corvale::commands

template <>
struct zora_veve::json::Record<corvale::commands::JoinOutcome> {
  using J = corvale::commands::JoinOutcome;
  static constexpr std::string_view name = "JoinOutcome";
  static constexpr auto fields =
      std::make_tuple(json::req("launched", &J::launched), json::req("missing", &J::missing),
                      json::req("linked", &J::linked), json::req("url", &J::url));
};
