// join_server through the dispatcher against the loopback game-server fleet, the fake
// Steamworks library as the process-wide client, the Steam Web API double and a temporary
// Steam library with real folders and links. The launch goes to the recording opener; its
// watchers are held, never run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "alerts_loop.hpp"
#include "commands/app_state.hpp"
#include "fake_app.hpp"
#include "fleet.hpp"
#include "launch.hpp"
#include "launch_fakes.hpp"
#include "mods/temp_tree.hpp"
#include "presence.hpp"
#include "dayz-core/roster/source.hpp"
#include "steam_fixture.hpp"
#include "steam_web_api.hpp"
#include "mods/steam.hpp"

namespace corvale::commands {
namespace {

namespace fake = corvale::fakes::a2s;
namespace fs = std::filesystem;
namespace sw = platform::steamworks;
using namespace std::chrono_literals;
using corvale::fakes::FakeSteamWebApi;
using testing::failed;
using testing::ok;
using testing::Outcome;

// The exact failure a join returns when it needs the installation and locate reports NoSteam;
// AddressAndInstallationErrors compares against it whole.
constexpr const char* kInstallationRequired =
    "Could not find your DayZ installation. Is DayZ installed through Steam?";

// Builds a fleet script with fixed info. Only a non-empty mod list gives the rules a payload, so
// server_with({}) answers rules that carry no mod list, and VanillaServer shows such a join needs
// no mods.
fake::ServerScript server_with(std::vector<fake::ModEntry> mods) {
  fake::ServerScript s;
  s.info.name = "Fake Chernarus";
  s.info.players = 12;
  s.info.max_players = 60;
  if (!mods.empty()) {
    fake::PayloadContent p;
    p.mods = std::move(mods);
    s.rules.payload = p;
  }
  return s;
}

// Each test gets fresh fakes. LaunchServices is wired to the scripted process table, the virtual
// clock and HeldThreads, so a launch's watcher is counted in threads but never runs, and the
// process table is all it would see.
class Join : public ::testing::Test {
 protected:
  // Registered in the constructor, before any test body, so launch services exist even in tests
  // that register AppState later or not at all.
  Join() {
    auto s = std::make_shared<LaunchServices>();
    s->processes = &table;
    s->clock = &clock;
    s->start_thread = threads.starter();
    app.records().manage(std::move(s));
  }
  // Every test starts with the fake Steamworks library as the client and no recorded mod update
  // times, so a time stored by an earlier test cannot make an item look current or outdated here.
  void SetUp() override {
    use_library(fakes::kFakeSteamApi);
    mods::detail::clear_update_times_for_tests();
  }
  void TearDown() override {
    // An empty connector, so later tests in the process keep no loader tied to this fixture's
    // steam_clock, which is destroyed with the fixture.
    steam::detail::reset_connector_for_tests({});
    mods::detail::clear_update_times_for_tests();
  }
  void use_library(const char* file) {
    // The loader captures only the file name and loads it through sw::load, paired with
    // steam_clock; passing a path that does not exist is how tests take the Steam client away.
    steam::detail::reset_connector_for_tests({[file] { return sw::load({{file}}); }, &steam_clock});
  }
  // With installed false, locate fails with NoSteam; that only matters once a join has mods to
  // check, since vanilla joins launch without it.
  void register_state(bool installed) {
    AppState::Options o;
    // The roster service address is on loopback, so no outside host is contacted.
    o.roster = zora_veve::roster::RosterSource{zora_veve::roster::RosterService("http://127.0.0.1:9")};
    o.locate = [this, installed]() -> zora_veve::Result<SteamPaths, LocateError> {
      if (installed) return paths;
      return zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam));
    };
    o.query_options = {300ms, 0};
    // File-details lookups go to the API double, which records each request for the assertions.
    o.workshop.base_url = api.base_url();
    app.records().manage(AppState::create(std::move(o)));
  }
  // more is pasted in front of the closing brace, so it must start with a comma: more =
  // ,"password":null gives {"queryAddr":"<addr>","gamePort":2302,"password":null}.
  Outcome join(const std::string& addr, std::string_view more = "") {
    return testing::call(app, "join_server",
                         R"({"queryAddr":")" + addr + R"(","gamePort":2302)" + std::string(more) + "}");
  }
  // An installed, current item named by its meta.cpp.
  fs::path item(std::uint64_t id, std::string_view name) {
    // The folder lies under the folder paths.workshop_dir names. The update time 1'700'000'000
    // equals the time_updated the tests give the API double for a current item, while 1700000500
    // makes item 20 outdated.
    auto rel = "Steam/steamapps/workshop/content/221100/" + std::to_string(id);
    auto dir = tree.dir(rel);
    tree.file(rel + "/meta.cpp", "name = \"" + std::string(name) + "\";");
    fake.set_item(id, mods::kItemInstalled, true, 100, 1'700'000'000);
    return dir;
  }
  // Where the join creates mod links; its absence shows that no link job ran.
  fs::path links() const { return paths.dayz_dir / "!corvale"; }

  fakes::FakeSteam fake;
  testing::FakeClock steam_clock{fake};
  fakes::LaunchApp app;
  fakes::VirtualClock clock;
  fakes::ScriptedProcessTable table{clock};
  fakes::HeldThreads threads;
  fake::Fleet fleet;
  FakeSteamWebApi api;
  testing::TempTree tree;
  // Built from tree, so tree must stay declared above it, since members are initialised in
  // declaration order (as table needs clock and steam_clock needs fake). The workshop folder is
  // the one item() fills.
  SteamPaths paths{tree.dir("Steam"), tree.dir("Steam"), tree.dir("Steam/steamapps/common/DayZ"),
                   tree.dir("Steam/steamapps/workshop/content/221100")};
};

TEST_F(Join, VanillaServer) {
  // No installation: a join to a server without a mod list must still launch.
  register_state(false);
  auto addr = fleet.add("127.0.0.1", 0, server_with({}));
  // A null password adds nothing and windowed adds -window as the last part of the run link; the
  // blanks between arguments appear as %20.
  EXPECT_EQ(join(addr, R"(,"password":null,"settings":{"windowed":true})"),
            ok(R"({"launched":true,"missing":[],"linked":[],)"
               R"("url":"steam://run/221100//-connect=127.0.0.1%20-port=2302%20-window"})"));
  EXPECT_EQ(app.opener.opened(),
            std::vector<std::string>{"steam://run/221100//-connect=127.0.0.1%20-port=2302%20-window"});
  EXPECT_EQ(threads.size(), 1u);  // the launch watcher
  // No mods, so no link folder is created.
  EXPECT_FALSE(fs::exists(links()));
}

TEST_F(Join, AServerWithoutAModListIsJoinedWithoutMods) {
  // Neither the rules nor the roster service's list arrive: no installation is needed.
  register_state(false);
  auto s = server_with({{1, 8, 5, "CF"}});
  // The rules never answer, so the mod list stays unknown and CF is not required, even though the
  // script lists it.
  s.on_rules.silent = true;
  auto addr = fleet.add("127.0.0.1", 0, s);
  EXPECT_EQ(join(addr), ok(R"({"launched":true,"missing":[],"linked":[],)"
                           R"("url":"steam://run/221100//-connect=127.0.0.1%20-port=2302"})"));
}

TEST_F(Join, ModdedServerWithEveryModReady) {
  register_state(true);
  auto cf = item(1559212036, "Community Framework");
  // Its meta.cpp name holds a separator and a path. The expected link name shows the separator and
  // blank become one underscore and the slash is dropped, so nothing can split the -mod argument.
  auto trader = item(1564026768, "Trader; -mod=../x");
  tree.dir("Steam/steamapps/common/DayZ/@Local");  // a mod without a Workshop id, present
  // A link left in the game folder; the join is expected to remove it while keeping the real
  // @Local folder.
  tree.link("Steam/steamapps/common/DayZ/@Old", cf);  // a link left by an older version
  // The same time that item() records, so CF counts as current; Trader gets no details and still
  // counts as ready.
  api.set_file_details(1559212036, R"({"publishedfileid":"1559212036","result":1,"time_updated":1700000000})");
  auto addr = fleet.add("127.0.0.1", 0,
                        server_with({{1, 8, 1559212036, "CF"}, {2, 8, 0, "Local"},
                                     {3, 8, 1564026768, "Trader"}}));
  auto out = join(addr, R"(,"password":"","settings":null)");
  const std::string url =
      "steam://run/221100//-connect=127.0.0.1%20-port=2302%20"
      "-mod=%21corvale%5C%40Community_Framework%3B%21corvale%5C%40Trader_-mod=..x";
  EXPECT_EQ(out, ok(R"({"launched":true,"missing":[],"linked":["Community_Framework","Trader_-mod=..x"],"url":)" +
                    testing::quoted(url) + "}"));
  EXPECT_EQ(app.opener.opened(), std::vector<std::string>{url});
  EXPECT_EQ(fs::read_symlink(links() / "@Community_Framework"), cf);
  EXPECT_EQ(fs::read_symlink(links() / "@Trader_-mod=..x"), trader);
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths.dayz_dir / "@Old")));
  EXPECT_TRUE(fs::is_directory(paths.dayz_dir / "@Local"));
  // Only the ready mods were asked about.
  ASSERT_EQ(api.file_details_requests().size(), 1u);
  // One request in the server's order, holding both installed Workshop ids; the id-0 mod is never
  // sent.
  EXPECT_EQ(api.file_details_requests()[0], (std::vector<std::string>{"1559212036", "1564026768"}));
}

TEST_F(Join, OnlyModsWithoutAWorkshopIdStillRunTheLinkJob) {
  register_state(true);
  tree.dir("Steam/steamapps/common/DayZ/@Local");
  // Only a mod with id 0: the links folder is still made, but there is nothing to ask the API
  // about.
  auto addr = fleet.add("127.0.0.1", 0, server_with({{2, 8, 0, "Local"}}));
  EXPECT_EQ(join(addr), ok(R"({"launched":true,"missing":[],"linked":[],)"
                           R"("url":"steam://run/221100//-connect=127.0.0.1%20-port=2302"})"));
  EXPECT_TRUE(fs::is_directory(links()));
  EXPECT_TRUE(api.file_details_requests().empty());
}

TEST_F(Join, MissingOutdatedAndUnavailableModsStopTheJoin) {
  register_state(true);
  item(10, "Ready");
  item(20, "Old By Time");
  item(30, "Old By Flag");
  // Item 30 is recorded again with the needs-update flag, which marks it outdated with no API time
  // at all.
  fake.set_item(30, mods::kItemInstalled | mods::kItemNeedsUpdate, true, 100, 1'700'000'000);
  // A later time than item 20's recorded 1'700'000'000, so it counts as outdated.
  api.set_file_details(20, R"({"publishedfileid":"20","result":1,"time_updated":1700000500})");
  // In the server's order: unavailable, outdated, missing, ready, outdated, missing.
  auto addr = fleet.add("127.0.0.1", 0,
                        server_with({{1, 8, 0, "Trader"}, {2, 8, 20, "x"}, {3, 8, 40, "Gone"},
                                     {4, 8, 10, "y"}, {5, 8, 30, "z"}, {6, 8, 50, ""}}));
  // The reply is grouped, not in server order. First the missing 40 and 50 (50 has no name, so its
  // id is used), then the outdated 20 and 30 with names from meta.cpp, then the id-0 mod absent
  // from the game folder. Nothing is opened, watched or linked.
  EXPECT_EQ(join(addr, R"(,"password":"secret")"),
            ok(R"j({"launched":false,"missing":[{"workshop_id":40,"name":"Gone"},)j"
               R"j({"workshop_id":50,"name":"50"},)j"
               R"j({"workshop_id":20,"name":"Old_By_Time (update available)"},)j"
               R"j({"workshop_id":30,"name":"Old_By_Flag (update available)"},)j"
               R"j({"workshop_id":0,"name":"Trader (not on the Workshop)"}],"linked":[],"url":null})j"));
  EXPECT_TRUE(app.opener.opened().empty());
  EXPECT_EQ(threads.size(), 0u);
  EXPECT_FALSE(fs::exists(links()));
}

TEST_F(Join, AddressAndInstallationErrors) {
  register_state(false);
  // A missing port, a host name, a bracketed address without port, a leading blank and a port
  // above 65535 are each refused with the same message.
  for (const char* text : {"1.2.3.4", "localhost:2302", "[::1]", " 127.0.0.1:2302", "1.2.3.4:99999"}) {
    EXPECT_EQ(join(text), failed("'" + std::string(text) + "' is not a valid ip:port address")) << text;
  }
  auto addr = fleet.add("127.0.0.1", 0, server_with({{1, 8, 5, "CF"}}));
  // The server has a mod list and no installation is found.
  EXPECT_EQ(join(addr), failed(kInstallationRequired));
  // A settings value of the wrong type fails in argument parsing; only the start of the message is
  // fixed.
  auto settings = join(addr, R"(,"settings":"x")");
  EXPECT_FALSE(settings.ok);
  EXPECT_EQ(settings.json.rfind(R"("invalid args `settings` for command `join_server`: )", 0), 0u)
      << settings;
  EXPECT_TRUE(app.opener.opened().empty());
}

TEST_F(Join, AnUnreadableWorkshopFolderFailsAModdedJoin) {
  register_state(true);
  // The workshop folder is replaced by a plain file, so reading it fails with the system's Not a
  // directory text.
  fs::remove_all(paths.workshop_dir);
  tree.file("Steam/steamapps/workshop/content/221100", "not a folder");
  auto addr = fleet.add("127.0.0.1", 0, server_with({{1, 8, 5, "CF"}}));
  EXPECT_EQ(join(addr), failed("could not read the Workshop folder: Not a directory"));
}

TEST_F(Join, WithoutSteamTheFolderAloneDecides) {
  // No Steam client: nothing is known to be outdated, and the mods present are linked.
  use_library("/nonexistent/libsteam_api.so");
  register_state(true);
  testing::LogCapture log;
  item(10, "Ten");
  // Item 10 is on disk and counts as ready without any update check; 11 is not on disk, so the
  // join stops before launching.
  auto addr = fleet.add("127.0.0.1", 0, server_with({{1, 8, 10, "Ten"}, {2, 8, 11, "Eleven"}}));
  EXPECT_EQ(join(addr), ok(R"({"launched":false,"missing":[{"workshop_id":11,"name":"Eleven"}],)"
                           R"("linked":[],"url":null})"));
  // A server needing only the present mod launches and links it.
  auto single = fleet.add("127.0.0.1", 0, server_with({{1, 8, 10, "Ten"}}));
  auto out = join(single);
  EXPECT_TRUE(out.ok) << out;
  EXPECT_NE(out.json.find(R"("linked":["Ten"])"), std::string::npos) << out;
  bool logged = false;
  for (const auto& line : log.lines()) {
    // The failed update check is only logged, not returned as an error.
    logged |= line.find("could not check for mod updates: could not talk to Steam") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(Join, PasswordReachesTheLaunchAndNoLogLine) {
  register_state(true);
  testing::LogCapture log;
  item(10, "Ten");
  auto addr = fleet.add("127.0.0.1", 0, server_with({{1, 8, 10, "Ten"}}));
  // The password goes into the run link and the reply's url; every captured line is then checked
  // for it.
  auto out = join(addr, R"(,"password":"hunter2","settings":{"nickname":"Bob"})");
  ASSERT_TRUE(out.ok) << out;
  ASSERT_EQ(app.opener.opened().size(), 1u);
  EXPECT_NE(app.opener.opened()[0].find("-password=hunter2"), std::string::npos);
  EXPECT_NE(out.json.find("-password=hunter2"), std::string::npos);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(Join, AStartedGameShowsThePlayingPresence) {
  presence::PresenceOptions o;
  o.application_id = "1234567890123456789";
  o.connect = [] { return std::unique_ptr<platform::IpcStream>(); };  // Discord not running
  // Held so the presence's exit watcher is counted, not run.
  fakes::HeldThreads exit_watchers;
  o.spawn = exit_watchers.starter();
  auto& shown = app.records().manage(std::make_shared<presence::Presence>(std::move(o)));
  register_state(false);
  auto addr = fleet.add("127.0.0.1", 0, server_with({}));
  EXPECT_TRUE(join(addr).ok);
  // A successful launch turns the presence to in game once; generation counts these changes.
  EXPECT_TRUE(shown.in_game());
  EXPECT_EQ(shown.generation(), 1u);
  EXPECT_EQ(exit_watchers.size(), 1u);

  // A server that does not answer its info query: no presence, the join still succeeds.
  auto s = server_with({});
  s.on_info.silent = true;
  auto silent = fleet.add("127.0.0.1", 0, s);
  // The join still launches, but without info the presence is not updated, so generation stays 1.
  EXPECT_TRUE(join(silent).ok);
  EXPECT_EQ(shown.generation(), 1u);
}

// The alerts task reads the game's state and the friends from what the launch and the Steam
// client see.
TEST_F(Join, AlertsSeeTheGameAndTheSteamFriends) {
  register_state(false);
  // deps reads the fixture's process table and the fake Steam client at each call, not a snapshot
  // taken here.
  auto deps = alerts::app_alerts_deps(app);
  EXPECT_FALSE(deps.game_running());
  // Only an entry named kGameImage makes the game count as running.
  table.add(std::string(kGameImage), 0s);
  EXPECT_TRUE(deps.game_running());

  // Of these two friends, only the one whose game id is 221100, the id in the run links, is
  // expected back. Its query address is formed from the address field and the query port 27016,
  // and its game port is 2302.
  fake.add_friend({76561198000000002u, "Zed", true, 221100, 0x7F000001, 2302, 27016});
  fake.add_friend({3, "Other", true, 440, 0x7F000001, 1, 2});
  auto friends = deps.friends();
  ASSERT_TRUE(friends);
  ASSERT_EQ(friends->size(), 1u);
  EXPECT_EQ((*friends)[0].name, "Zed");
  EXPECT_EQ((*friends)[0].query_addr, std::optional<std::string>("127.0.0.1:27016"));
  EXPECT_EQ((*friends)[0].game_port, 2302);
  EXPECT_EQ((*friends)[0].steam_id, 76561198000000002u);

  // With no Steam client the answer is nullopt, which tells an unknown list apart from an empty
  // one.
  use_library("/nonexistent/libsteam_api.so");
  EXPECT_EQ(deps.friends(), std::nullopt);
}

}  // namespace
}  // namespace corvale::commands
