// The launch and link commands through the real command table, and the launch part of a
// join on both roads: the Steam run link through the recording opener, and the stand-in
// programs in a temporary game folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <future>

#include "command_table.hpp"
#include "command_call.hpp"
#include "commands/app_state.hpp"
#include "commands/launch_commands.hpp"
#include "fake_app.hpp"
#include "launch.hpp"
#include "launch_fakes.hpp"
#include "dayz-core/roster/source.hpp"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using fakes::LaunchApp;
namespace roster = zora_veve::roster;

using testing::failed;
using testing::ok;
using testing::Outcome;

// What a launch touches, with the watchers held until the test runs them.
struct Fixture {
  // app records the opener's links and the emitted events. table, clock and threads are handed to
  // LaunchServices, so watchers wait in threads until run_all.
  LaunchApp app;
  fakes::VirtualClock clock;
  fakes::ScriptedProcessTable table{clock};
  fakes::HeldThreads threads;
  // Points at the LaunchServices held by app.records(); tests set direct_start through it before
  // launching.
  LaunchServices* services = nullptr;

  Fixture() {
    auto s = std::make_shared<LaunchServices>();
    s->processes = &table;
    s->clock = &clock;
    s->start_thread = threads.starter();
    // manage returns the stored object; its address is kept for the fixture's lifetime.
    services = &app.records().manage(std::move(s));
  }

  // Every command goes through the real command_table with this fixture's app.
  Outcome call(std::string_view name, std::string_view args_json) {
    return testing::call(command_table(), app, name, args_json, false, 20s);
  }

  // nullopt makes locate report NoSteam, the state without an installation.
  void register_state(std::optional<SteamPaths> paths) {
    AppState::Options o;
    o.roster = roster::RosterSource{roster::RosterService("http://127.0.0.1:9")};
    o.locate = [paths]() -> zora_veve::Result<SteamPaths, LocateError> {
      if (paths) return *paths;
      return zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam));
    };
    app.records().manage(AppState::create(std::move(o)));
  }
};

// True when any line contains text; an empty list gives false.
bool logged_anywhere(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// ---- Link commands ------------------------------------------------------------------------

TEST(LinkCommands, DiscordOpensOnlyInvites) {
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://discord.gg/abc-DEF-123", true},
      {"https://discord.gg/x", true},
      {"https://discord.gg/", false},
      {"https://discord.gg", false},
      {"https://discord.gg/abc/", false},
      {"https://discord.gg/abc?x=1", false},
      {"https://discord.gg/a_b", false},
      {"https://discord.gg/ab\xC3\xA9", false},
      {"https://discord.gg/ab cd", false},
      {"HTTPS://discord.gg/abc", false},
      {"https://DISCORD.GG/abc", false},
      {"http://discord.gg/abc", false},
      {"https://discord.com/abc", false},
      {"https://discord.gg.example.net/abc", false},
      {"https://evil.example/https://discord.gg/abc", false},
      {"javascript:alert(1)//https://discord.gg/abc", false},
      {" https://discord.gg/abc", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A fresh fixture per row keeps the opener's list to this row's link.
    Fixture f;
    testing::LogCapture log;
    // to_json quotes and escapes the link, so rows with blanks stay valid JSON.
    auto out = f.call("open_discord", R"({"url":)" + zora_veve::json::to_json(c.url) + "}");
    if (c.opened) {
      EXPECT_EQ(out, ok("null")) << c.url;
      EXPECT_EQ(f.app.opener.opened(), std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(out, failed("that link is not a Discord invite")) << c.url;
      EXPECT_TRUE(f.app.opener.opened().empty()) << c.url;
      EXPECT_TRUE(logged_anywhere(log.lines(), "refused to open a link that is not a Discord invite"));
    }
  }
}

TEST(LinkCommands, WorkshopPages) {
  Fixture f;
  testing::LogCapture log;
  // Id 0 is refused without opening anything or logging under corvale::commands.
  EXPECT_EQ(f.call("open_workshop", R"({"workshopId":0})"), failed("that mod has no Workshop page"));
  EXPECT_TRUE(f.app.opener.opened().empty());
  EXPECT_FALSE(logged_anywhere(log.lines(), "corvale::commands"));

  EXPECT_EQ(f.call("open_workshop", R"({"workshopId":1})"), ok("null"));
  // The largest u64 is accepted and written whole into the page address.
  EXPECT_EQ(f.call("open_workshop", R"({"workshopId":18446744073709551615})"), ok("null"));
  EXPECT_EQ(f.app.opener.opened(),
            (std::vector<std::string>{
                "https://steamcommunity.com/sharedfiles/filedetails/?id=1",
                "https://steamcommunity.com/sharedfiles/filedetails/?id=18446744073709551615"}));
  // A negative or string id fails in argument parsing.
  EXPECT_FALSE(f.call("open_workshop", R"({"workshopId":-1})").ok);
  EXPECT_FALSE(f.call("open_workshop", R"({"workshopId":"1"})").ok);
}

TEST(LinkCommands, OpenerFailuresNameTheCommand) {
  struct Case {
    const char* command;
    const char* args;
    const char* prefix;
  };
  // Each failure is the command's own prefix followed by the opener's message.
  const Case cases[] = {
      {"open_workshop", R"({"workshopId":5})", "could not open that mod: "},
      {"open_discord", R"({"url":"https://discord.gg/abc"})", "could not open that link: "},
      {"launch_game", R"({"request":{"ip":"1.2.3.4","game_port":2302}})",
       "could not hand the launch URL to Steam: "},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.app.opener.fail_with("no handler");
    EXPECT_EQ(f.call(c.command, c.args), failed(std::string(c.prefix) + "no handler")) << c.command;
  }
}

// ---- Launch commands ------------------------------------------------------------------------

TEST(LaunchCommands, LaunchGameOpensTheRunLinkAndLogsItMasked) {
  Fixture f;
  testing::LogCapture log;
  // The password appears in the run link handed to Steam. The logged form is masked first and then
  // encoded, so <redacted> shows as %3Credacted%3E.
  auto out = f.call("launch_game",
                    R"({"request":{"ip":"203.0.113.5","game_port":2302,"password":"Sw0rdfish",)"
                    R"("mods":["!corvale\\@CF"]}})");
  EXPECT_EQ(out, ok("null"));
  EXPECT_EQ(f.app.opener.opened(),
            std::vector<std::string>{"steam://run/221100//-connect=203.0.113.5%20-port=2302%20"
                                     "-password=Sw0rdfish%20-mod=%21corvale%5C%40CF"});
  EXPECT_TRUE(logged_anywhere(log.lines(), "launching DayZ"));
  EXPECT_TRUE(logged_anywhere(log.lines(), "-password=%3Credacted%3E"));
  EXPECT_FALSE(logged_anywhere(log.lines(), "Sw0rdfish"));
}

TEST(LaunchCommands, LaunchGameRefusesWhatWouldNotArriveIntact) {
  struct Case {
    const char* request;
    std::string error;
  };
  // Missing fields fail in argument parsing, so they are rejected rather than failed, and nothing
  // is opened or logged.
  const Case cases[] = {
      {R"({"game_port":2302})",
       "invalid args `request` for command `launch_game`: missing field `ip`"},
      {R"({"ip":"1.2.3.4"})",
       "invalid args `request` for command `launch_game`: missing field `game_port`"},
  };
  for (const auto& c : cases) {
    Fixture f;
    testing::LogCapture log;
    EXPECT_EQ(f.call("launch_game", std::string(R"({"request":)") + c.request + "}"),
              testing::rejected(zora_veve::json::to_json(c.error)));
    EXPECT_TRUE(f.app.opener.opened().empty());
    EXPECT_TRUE(log.lines().empty());
  }
  Fixture f;
  // A nickname with a blank parses, but it is refused before opening because the run link splits
  // arguments on blanks; the message names the nickname.
  auto out = f.call("launch_game", R"({"request":{"ip":"1.2.3.4","game_port":1,"nickname":"Big Bob"}})");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.json.find("nickname"), std::string::npos) << out.json;
  EXPECT_TRUE(f.app.opener.opened().empty());
}

TEST(LaunchCommands, QuickAnswers) {
  Fixture f;
  EXPECT_EQ(f.call("probe_ttl_secs", "{}"), ok("45"));
  // preview_launch returns the argument list without opening anything: " @CF " is trimmed, the
  // empty entry dropped, x/y kept as is and DT prefixed.
  EXPECT_EQ(f.call("preview_launch",
                   R"({"request":{"ip":"1.2.3.4","game_port":2302,"mods":[" @CF ","","x/y","DT"]}})"),
            ok(R"(["-connect=1.2.3.4","-port=2302","-mod=@CF;x/y;@DT"])"));
  EXPECT_EQ(f.call("preview_launch", R"({"request":{"game_port":2302}})"),
            testing::rejected(R"("invalid args `request` for command `preview_launch`: missing field `ip`")"));
  EXPECT_TRUE(f.app.opener.opened().empty());

  // Only an entry named kGameImage counts; a process named steam does not.
  EXPECT_EQ(f.call("game_is_running", "{}"), ok("false"));
  f.table.add("steam", 0s);
  EXPECT_EQ(f.call("game_is_running", "{}"), ok("false"));
  f.table.add(std::string(kGameImage), 0s);
  EXPECT_EQ(f.call("game_is_running", "{}"), ok("true"));
  Fixture broken;
  // When the process table cannot be read the answer is true, so a read failure is reported as a
  // running game.
  broken.table.fail_with("no /proc");
  EXPECT_EQ(broken.call("game_is_running", "{}"), ok("true"));
}

TEST(LaunchCommands, ApiKeyStatusReadsTheEnvironmentEachTime) {
  // The variable's value is saved and put back at the end, so other tests see the environment
  // unchanged.
  const char* before = std::getenv("STEAM_API_KEY");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  Fixture f;
  ::unsetenv("STEAM_API_KEY");
  EXPECT_EQ(f.call("api_key_status", "{}"), ok("false"));
  ::setenv("STEAM_API_KEY", " \t", 1);
  EXPECT_EQ(f.call("api_key_status", "{}"), ok("false"));
  ::setenv("STEAM_API_KEY", "ABC123", 1);
  EXPECT_EQ(f.call("api_key_status", "{}"), ok("true"));
  if (saved) ::setenv("STEAM_API_KEY", saved->c_str(), 1);
  else ::unsetenv("STEAM_API_KEY");
}

TEST(LaunchCommands, ProfilesAreFoldersInTheProtonPrefix) {
  fakes::TempDir dir;
  // Profiles are read from the DayZ Users folder inside the Proton prefix under compatdata/221100.
  auto users = dir.path() / "steamapps/compatdata/221100/pfx/drive_c/users/steamuser/Documents/DayZ/Users";
  for (auto name : {"bob", ".backup", "Alice", "\xC3\x89mile", "zed"}) std::filesystem::create_directories(users / name);
  std::ofstream(users / "notes.txt") << "x";
  std::filesystem::create_directory(dir.path() / "elsewhere");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", users / "Linked");
  std::filesystem::create_symlink(dir.path() / "gone", users / "Dangling");
  std::ofstream(users / "\xff.bad");  // a file; a folder of this name would be skipped too
  // A folder whose name is not valid UTF-8; it is left out as well.
  std::filesystem::create_directory(users / "\xfe");

  SteamPaths paths{dir.path() / "steam", dir.path(), dir.path() / "steamapps/common/DayZ",
                   dir.path() / "steamapps/workshop/content/221100"};
  Fixture f;
  f.register_state(paths);
  // Only folders are listed. A directory link counts, but not a dangling link, the hidden .backup,
  // a file or a non-UTF-8 name. Order ignores case, and the name starting with a multi-byte
  // character sorts after zed.
  EXPECT_EQ(f.call("list_profiles", "{}"), ok(R"(["Alice","bob","Linked","zed","Émile"])"));

  Fixture no_install;
  no_install.register_state(std::nullopt);
  // Without an installation, or with a folder that does not exist, the list is empty rather than
  // an error.
  EXPECT_EQ(no_install.call("list_profiles", "{}"), ok("[]"));
  EXPECT_EQ(list_profiles(dir.path() / "no-such-folder"), std::vector<std::string>{});
}

TEST(LaunchCommands, ProfilesWithEqualLowerCaseKeepTheListingOrder) {
  fakes::TempDir dir;
  std::filesystem::create_directory(dir.path() / "alice");
  std::filesystem::create_directory(dir.path() / "Alice");
  std::vector<std::string> listed;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) listed.push_back(e.path().filename());
  // alice and Alice compare equal once lowered, so they keep whatever order directory_iterator
  // gives.
  EXPECT_EQ(list_profiles(dir.path()), listed);
}

// ---- The launch part of a join ----------------------------------------------------------------

JoinLaunch vanilla() {
  // A join with address and port only; everything else is default.
  JoinLaunch j;
  j.ip = "203.0.113.5";
  j.game_port = 2302;
  return j;
}

TEST(JoinLaunch, VanillaServerTakesTheSteamRoad) {
  Fixture f;
  testing::LogCapture log;
  // No installation paths, so the Steam run link is the only road.
  auto out = launch_join(f.app, std::nullopt, vanilla());
  ASSERT_TRUE(out) << out.error().message;
  const std::string url = "steam://run/221100//-connect=203.0.113.5%20-port=2302";
  EXPECT_EQ(out->launch_text, url);
  EXPECT_FALSE(out->battleye);
  EXPECT_EQ(f.app.opener.opened(), std::vector<std::string>{url});
  EXPECT_TRUE(logged_anywhere(log.lines(), "launching DayZ"));

  // The watcher starts at once; a game that never appears is reported with the run link.
  ASSERT_EQ(f.threads.size(), 1u);
  // Only a steam process appears, never the game, so the watcher gives up. The virtual clock lets
  // it wait its 180 s at once, and the event carries the run link, steam_missing false with steam
  // present, and waited_secs 180.
  f.table.add("steam", 0s);
  f.threads.run_all();
  EXPECT_EQ(f.app.events(), (std::vector<std::pair<std::string, std::string>>{
                                {"launch-failed", R"({"command":")" + url +
                                                      R"(","steam_missing":false,"used_battleye":false,"waited_secs":180})"}}));

  // The reply's url is the launch text.
  JoinOutcome reply{true, {}, {}, out->launch_text};
  EXPECT_EQ(zora_veve::json::to_json(reply),
            R"({"launched":true,"missing":[],"linked":[],"url":")" + url + R"("})");
}

TEST(JoinLaunch, GameInstalledHereStillGoesThroughSteam) {
  fakes::TempDir dir;
  fakes::install_stand_in(dir.path(), "DayZ_x64.exe");
  fakes::install_stand_in(dir.path(), "DayZ_BE.exe");
  SteamPaths paths{dir.path(), dir.path(), dir.path(), dir.path()};
  Fixture f;
  ASSERT_FALSE(f.services->direct_start);  // DayZ runs under Proton on this platform
  // Even with both programs in the folder, the run link is used while direct_start is off.
  auto out = launch_join(f.app, paths, vanilla());
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(f.app.opener.opened().size(), 1u);
  EXPECT_TRUE(out->launch_text.starts_with("steam://run/221100//"));
}

TEST(JoinLaunch, PasswordReachesTheLaunchAndNoLogLine) {
  const std::string password = "Kx9-Pass_word";
  // Each road in turn: false opens the run link, true starts the program in the folder.
  for (bool direct : {false, true}) {
    fakes::TempDir dir;
    fakes::install_stand_in(dir.path(), "DayZ_x64.exe");
    SteamPaths paths{dir.path(), dir.path(), dir.path(), dir.path()};
    Fixture f;
    f.services->direct_start = direct;
    testing::LogCapture log;
    JoinLaunch j = vanilla();
    j.password = password;
    j.settings.nickname = "Bob";
    // The -password token in the custom args is reserved and dropped with a warning; -cpuCount=4
    // passes.
    j.settings.custom_args = "-password=" + password + " -cpuCount=4";
    j.linked = {"CF", "Trader"};
    ::setenv("CORVALE_STAND_IN_DIR", dir.path().c_str(), 1);
    auto out = launch_join(f.app, paths, j);
    ::unsetenv("CORVALE_STAND_IN_DIR");
    ASSERT_TRUE(out) << out.error().message;

    // Linked names become !corvale\@<name> entries joined by ';', and the settings arguments
    // follow -mod, so -name comes after it here.
    const std::vector<std::string> game_args = {
        "-connect=203.0.113.5", "-port=2302", "-password=" + password,
        "-mod=!corvale\\@CF;!corvale\\@Trader", "-name=Bob", "-cpuCount=4"};
    if (direct) {
      auto record = fakes::wait_for_record(dir.path(), "DayZ_x64.exe");
      ASSERT_TRUE(record);
      EXPECT_EQ(record->args, game_args);
      // On the direct road the launch text is the displayed command line of the started program.
      EXPECT_EQ(out->launch_text, display_command_line(dir.path() / "DayZ_x64.exe", game_args));
      EXPECT_TRUE(f.app.opener.opened().empty());
    } else {
      EXPECT_EQ(f.app.opener.opened(), std::vector<std::string>{out->launch_text});
      EXPECT_NE(out->launch_text.find("-password=" + password), std::string::npos);
    }
    f.table.add("steam", 0s);
    f.threads.run_all();  // the watcher gives up and tells the page, password included
    ASSERT_EQ(f.app.events().size(), 1u);
    // The launch-failed event carries the command text with the password, since it goes to the
    // page and not to the log.
    EXPECT_NE(f.app.events()[0].second.find(password), std::string::npos);

    auto lines = log.lines();
    EXPECT_TRUE(logged_anywhere(lines, "launching DayZ")) << direct;
    EXPECT_TRUE(logged_anywhere(lines, "ignoring custom argument reserved by the launcher"));
    EXPECT_TRUE(logged_anywhere(lines, "DayZ did not start within 180s"));
    // The logged launch is masked: written bare on the direct road, percent-encoded inside the run
    // link.
    EXPECT_TRUE(logged_anywhere(lines, direct ? "-password=<redacted>" : "-password=%3Credacted%3E"));
    for (const auto& l : lines) EXPECT_EQ(l.find(password), std::string::npos) << l;
    // The direct road's log line counts the mods, two linked here.
    if (direct) {
      EXPECT_TRUE(logged_anywhere(lines, "mods=2"));
    }
  }
}

TEST(JoinLaunch, DirectRoads) {
  struct Case {
    const char* name;
    std::vector<std::string> programs;  // stand-ins in the game folder
    bool steam_road;
    bool battleye;
  };
  // With direct_start on, a folder without DayZ_x64.exe falls back to the run link even when
  // DayZ_BE.exe is there. DayZ_x64.exe alone is started directly. With both programs present,
  // DayZ_BE.exe is started with fixed launcher arguments ahead of the game's.
  const Case cases[] = {
      {"no game program: Steam", {}, true, false},
      {"anti-cheat launcher alone: Steam", {"DayZ_BE.exe"}, true, false},
      {"game program", {"DayZ_x64.exe"}, false, false},
      {"anti-cheat launcher", {"DayZ_x64.exe", "DayZ_BE.exe"}, false, true},
  };
  for (const auto& c : cases) {
    fakes::TempDir dir;
    auto game_dir = dir.path() / "steamapps/common/DayZ";
    std::filesystem::create_directories(game_dir);
    for (const auto& p : c.programs) fakes::install_stand_in(game_dir, p);
    SteamPaths paths{dir.path(), dir.path(), game_dir, dir.path()};
    Fixture f;
    f.services->direct_start = true;
    testing::LogCapture log;
    JoinLaunch j = vanilla();
    j.settings.nickname = "Big Bob";  // one argument for a started program
    ::setenv("CORVALE_STAND_IN_DIR", dir.path().c_str(), 1);
    auto out = launch_join(f.app, paths, j);
    ::unsetenv("CORVALE_STAND_IN_DIR");
    if (c.steam_road) {
      // The nickname's blank would split on Steam's road: refused, nothing opened.
      ASSERT_FALSE(out) << c.name;
      EXPECT_NE(out.error().message.find("nickname"), std::string::npos);
      EXPECT_TRUE(f.app.opener.opened().empty());
      EXPECT_EQ(f.threads.size(), 0u);
      // A nickname without a blank passes the Steam road, which then logs the fallback.
      j.settings.nickname = "Bob";
      out = launch_join(f.app, paths, j);
      ASSERT_TRUE(out) << c.name;
      EXPECT_EQ(f.app.opener.opened().size(), 1u);
      EXPECT_TRUE(logged_anywhere(log.lines(), "DayZ executable not found, falling back to steam://run"));
      continue;
    }
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    EXPECT_EQ(out->battleye, c.battleye);
    std::vector<std::string> args = {"-connect=203.0.113.5", "-port=2302", "-name=Big Bob"};
    if (c.battleye) {
      // DayZ_BE.exe receives these five words ahead of the game arguments.
      args.insert(args.begin(), {"0", "1", "1", "-exe", "DayZ_x64.exe"});
      ASSERT_EQ(f.threads.size(), 2u);  // the output reader and the watcher
    } else {
      ASSERT_EQ(f.threads.size(), 1u);
    }
    auto name = c.battleye ? "DayZ_BE.exe" : "DayZ_x64.exe";
    f.threads.run_all();  // the reader ends when the stand-in exits; then the watcher
    auto record = fakes::wait_for_record(dir.path(), name);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->args, args) << c.name;
    // The program runs in the game folder.
    EXPECT_EQ(record->working_dir, game_dir) << c.name;
    EXPECT_EQ(out->launch_text, display_command_line(game_dir / name, args));
    EXPECT_TRUE(f.app.opener.opened().empty());
    ASSERT_EQ(f.app.events().size(), 1u);
    // The watcher's event records which program was started.
    EXPECT_NE(f.app.events()[0].second.find(c.battleye ? R"("used_battleye":true)"
                                                       : R"("used_battleye":false)"),
              std::string::npos);
  }
}

TEST(JoinLaunch, AntiCheatOutputIsLoggedAndTheLauncherNeverMeetsAClosedPipe) {
  fakes::TempDir dir;
  fakes::install_stand_in(dir.path(), "DayZ_x64.exe");
  fakes::install_stand_in(dir.path(), "DayZ_BE.exe");
  // The output has a CRLF line end, an empty line, surrounding blanks and a line that is not valid
  // UTF-8; only the two trimmed lines are expected in the log.
  auto output = dir.path() / "output";
  std::ofstream(output, std::ios::binary) << "BattlEye Launcher v1\r\n\n  Starting game  \n\xff\xfe\nafter\n";
  SteamPaths paths{dir.path(), dir.path(), dir.path(), dir.path()};
  Fixture f;
  f.services->direct_start = true;
  // The game appears 3 s into virtual time, so the watcher logs DayZ started and sends no
  // launch-failed event.
  f.table.add(std::string(kGameImage), 3s);
  testing::LogCapture log;
  ::setenv("CORVALE_STAND_IN_DIR", dir.path().c_str(), 1);
  ::setenv("CORVALE_STAND_IN_OUTPUT", output.c_str(), 1);
  ::setenv("CORVALE_STAND_IN_FLOOD", "1000000", 1);  // far more than a pipe holds
  auto out = launch_join(f.app, paths, vanilla());
  ::unsetenv("CORVALE_STAND_IN_FLOOD");
  ::unsetenv("CORVALE_STAND_IN_OUTPUT");
  ::unsetenv("CORVALE_STAND_IN_DIR");
  ASSERT_TRUE(out) << out.error().message;
  f.threads.run_all();
  // The launcher wrote everything and recorded itself: it was never cut off.
  ASSERT_TRUE(fakes::wait_for_record(dir.path(), "DayZ_BE.exe"));
  std::vector<std::string> logged;
  for (const auto& l : log.lines()) {
    auto at = l.find(" battleye: ");
    // The text after " battleye: " is kept; that marker is 11 characters long.
    if (at != std::string::npos) logged.push_back(l.substr(at + 11));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"BattlEye Launcher v1", "Starting game"}));
  EXPECT_TRUE(logged_anywhere(log.lines(), "DayZ started"));
  EXPECT_TRUE(f.app.events().empty());
}

TEST(JoinLaunch, FailuresStartNothing) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, JoinLaunch&, const std::filesystem::path&)> setup;
    std::string error;  // a part of the message
  };
  // Every row must fail before any watcher starts. Link names with ';', a path leaving the folder,
  // '..' or nothing are refused. So are blanks in a link name or password, and a quote in the
  // custom args, on the Steam road.
  const Case cases[] = {
      {"opener fails", [](Fixture& f, JoinLaunch&, auto&) { f.app.opener.fail_with("no Steam"); },
       "could not hand the launch URL to Steam: no Steam"},
      {"link name with a separator", [](Fixture&, JoinLaunch& j, auto&) { j.linked = {"CF", "a;b"}; },
       "The mod folder name \"a;b\" cannot be passed to DayZ safely."},
      {"link name leaving the folder", [](Fixture&, JoinLaunch& j, auto&) { j.linked = {"../../x"}; },
       "cannot be passed to DayZ safely"},
      {"link name of a parent", [](Fixture&, JoinLaunch& j, auto&) { j.linked = {".."}; },
       "cannot be passed to DayZ safely"},
      {"empty link name", [](Fixture&, JoinLaunch& j, auto&) { j.linked = {""}; },
       "cannot be passed to DayZ safely"},
      {"link name with a blank on the Steam road",
       [](Fixture&, JoinLaunch& j, auto&) { j.linked = {"Community Framework"}; },
       "The mod entry \"!corvale\\@Community Framework\""},
      {"password with a blank on the Steam road",
       [](Fixture&, JoinLaunch& j, auto&) { j.password = "two words"; }, "server password"},
      {"custom argument with a quote on the Steam road",
       [](Fixture&, JoinLaunch& j, auto&) { j.settings.custom_args = "-x=\"y"; },
       "custom launch arguments"},
      {"program that does not start",
       [](Fixture& f, JoinLaunch&, const std::filesystem::path& dir) {
         f.services->direct_start = true;
         // A file that is not a program, on the direct road.
         std::ofstream(dir / "DayZ_x64.exe") << "not a program";
       },
       "could not start "},
  };
  for (const auto& c : cases) {
    fakes::TempDir dir;
    SteamPaths paths{dir.path(), dir.path(), dir.path(), dir.path()};
    Fixture f;
    JoinLaunch j = vanilla();
    c.setup(f, j, dir.path());
    auto out = launch_join(f.app, paths, j);
    ASSERT_FALSE(out) << c.name;
    EXPECT_NE(out.error().message.find(c.error), std::string::npos) << c.name << ": " << out.error().message;
    // None of these failures asks for an API key.
    EXPECT_FALSE(out.error().needs_api_key);
    EXPECT_EQ(f.threads.size(), 0u) << c.name;
    // The opener row is left out of this check.
    if (std::string_view(c.name) != "opener fails") {
      EXPECT_TRUE(f.app.opener.opened().empty()) << c.name;
    }
    if (j.password) {
      // The error text never carries the password, even when the password caused the refusal.
      EXPECT_EQ(out.error().message.find(*j.password), std::string::npos);
    }
  }
  fakes::TempDir dir;
  // A file created without execute permission: the failure names the full path and the system's
  // reason.
  std::ofstream(dir.path() / "DayZ_x64.exe") << "x";
  Fixture f;
  f.services->direct_start = true;
  auto out = launch_join(f.app, SteamPaths{dir.path(), dir.path(), dir.path(), dir.path()}, vanilla());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message,
            "could not start " + (dir.path() / "DayZ_x64.exe").string() + ": Permission denied");
}

TEST(JoinLaunch, TwoJoinsWatchIndependently) {
  Fixture f;
  JoinLaunch second = vanilla();
  second.game_port = 2402;
  // No paths, so both joins take the Steam road, each with its own watcher.
  ASSERT_TRUE(launch_join(f.app, std::nullopt, vanilla()));
  ASSERT_TRUE(launch_join(f.app, std::nullopt, second));
  ASSERT_EQ(f.threads.size(), 2u);
  f.threads.run_all();
  auto events = f.app.events();
  ASSERT_EQ(events.size(), 2u);
  // Events come in launch order, each naming its own port.
  EXPECT_NE(events[0].second.find("-port=2302"), std::string::npos);
  EXPECT_NE(events[1].second.find("-port=2402"), std::string::npos);
}

TEST(JoinLaunch, MissingModsReply) {
  // A refused join has url null and lists its entries in the order given.
  JoinOutcome reply{false, {{1559212036, "CF (update available)"}, {0, "Trader (not on the Workshop)"}}, {}, std::nullopt};
  EXPECT_EQ(zora_veve::json::to_json(reply),
            R"j({"launched":false,"missing":[{"workshop_id":1559212036,"name":"CF (update available)"},)j"
            R"j({"workshop_id":0,"name":"Trader (not on the Workshop)"}],"linked":[],"url":null})j");
}

}  // namespace
}  // namespace corvale::commands
