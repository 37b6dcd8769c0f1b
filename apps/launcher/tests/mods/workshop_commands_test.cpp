// The installed-mod list, the update check, installs and unsubscriptions through the
// dispatcher: the fake Steamworks library as the process-wide client, real folders and
// symbolic links in a temporary Steam library, and the Steam Web API double.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "commands/app_state.hpp"
#include "fake_app.hpp"
#include "mods/temp_tree.hpp"
#include "steam_fixture.hpp"
#include "steam_web_api.hpp"
#include "mods/steam.hpp"

namespace corvale::commands {
namespace {

namespace fs = std::filesystem;
namespace sw = platform::steamworks;
using corvale::fakes::FakeSteamWebApi;
using testing::failed;
using testing::ok;
using testing::Outcome;

// The exact reply expected when the connector cannot load the Steamworks library.
constexpr const char* kNoSteam = "could not talk to Steam: Steam is not running. Is Steam running?";
constexpr const char* kInstallationRequired =
    "Could not find your DayZ installation. Is DayZ installed through Steam?";

// SetUp and TearDown both clear the cached update times, so times fetched in one test never show
// up in another; TearDown also drops the connector that use_library installed.
class WorkshopCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    use_library(fakes::kFakeSteamApi);
    mods::detail::clear_update_times_for_tests();
  }
  void TearDown() override {
    steam::detail::reset_connector_for_tests({});
    mods::detail::clear_update_times_for_tests();
  }

  // Replaces the connector with one that loads the given library file and uses the fixture's
  // clock; a path that does not exist makes Steam calls fail with kNoSteam, as WithoutSteam shows.
  void use_library(const char* file) {
    steam::detail::reset_connector_for_tests({[file] { return sw::load({{file}}); }, &clock});
  }
  // With installed false, locate fails with the NoSteam kind, which the commands answer with
  // kInstallationRequired; the default Workshop URL is the same one CheckForUpdatesFailures uses
  // to get "could not reach Steam".
  void register_state(bool installed, std::string web_api = "http://127.0.0.1:9") {
    AppState::Options o;
    o.locate = [this, installed]() -> zora_veve::Result<SteamPaths, LocateError> {
      if (installed) return paths;
      return zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam));
    };
    o.workshop.base_url = std::move(web_api);
    app.records().manage(AppState::create(std::move(o)));
  }
  Outcome call(std::string_view name, std::string_view args) { return testing::call(app, name, args); }
  // With a mod_name, a mod.cpp holding a name line is written into the item folder and the list
  // shows that name; without one, the list shows the id as text (the "20" and "30" in
  // ListJoinsSteamTheFolderAndTheLinks).
  fs::path item(std::uint64_t id, std::string_view mod_name = {}) {
    auto dir = tree.dir("Steam/steamapps/workshop/content/221100/" + std::to_string(id));
    if (!mod_name.empty()) {
      tree.file("Steam/steamapps/workshop/content/221100/" + std::to_string(id) + "/mod.cpp",
                "name = \"" + std::string(mod_name) + "\";");
    }
    return dir;
  }

  // Members are built in declaration order, so fake exists before the clock made from it, and tree
  // exists before paths, whose folders it creates.
  fakes::FakeSteam fake;
  testing::FakeClock clock{fake};
  testing::FakeApp app;
  testing::TempTree tree;
  // Both of the first two paths are the Steam folder; the game folder and the Workshop content
  // folder are created here before any test body runs.
  SteamPaths paths{tree.dir("Steam"), tree.dir("Steam"), tree.dir("Steam/steamapps/common/DayZ"),
                   tree.dir("Steam/steamapps/workshop/content/221100")};
};

TEST_F(WorkshopCommands, WithoutAnInstallation) {
  register_state(false);
  // Listing and the update check both need the installation and fail the same way.
  for (const char* name : {"list_mods", "check_mod_updates"}) {
    EXPECT_EQ(call(name, "{}"), failed(kInstallationRequired)) << name;
  }
  // An empty id list still fails, so the installation check comes before the id list is looked at.
  EXPECT_EQ(call("unsubscribe_mods", R"({"ids":[]})"), failed(kInstallationRequired));
  EXPECT_EQ(call("unsubscribe_mods", R"({"ids":[1]})"), failed(kInstallationRequired));
  // An install does not look at the installation.
  fake.set_item(1, mods::kItemInstalled, true, 5, 100);
  // Item 1 is already marked installed, so the install only reports it back, and no remove events
  // are sent.
  EXPECT_EQ(call("install_mods", R"({"workshopIds":[1]})"), ok("[1]"));
  EXPECT_EQ(app.payloads(mods::kRemoveProgressEvent), std::vector<std::string>{});
}

TEST_F(WorkshopCommands, WithoutSteam) {
  // Loading fails for any Steam call, yet the installation is found, so the error seen here is
  // kNoSteam and not kInstallationRequired.
  use_library("/nonexistent/libsteam_api.so");
  register_state(true);
  EXPECT_EQ(call("list_mods", "{}"), failed(kNoSteam));
  EXPECT_EQ(call("install_mods", R"({"workshopIds":[1]})"), failed(kNoSteam));
  EXPECT_EQ(call("unsubscribe_mods", R"({"ids":[1]})"), failed(kNoSteam));
  // No ids: nothing to ask Steam.
  EXPECT_EQ(call("install_mods", R"({"workshopIds":[]})"), ok("[]"));
  EXPECT_EQ(call("unsubscribe_mods", R"({"ids":[]})"), ok("[]"));
  // The events are read under app.mu, the lock held while they are recorded.
  std::lock_guard lock(app.mu);
  EXPECT_TRUE(app.events.empty());
}

// The list joins three sources: subscriptions from Steam (10, 20), item folders on disk (30, not
// subscribed) and links in the !corvale folder. Item 10 takes its name from mod.cpp and its link
// name from @Ten; @Gone points at a path that does not exist, so it is reported under
// dangling_links. total_bytes is 2000 + 0 + 0 = 2000.
TEST_F(WorkshopCommands, ListJoinsSteamTheFolderAndTheLinks) {
  register_state(true);
  auto ten = item(10, "Ten Mod");
  item(30);  // a folder of an item no longer subscribed, no install info
  tree.link("Steam/steamapps/common/DayZ/!corvale/@Ten", ten);
  tree.link("Steam/steamapps/common/DayZ/!corvale/@Gone", tree / "nowhere");
  fake.set_subscriptions({10, 20});
  // The 2000 and 1'700'000'000 come back in the reply as size_bytes and updated_at.
  fake.set_item(10, mods::kItemInstalled, true, 2000, 1'700'000'000);
  fake.set_item(20, 0, false);  // subscribed, never downloaded
  EXPECT_EQ(call("list_mods", "{}"),
            ok(R"({"mods":[)"
               R"({"workshop_id":10,"name":"Ten Mod","size_bytes":2000,"installed":true,)"
               R"("subscribed":true,"needs_update":false,"link_name":"@Ten","updated_at":1700000000},)"
               R"({"workshop_id":20,"name":"20","size_bytes":0,"installed":false,"subscribed":true,)"
               R"("needs_update":false,"link_name":null,"updated_at":null},)"
               R"({"workshop_id":30,"name":"30","size_bytes":0,"installed":false,"subscribed":false,)"
               R"("needs_update":false,"link_name":null,"updated_at":null}],)"
               R"("dangling_links":["@Gone"],"total_bytes":2000})"));
}

// Both items have the local time 1700000000. The Workshop reports 1700000100 for item 10 (newer,
// so needs_update is true) and 1700000000 for item 11 (equal, so false). Before the check, nothing
// is cached and no item needs an update.
TEST_F(WorkshopCommands, CheckForUpdatesAsksTheWorkshopFirst) {
  FakeSteamWebApi api;
  register_state(true, api.base_url());
  item(10, "Ten");
  item(11, "Eleven");
  fake.set_subscriptions({10, 11});
  fake.set_item(10, mods::kItemInstalled, true, 20, 1'700'000'000);
  fake.set_item(11, mods::kItemInstalled, true, 10, 1'700'000'000);
  api.set_file_details(10, R"({"publishedfileid":"10","result":1,"time_updated":1700000100})");
  api.set_file_details(11, R"({"publishedfileid":"11","result":1,"time_updated":1700000000})");

  auto before = call("list_mods", "{}");
  ASSERT_TRUE(before.ok) << before;
  EXPECT_EQ(before.json.find(R"("needs_update":true)"), std::string::npos);
  auto after = call("check_mod_updates", "{}");
  ASSERT_TRUE(after.ok) << after;
  EXPECT_NE(after.json.find(R"("workshop_id":10,"name":"Ten","size_bytes":20,"installed":true,)"
                            R"("subscribed":true,"needs_update":true)"),
            std::string::npos)
      << after.json;
  EXPECT_NE(after.json.find(R"("workshop_id":11,"name":"Eleven","size_bytes":10,"installed":true,)"
                            R"("subscribed":true,"needs_update":false)"),
            std::string::npos)
      << after.json;
  // A single request carries both ids, in the order of the subscriptions.
  ASSERT_EQ(api.file_details_requests().size(), 1u);
  EXPECT_EQ(api.file_details_requests()[0], (std::vector<std::string>{"10", "11"}));
  // The fresh times stay: the plain list shows them too.
  EXPECT_EQ(call("list_mods", "{}"), after);
}

// With only subscription 20 and no item folder, there is nothing to ask the Workshop about, so the
// check answers exactly as the list does.
TEST_F(WorkshopCommands, CheckForUpdatesFailures) {
  // No local items: no request, the same reply as the list.
  FakeSteamWebApi api;
  register_state(true, api.base_url());
  fake.set_subscriptions({20});
  EXPECT_EQ(call("check_mod_updates", "{}"), call("list_mods", "{}"));
  EXPECT_TRUE(api.file_details_requests().empty());

  // The Workshop cannot be reached: the check fails, the list still answers.
  testing::FakeApp other;
  AppState::Options o;
  o.locate = [this]() -> zora_veve::Result<SteamPaths, LocateError> { return paths; };
  o.workshop.base_url = "http://127.0.0.1:9";
  other.records().manage(AppState::create(std::move(o)));
  item(10, "Ten");
  auto down = testing::call(other, "check_mod_updates", "{}");
  EXPECT_FALSE(down.ok);
  EXPECT_NE(down.json.find(R"({"message":"could not reach Steam: )"), std::string::npos) << down;
  EXPECT_TRUE(testing::call(other, "list_mods", "{}").ok);

  // A Workshop folder that cannot be read.
  fs::remove_all(paths.workshop_dir);
  tree.file("Steam/steamapps/workshop/content/221100", "not a folder");
  EXPECT_EQ(call("check_mod_updates", "{}"),
            failed("could not read the Workshop folder: Not a directory"));
  EXPECT_EQ(call("list_mods", "{}"),
            failed("could not talk to Steam: could not read " + paths.workshop_dir.string() +
                   ": Not a directory. Is Steam running?"));
}

// Builds the JSON payload expected for one install progress event: the item's index i of n, its
// id, the bytes got of total, and whether it is done.
std::string install_event(uint64_t i, uint64_t n, uint64_t id, uint64_t got, uint64_t total,
                          bool done) {
  return zora_veve::json::to_json(mods::InstallProgress{i, n, id, got, total, done});
}

// Item 1 is installed already and gives only a done event with 0 of 0. Item 5 reports 0, 400 and
// 800 of 1000 bytes before its own done event, again with 0 of 0. The reply lists the ids in the
// order asked.
TEST_F(WorkshopCommands, InstallReportsProgressInOrder) {
  register_state(false);
  fake.set_item(1, mods::kItemInstalled, true, 5, 100);
  fake.script_subscribe(5, {1, 800});
  fake.script_download(5, {true, 1000, 400, 400, -1, 1'700'000'000});
  EXPECT_EQ(call("install_mods", R"({"workshopIds":[1,5]})"), ok("[1,5]"));
  EXPECT_EQ(app.payloads(mods::kInstallProgressEvent),
            (std::vector<std::string>{
                install_event(0, 2, 1, 0, 0, true), install_event(1, 2, 5, 0, 1000, false),
                install_event(1, 2, 5, 400, 1000, false), install_event(1, 2, 5, 800, 1000, false),
                install_event(1, 2, 5, 0, 0, true)}));
  EXPECT_TRUE(fake.subscribed(5));

  // Subscribing to 7 is refused, and the whole call fails with Steam's reason; the SubscribeItem
  // count stays at 2, so item 8 is never tried after the failure.
  fake.script_subscribe(7, {15});
  EXPECT_EQ(call("install_mods", R"({"workshopIds":[7,8]})"),
            failed("Steam refused to subscribe to mod 7: access denied"));
  EXPECT_EQ(fake.calls("SubscribeItem"), 2);
}

// Unsubscribing removes the links for each item, both in the !corvale folder and a link directly
// in the game folder. It keeps a real folder there (@Mine) and the item folders themselves. Item
// 30's refusal leaves it out of the reply [10,20].
TEST_F(WorkshopCommands, UnsubscribeRemovesTheLinksOnly) {
  register_state(true);
  auto ten = item(10, "Ten");
  auto link = tree.link("Steam/steamapps/common/DayZ/!corvale/@Ten", ten);
  auto legacy = tree.link("Steam/steamapps/common/DayZ/@Twenty", item(20));
  auto own = tree.dir("Steam/steamapps/common/DayZ/!corvale/@Mine");
  fake.set_subscriptions({10, 20, 30});
  fake.script_unsubscribe(30, {15});
  EXPECT_EQ(call("unsubscribe_mods", R"({"ids":[10,20,30]})"), ok("[10,20]"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(legacy)));
  EXPECT_TRUE(fs::is_directory(ten));  // the item folder itself stays for Steam to remove
  EXPECT_TRUE(fs::is_directory(own));
  EXPECT_FALSE(fake.subscribed(10));
  EXPECT_FALSE(fake.subscribed(20));
  // The total count in each remove event is 3, the number of ids asked; item 30 still gets a start
  // event and a done event even though its unsubscription failed.
  auto remove_event = [](uint64_t i, uint64_t id, bool done) {
    return zora_veve::json::to_json(mods::RemoveProgress{i, 3, id, done});
  };
  EXPECT_EQ(app.payloads(mods::kRemoveProgressEvent),
            (std::vector<std::string>{remove_event(0, 10, false), remove_event(0, 10, true),
                                      remove_event(1, 20, false), remove_event(1, 20, true),
                                      remove_event(2, 30, false), remove_event(2, 30, true)}));
}

}  // namespace
}  // namespace corvale::commands
