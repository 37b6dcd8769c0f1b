// Every launch leaves through one of two doors: the Steam run link handed to the URL opener,
// or the game's own program started without a shell. Each checks first that no value can
// add or split a game argument on its way, and nothing logged carries the server password.
#include "commands/launch_commands.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include "build_settings.hpp"
#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "launch.hpp"
#include "platform/profiles.hpp"
#include "platform/shell/url.hpp"
#include "dayz-core/roster/steam.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::commands {

namespace text = zora_veve::text;
namespace zlog = zora_veve::log;
using zora_veve::fail;

namespace {

constexpr std::string_view kTarget = "corvale::commands";

// Hands `url` to the URL opener when its scheme is the one this door expects.
zora_veve::Result<void, std::string> open_url(platform::AppHandle& app, const std::string& url,
                                              std::string_view scheme) {
  // scheme_allowed takes a list of schemes; this door allows exactly one.
  const std::array<std::string, 1> allowed{std::string(scheme)};
  if (!shell::scheme_allowed(url, allowed)) {
    return fail("the address is not a " + std::string(scheme) + " address");
  }
  return app.url_opener().open(url);
}

// A link name becomes one path component of a "-mod=" entry: it must stay inside the links
// folder and be one entry.
bool link_name_passes(std::string_view name) {
  // "." and ".." would name the links folder itself or its parent rather than an entry inside it.
  if (name.empty() || name == "." || name == "..") return false;
  // The view is built with an explicit length of 4 so that the NUL byte is among the refused
  // characters; a literal alone would stop before it. Slashes would add path components, and ';'
  // would split the "-mod=" value into two entries.
  return name.find_first_of(std::string_view("/\\;\0", 4)) == std::string_view::npos;
}

Task<Null> launch_game(Context& ctx, LaunchRequest request) {
  // A value that cannot pass intact through the Steam link is refused before any URL is built.
  if (auto refusal = steam_road_refusal(request)) co_return fail(command_error(*refusal));
  std::string url = steam_run_url(request);
  // Only the masked request's URL is logged; the real one, which may carry the password, goes only
  // to the opener.
  ZV_LOG(info, kTarget, "launching DayZ", zlog::field("url", steam_run_url(masked(request))));
  auto opened = open_url(ctx.app, url, "steam");
  if (!opened) {
    co_return fail(command_error("could not hand the launch URL to Steam: " + opened.error()));
  }
  co_return Null{};
}

Task<Null> open_workshop(Context& ctx, uint64_t workshop_id) {
  if (workshop_id == 0) co_return fail(command_error("that mod has no Workshop page"));
  // For id 123 the page is the Workshop host followed by "/sharedfiles/filedetails/?id=123".
  std::string url = std::string(build::workshop_page_host) +
                    "/sharedfiles/filedetails/?id=" + std::to_string(workshop_id);
  auto opened = open_url(ctx.app, url, "https");
  if (!opened) co_return fail(command_error("could not open that mod: " + opened.error()));
  co_return Null{};
}

Task<Null> open_discord(Context& ctx, std::string url) {
  // A refused link is logged only after conversion to valid UTF-8, so any bytes the page sent
  // still make a readable log line.
  if (!is_discord_invite(url, build::discord_invite_host)) {
    ZV_LOG(warn, kTarget, "refused to open a link that is not a Discord invite",
           zlog::field("url", text::to_valid_utf8(url)));
    co_return fail(command_error("that link is not a Discord invite"));
  }
  auto opened = open_url(ctx.app, url, "https");
  if (!opened) co_return fail(command_error("could not open that link: " + opened.error()));
  co_return Null{};
}

std::vector<std::string> profiles(Context& ctx) {
  // find rather than get: with no AppState or no known Steam paths the list is empty rather than a
  // failure.
  const auto* state = ctx.app.records().find<AppState>();
  if (!state || !state->steam_paths) return {};
  return list_profiles(platform::dayz_profiles_dir(state->steam_paths->library_root));
}

}  // namespace

void add_launch_commands(CommandTable& t) {
  t.quick(
      "preview_launch", [](Context&, LaunchRequest request) { return build_game_args(request); },
      arg<LaunchRequest>("request"));
  t.quick("game_is_running", [](Context& ctx) {
    return is_process_running(*launch_services(ctx.app.records()).processes, kGameImage);
  });
  t.quick("api_key_status", [](Context&) {
    // Read afresh each time, so a key added to ".env" shows without a restart.
    return zora_veve::roster::SteamApi::from_env().has_value();
  });
  t.quick("list_profiles", &profiles);
  t.quick("probe_ttl_secs", [](Context&) { return kProbeTtlSecs; });

  add_async(t, "launch_game", &launch_game, arg<LaunchRequest>("request"));
  add_async(t, "open_workshop", &open_workshop, arg<uint64_t>("workshopId"));
  add_async(t, "open_discord", &open_discord, arg<std::string>("url"));
}

// ---- The launch part of a join -------------------------------------------------------------

zora_veve::Result<Launched, CommandError> launch_join(platform::AppHandle& app,
                                                      const std::optional<SteamPaths>& paths,
                                                      const JoinLaunch& join) {
  const LaunchServices& services = launch_services(app.records());

  LaunchRequest request;
  request.ip = join.ip;
  request.game_port = join.game_port;
  request.password = join.password;
  // Every linked name is checked before any argument is built. A single failing name fails the
  // whole launch, and nothing is opened or started.
  for (const auto& name : join.linked) {
    if (!link_name_passes(name)) {
      return fail(command_error("The mod folder name \"" + text::to_valid_utf8(name) +
                                "\" cannot be passed to DayZ safely."));
    }
    // The game runs in its own folder and finds the link by this relative Windows path.
    request.mods.push_back(std::string(kLinksFolder) + "\\@" + name);
  }
  request.extra_args = settings_args(join.settings);
  auto game_args = build_game_args(request);

  std::optional<std::filesystem::path> dayz_dir;
  if (paths) dayz_dir = paths->dayz_dir;
  // choose_road yields either a SteamRoad or a LaunchPlan, from the game folder (absent without
  // Steam paths), the built arguments and whether direct starts are wanted.
  auto road = choose_road(dayz_dir, game_args, services.direct_start);

  Launched out;
  if (std::holds_alternative<SteamRoad>(road)) {
    // The road is known only now, so the Steam road's own refusal is checked here rather than
    // earlier.
    if (auto refusal = steam_road_refusal(request)) return fail(command_error(*refusal));
    std::string url = steam_run_url(request);
    auto logged = zlog::field("url", steam_run_url(masked(request)));
    // With direct_start set, reaching the Steam road means the direct road was wanted but not
    // taken, hence the warning.
    if (services.direct_start) {
      ZV_LOG(warn, kTarget, "DayZ executable not found, falling back to steam://run", logged);
    } else {
      // Here the game runs under Proton and only Steam can start it: the usual road.
      ZV_LOG(info, kTarget, "launching DayZ", logged);
    }
    auto opened = open_url(app, url, "steam");
    if (!opened) {
      return fail(command_error("could not hand the launch URL to Steam: " + opened.error()));
    }
    out.launch_text = std::move(url);
  } else {
    auto& plan = std::get<LaunchPlan>(road);
    // The program road has its own rules for which values pass intact as separate arguments.
    if (auto refusal = process_road_refusal(request)) return fail(command_error(*refusal));
    // The same command line with the password masked, for the log.
    std::vector<std::string> logged_args(plan.args.begin(),
                                         plan.args.end() - static_cast<long>(game_args.size()));
    // plan.args ends with the game arguments. For example, a plan of 5 arguments with 3 game
    // arguments keeps its first 2, then gets the 3 masked ones appended.
    for (auto& a : build_game_args(masked(request))) logged_args.push_back(std::move(a));
    ZV_LOG(info, kTarget, "launching DayZ",
           zlog::field("command", display_command_line(plan.program, logged_args)),
           zlog::field("battleye", plan.battleye), zlog::field("mods", join.linked.size()));

    platform::StartRequest start;
    start.program = plan.program;
    start.args = plan.args;
    // The game starts in its own program's folder; a program path with no parent folder is used as
    // the working directory itself.
    start.working_dir = plan.program.has_parent_path() ? plan.program.parent_path() : plan.program;
    // Standard output is piped only for BattlEye, whose output is then logged.
    start.pipe_stdout = plan.battleye;
    auto started = services.starter->start(start);
    if (!started) {
      return fail(command_error("could not start " + text::to_valid_utf8(plan.program.string()) +
                                ": " + started.error()));
    }
    if (started->stdout_pipe) {
      // The move-only pipe is held behind a shared pointer so the lambda that captures it can be
      // copied; the spawned task moves the pipe out to log it.
      auto pipe = std::make_shared<std::unique_ptr<platform::OutputPipe>>(
          std::move(started->stdout_pipe));
      services.spawn([pipe] { log_battleye_output(std::move(*pipe)); });
    }
    out.launch_text = display_command_line(plan.program, plan.args);
    out.battleye = plan.battleye;
  }

  // The watcher gets app by reference and a copy of the services and launch text. That text may
  // carry the password, so it reaches the watcher and the reply, not the log.
  services.spawn([&app, services, command = out.launch_text, battleye = out.battleye] {
    watch_launch(app, services, command, battleye);
  });
  return out;
}

// ---- Helpers -----------------------------------------------------------------------------

std::vector<std::string> list_profiles(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that cannot be opened yields an empty list rather than an error.
  if (ec) return {};
  struct Profile {
    std::string lower;
    std::string name;
  };
  std::vector<Profile> found;
  // A failing step ends the listing; the names found so far are still sorted and returned.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.' || !text::is_valid_utf8(name)) continue;
    std::error_code dir_ec;
    // If the type check fails, its error is dropped and the entry is treated as not a folder.
    if (!std::filesystem::is_directory(it->path(), dir_ec)) continue;  // follows links
    found.push_back({text::to_lower(name), std::move(name)});
  }
  // A stable sort keeps listing order for names equal in lower case, such as "Alice" and "alice".
  std::stable_sort(found.begin(), found.end(),
                   [](const Profile& a, const Profile& b) { return a.lower < b.lower; });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& p : found) out.push_back(std::move(p.name));
  return out;
}

bool is_discord_invite(std::string_view url, std::string_view invite_host) {
  std::string prefix = "https://" + std::string(invite_host) + "/";
  if (url.size() <= prefix.size() || !url.starts_with(prefix)) return false;
  return std::all_of(url.begin() + static_cast<long>(prefix.size()), url.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace corvale::commands
