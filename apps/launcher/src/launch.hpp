// Starting DayZ: the launch request and the game's argument list, the Steam run link, the
// choice between starting the game's program and handing the link to Steam, the process
// check, and the watcher that tells the page when the game did not appear.
//
//   LaunchRequest r{.ip = "203.0.113.5", .game_port = 2302, .mods = {"!corvale\\@CF"}};
//   build_game_args(r);  // {"-connect=203.0.113.5", "-port=2302", "-mod=!corvale\@CF"}
//   steam_run_url(r);    // "steam://run/221100//-connect=203.0.113.5%20-port=2302%20-mod=..."
//
// The builders keep no state and never fail. Before anything is started, the refusal checks
// make sure no value (a password, a nickname, a mod folder name, a custom argument) can add
// or split a game argument on the road it takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/process.hpp"
#include "platform/app.hpp"
#include "dayz-core/support/json.hpp"

namespace corvale {

inline constexpr std::string_view kGameImage = "DayZ_x64.exe";
inline constexpr std::string_view kAntiCheatImage = "DayZ_BE.exe";
inline constexpr std::string_view kSteamRunPrefix = "steam://run/221100//";
// What a secret is replaced by wherever a text that carries it is logged.
inline constexpr std::string_view kPasswordMask = "<redacted>";
inline constexpr std::string_view kLaunchFailedEvent = "launch-failed";

struct LaunchRequest {
  std::string ip;  // used as it stands: not parsed, not trimmed
  uint16_t game_port = 0;
  std::optional<std::string> password;
  std::optional<std::string> nickname;
  std::vector<std::string> mods;        // in load order
  std::vector<std::string> extra_args;  // passed as they stand
};

// The mod entries of the "-mod=" argument: trimmed, empty ones skipped, "@" put in front
// unless the entry begins with "@" or holds a '/' or '\' (a path to a mod folder).
std::vector<std::string> mod_arg_entries(const std::vector<std::string>& mods);

// "-connect=", "-port=", "-password=" and "-name=" when not empty, "-mod=" when an entry
// survives, then the non-empty extra arguments.
std::vector<std::string> build_game_args(const LaunchRequest& request);

// The quoted program, then each argument after a space, quoted when it holds a space.
// For showing and logging only.
std::string display_command_line(const std::filesystem::path& program,
                                 const std::vector<std::string>& args);

// "steam://run/221100//" and the game arguments joined by spaces, percent-encoded byte by
// byte except A-Z a-z 0-9 - . _ = ~.
std::string steam_run_url(const LaunchRequest& request);

// A copy whose non-empty password is replaced by the mask: the form every log line uses.
LaunchRequest masked(const LaunchRequest& request);

// Steam splits its run link at blanks again and reads quotes, so on that road a value with
// white space, a double quote or a control character would break into several game
// arguments. The sentence for the user naming what cannot be passed, or none when the
// request travels intact.
std::optional<std::string> steam_road_refusal(const LaunchRequest& request);
// The same for a started program, which receives each argument separately: only a NUL
// character cannot be passed, and a ';' in a mod entry would make a mod of its own.
std::optional<std::string> process_road_refusal(const LaunchRequest& request);

// What is started when the game's own program is used.
struct LaunchPlan {
  std::filesystem::path program;
  std::vector<std::string> args;
  bool battleye = false;  // the program is the anti-cheat launcher
};
struct SteamRoad {};

// The Steam road when the game cannot be started directly here, when there is no game
// folder or when it holds no "DayZ_x64.exe" file; otherwise the anti-cheat launcher with
// "0", "1", "1", "-exe", "DayZ_x64.exe" in front of the game arguments when the folder holds
// "DayZ_BE.exe", else "DayZ_x64.exe" itself.
std::variant<SteamRoad, LaunchPlan> choose_road(const std::optional<std::filesystem::path>& dayz_dir,
                                                const std::vector<std::string>& game_args,
                                                bool direct_start);

// ---- Process check and watchers ------------------------------------------------------------

// The clock the watchers wait on; tests move it by hand.
class WatchClock {
 public:
  virtual ~WatchClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::steady_clock::duration d) = 0;
};
WatchClock& system_watch_clock();

// Runs a watcher's body on a thread of its own that nobody joins.
using ThreadStarter = std::function<void(std::function<void()> body)>;

// Whether this platform can start DayZ's programs itself. Not on Linux: DayZ is a Windows
// program that runs under Proton, which Steam starts.
#if defined(_WIN32)
inline constexpr bool kCanStartGameDirectly = true;
#else
inline constexpr bool kCanStartGameDirectly = false;
#endif

// What a launch and its watchers use of the machine. The process default is this machine's;
// tests register their own in the application's records.
struct LaunchServices {
  platform::ProcessTable* processes = &platform::system_process_table();
  platform::ProcessStarter* starter = &platform::system_process_starter();
  WatchClock* clock = &system_watch_clock();
  ThreadStarter start_thread;  // empty: a detached std::thread
  bool direct_start = kCanStartGameDirectly;

  void spawn(std::function<void()> body) const;
};

// The registered services, else the process default.
const LaunchServices& launch_services(const platform::Records& records);

// Whether a process of this image name runs. A listing that cannot be made is logged and
// counts as running.
bool is_process_running(platform::ProcessTable& table, std::string_view image_name);

struct LaunchFailed {
  std::string command;  // the launch text: the displayed command line or the Steam run link
  bool steam_missing = false;
  bool used_battleye = false;
  uint64_t waited_secs = 0;
};

inline constexpr std::chrono::seconds kLaunchCheckEvery{3};
inline constexpr std::chrono::seconds kLaunchWaitLimit{180};

// The launch watcher's body: checks for the game every 3 s for up to 180 s; when it never
// appears, logs a warning and emits "launch-failed" to the page.
void watch_launch(platform::AppHandle& app, const LaunchServices& services, std::string command,
                  bool used_battleye);

// Copies the anti-cheat launcher's output lines into the log (target "battleye") until the
// stream ends. A line that is not UTF-8 stops the logging; the rest is still read so that
// the launcher never writes into a closed pipe.
void log_battleye_output(std::unique_ptr<platform::OutputPipe> pipe);

}  // namespace corvale

namespace zora_veve::json {

namespace detail {
// The JSON form of a LaunchRequest; the codec below adds the array form's shorter bound.
struct LaunchRequestForm : corvale::LaunchRequest {};
}  // namespace detail

template <>
struct Record<detail::LaunchRequestForm> {
  using R = corvale::LaunchRequest;
  static constexpr std::string_view name = "LaunchRequest";
  static constexpr auto fields =
      std::make_tuple(json::req("ip", &R::ip), json::req("game_port", &R::game_port),
                      json::opt("password", &R::password), json::opt("nickname", &R::nickname),
                      json::opt("mods", &R::mods), json::opt("extra_args", &R::extra_args));
};

// An object with "ip" and "game_port" required, or an array of the six values in field
// order of which the first four are required.
template <>
struct Codec<corvale::LaunchRequest> {
  static Result<corvale::LaunchRequest> read(Value v);
  static void write(Writer& w, const corvale::LaunchRequest& r);
};

template <>
struct Record<corvale::LaunchFailed> {
  using F = corvale::LaunchFailed;
  static constexpr std::string_view name = "LaunchFailed";
  static constexpr auto fields = std::make_tuple(
      json::req("command", &F::command), json::req("steam_missing", &F::steam_missing),
      json::req("used_battleye", &F::used_battleye), json::req("waited_secs", &F::waited_secs));
};

}  // namespace zora_veve::json
