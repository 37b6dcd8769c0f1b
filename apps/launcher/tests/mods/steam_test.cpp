/*
 * Tests for the Steam-backed mod jobs: the installed-mod list, outdated ids, install and
 * unsubscribe. Each job receives a steam::Connector: either the fixture's connector(), backed by a
 * scripted Steam and a virtual clock, or one whose loader points at a library path that does not
 * exist, which stands for Steam not running. Disk answers the WorkshopDisk callbacks from
 * in-memory maps, and FakeApp records the progress events, which are compared as JSON built by
 * install_event and remove_event. The cached Workshop update times are process-wide, so the
 * fixture clears them around every test. Wait limits are checked against the virtual clock, so no
 * test really sleeps.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "steam_fixture.hpp"
#include "mods/steam.hpp"

namespace corvale::mods {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;
using testing::LogCapture;
using Fake = fakes::FakeSteam;

// The state bit the scripted Steam reports for a subscribed item, combined with kItemInstalled and
// kItemNeedsUpdate in set_item.
constexpr uint32_t kSubscribedFlag = 1;

// The disk side as the scan and the link index would report it.
struct Disk {
  // What scan returns, keyed by workshop id.
  std::map<uint64_t, WorkshopDisk::Item> items;
  // When set, scan fails with this text instead of returning items.
  std::optional<std::string> scan_error;
  // Link per workshop id, returned as is by index_links.
  std::map<uint64_t, WorkshopDisk::Link> links;
  std::vector<std::string> dangling;
  std::map<std::string, std::string> remove_errors;  // link name -> error text
  // Names of links that remove_link removed, in call order.
  std::vector<std::string> removed;

  // The callbacks capture this, so the Disk must outlive the port, and fields changed after port()
  // are still seen. Every callback ignores its path argument. remove_link fails for names listed
  // in remove_errors and records the others.
  WorkshopDisk port() {
    WorkshopDisk d;
    d.scan = [this](const std::filesystem::path&)
        -> zora_veve::Result<std::map<uint64_t, WorkshopDisk::Item>, std::string> {
      if (scan_error) return zora_veve::fail(*scan_error);
      return items;
    };
    d.index_links = [this](const std::filesystem::path&) { return links; };
    d.dangling_links = [this](const std::filesystem::path&) { return dangling; };
    d.remove_link = [this](const WorkshopDisk::Link& l) -> zora_veve::Result<void, std::string> {
      if (auto it = remove_errors.find(l.name); it != remove_errors.end()) {
        return zora_veve::fail(it->second);
      }
      removed.push_back(l.name);
      return {};
    };
    return d;
  }
};

class WorkshopTest : public testing::SteamTest {
 protected:
  // The update-time cache is shared by the whole process, so it is cleared before and after each
  // test to keep cases from leaking into one another.
  void SetUp() override { detail::clear_update_times_for_tests(); }
  void TearDown() override { detail::clear_update_times_for_tests(); }

  FakeApp app;
  Disk disk;
  // These paths are only passed along and compared as text; Disk never touches them.
  std::filesystem::path workshop = "/games/steamapps/workshop/content/221100";
  std::filesystem::path dayz = "/games/steamapps/common/DayZ";
};

// The payload a job emits under kInstallProgressEvent for position i of n, with got of total
// bytes.
std::string install_event(uint64_t i, uint64_t n, uint64_t id, uint64_t got, uint64_t total,
                          bool done) {
  return zora_veve::json::to_json(InstallProgress{i, n, id, got, total, done});
}

std::string remove_event(uint64_t i, uint64_t n, uint64_t id, bool done) {
  return zora_veve::json::to_json(RemoveProgress{i, n, id, done});
}

// ---- Errors and event payloads -------------------------------------------------------------

TEST(ManageErrors, Texts) {
  // Only the Steam error appends the "Is Steam running?" hint; the others name the mod id, printed
  // in full up to UINT64_MAX.
  struct Case {
    ManageError e;
    std::string text;
  } cases[] = {
      {ManageError::steam("Steam is not running"),
       "could not talk to Steam: Steam is not running. Is Steam running?"},
      {ManageError::subscribe_refused(42, "access denied"),
       "Steam refused to subscribe to mod 42: access denied"},
      {ManageError::subscribe_refused(18446744073709551615u, "Steam did not respond"),
       "Steam refused to subscribe to mod 18446744073709551615: Steam did not respond"},
      {ManageError::download_refused(7), "Steam would not start downloading mod 7"},
      {ManageError::stalled(9), "mod 9 stopped making progress"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text);
}

// Keys appear in field order, and a 64-bit id is written as an exact integer.
TEST(ManageEvents, PayloadKeysInOrder) {
  EXPECT_EQ(install_event(1, 3, 18446744073709551615u, 5, 10, false),
            R"({"index":1,"total":3,"workshop_id":18446744073709551615,"bytes_downloaded":5,"bytes_total":10,"done":false})");
  EXPECT_EQ(remove_event(0, 2, 42, true), R"({"index":0,"total":2,"workshop_id":42,"done":true})");
}

TEST(ManageOutcome, CallResultToOutcome) {
  // Writes the result code into the first four bytes of a 12-byte buffer in host byte order.
  auto code = [](int32_t c) {
    std::vector<uint8_t> b(12, 0);
    std::memcpy(b.data(), &c, 4);
    return b;
  };
  // Code 1 means no failure unless the I/O-failure flag is set. Code 15 reads as "access denied",
  // other codes are named by number, and a two-byte buffer is too short to read.
  EXPECT_EQ(subscribe_outcome(code(1), false), std::nullopt);
  EXPECT_EQ(subscribe_outcome(code(1), true), "IO failure");
  EXPECT_EQ(subscribe_outcome(code(15), false), "access denied");
  EXPECT_EQ(subscribe_outcome(code(4), false), "Steam answered with the unknown result code 4");
  EXPECT_EQ(subscribe_outcome(std::vector<uint8_t>{1, 0}, false), "Steam's answer could not be read");
}

// ---- The installed-mod list ----------------------------------------------------------------

TEST_F(WorkshopTest, ListWithoutSteamFailsBeforeReadingTheDisk) {
  // The scan is replaced so the test can see whether it ran; a failed Steam connection must stop
  // the job first.
  bool scanned = false;
  auto port = disk.port();
  port.scan = [&](const std::filesystem::path&)
      -> zora_veve::Result<std::map<uint64_t, WorkshopDisk::Item>, std::string> {
    scanned = true;
    return std::map<uint64_t, WorkshopDisk::Item>{};
  };
  steam::Connector none({[] { return platform::steamworks::load({{"/nonexistent/x.so"}}); }, &clock});
  auto r = list_mods_job(workshop, dayz, port, none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "could not talk to Steam: Steam is not running. Is Steam running?");
  EXPECT_FALSE(scanned);
}

// A failed scan is reported inside the Steam error, together with the folder path.
TEST_F(WorkshopTest, ListFailsWhenTheWorkshopFolderCannotBeRead) {
  disk.scan_error = "Permission denied";
  auto r = list_mods_job(workshop, dayz, disk.port(), connector());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "could not talk to Steam: could not read /games/steamapps/workshop/content/221100: "
            "Permission denied. Is Steam running?");
}

TEST_F(WorkshopTest, ListRowsFlagsAndOrder) {
  // Folders: 10 named by mod.cpp and meta.cpp, 20 only by meta.cpp, 30 by neither, 40 not
  // subscribed any more. Subscriptions: 10, 20, 50 (no folder, nothing installed).
  disk.items[10] = {"Meta Ten", "Mod Ten"};
  disk.items[20] = {"beta", std::nullopt};
  disk.items[30] = {};
  disk.items[40] = {std::nullopt, "Alpha"};
  disk.links[10] = {"@Mod Ten", dayz / "!corvale" / "@Mod Ten"};
  disk.links[50] = {"@Fifty", dayz / "!corvale" / "@Fifty"};
  disk.links[99] = {"@Stray", dayz / "!corvale" / "@Stray"};  // in neither: no row
  disk.dangling = {"@Gone"};
  fake.set_subscriptions({10, 20, 50});
  fake.set_item(10, kSubscribedFlag | kItemInstalled, true, 2000, 1'700'000'000);
  fake.set_item(20, kSubscribedFlag | kItemInstalled | kItemNeedsUpdate, true, 1000, 1'600'000'000);
  fake.set_item(30, kItemInstalled, true, 3000, 0);  // a time stamp of 0 is none
  fake.set_item(40, kItemInstalled, true, 1000, 1'650'000'000);

  // A row exists for each folder and each subscription. Rows are sorted by size, largest first;
  // equal sizes go by name without regard to case ("Alpha" before "beta"). The mod.cpp name beats
  // meta.cpp, and the id is the last resort. Item 50 has no folder, so it is not installed and has
  // size 0. Link 99 matches neither a folder nor a subscription and gives no row.
  auto r = list_mods_job(workshop, dayz, disk.port(), connector());
  ASSERT_TRUE(r) << r.error().message();
  std::vector<InstalledMod> want = {
      {30, "30", 3000, true, false, false, std::nullopt, std::nullopt},
      {10, "Mod Ten", 2000, true, true, false, "@Mod Ten", 1'700'000'000u},
      {40, "Alpha", 1000, true, false, false, std::nullopt, 1'650'000'000u},
      {20, "beta", 1000, true, true, true, std::nullopt, 1'600'000'000u},
      {50, "50", 0, false, true, false, "@Fifty", std::nullopt},
  };
  EXPECT_EQ(r->mods, want);
  EXPECT_EQ(r->dangling_links, std::vector<std::string>{"@Gone"});
  // Sum of the row sizes: 3000 + 2000 + 1000 + 1000 + 0.
  EXPECT_EQ(r->total_bytes, 7000u);
  // The subscription count and list are each fetched once for the whole list.
  EXPECT_EQ(fake.calls("GetNumSubscribedItems(true)"), 1);
  EXPECT_EQ(fake.calls("GetSubscribedItems(true)"), 1);

  EXPECT_EQ(zora_veve::json::to_json(r->mods.back()),
            R"({"workshop_id":50,"name":"50","size_bytes":0,"installed":false,"subscribed":true,"needs_update":false,"link_name":"@Fifty","updated_at":null})");
  // ModList serialises as mods, dangling_links and total_bytes, in that order.
  ModList small{{want[1]}, {}, 2000};
  EXPECT_EQ(zora_veve::json::to_json(small),
            R"({"mods":[{"workshop_id":10,"name":"Mod Ten","size_bytes":2000,"installed":true,"subscribed":true,"needs_update":false,"link_name":"@Mod Ten","updated_at":1700000000}],"dangling_links":[],"total_bytes":2000})");
}

// Three names differing only in letter case tie, so they keep ascending id order: 3, 5, 9.
TEST_F(WorkshopTest, ListTiesKeepAscendingIds) {
  disk.items[9] = {std::nullopt, "Same"};
  disk.items[3] = {std::nullopt, "same"};
  disk.items[5] = {std::nullopt, "SAME"};
  auto r = list_mods_job(workshop, dayz, disk.port(), connector());
  ASSERT_TRUE(r);
  std::vector<uint64_t> ids;
  for (const auto& m : r->mods) ids.push_back(m.workshop_id);
  EXPECT_EQ(ids, (std::vector<uint64_t>{3, 5, 9}));
}

TEST_F(WorkshopTest, AShortSubscriptionListGivesNoRowForZero) {
  // Steam announces five subscriptions, then writes three.
  fake.set_subscriptions({7, 8, 9}, 2);
  auto r = list_mods_job(workshop, dayz, disk.port(), connector());
  ASSERT_TRUE(r);
  std::vector<uint64_t> ids;
  for (const auto& m : r->mods) ids.push_back(m.workshop_id);
  // The two announced but unwritten slots would read as id 0; neither becomes a row.
  EXPECT_EQ(ids, (std::vector<uint64_t>{7, 8, 9}));
}

TEST_F(WorkshopTest, NeedsUpdateFromTheCachedRemoteTime) {
  struct Case {
    const char* name;
    std::optional<uint32_t> cached;
    bool install_info;
    uint32_t installed_at;
    bool want;
  } cases[] = {
      {"remote newer", 1'700'000'100, true, 1'700'000'000, true},
      {"equal", 1'700'000'000, true, 1'700'000'000, false},
      {"remote older", 1'600'000'000, true, 1'700'000'000, false},
      {"never checked", std::nullopt, true, 1'700'000'000, false},
      {"no install info", 1'700'000'100, false, 0, false},
  };
  auto c = client();
  uint64_t id = 100;
  for (const auto& k : cases) {
    // A fresh id for each case keeps the cached times of earlier cases from applying.
    ++id;
    fake.set_item(id, kItemInstalled, k.install_info, 10, k.installed_at);
    if (k.cached) cache_update_times({{id, *k.cached}});
    // An item needs an update only when it has install info and a cached remote time strictly
    // newer than its installed time.
    EXPECT_EQ(needs_update(*c, id), k.want) << k.name;
    // The installed-mod list and the outdated ids agree.
    disk.items = {{id, {}}};
    auto list = list_mods_job(workshop, dayz, disk.port(), connector());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->mods.at(0).needs_update, k.want) << k.name;
    EXPECT_EQ(outdated_mods_job({id}, connector()).size(), k.want ? 1u : 0u) << k.name;
  }
  // The cache takes newer and older times alike.
  cache_update_times({{1, 50}});
  cache_update_times({{1, 40}, {2, 60}});
  // The later write wins, so 40 replaces 50 even though it is older.
  EXPECT_EQ(cached_update_time(1), 40u);
  EXPECT_EQ(cached_update_time(2), 60u);
  EXPECT_EQ(cached_update_time(3), std::nullopt);
}

TEST_F(WorkshopTest, OutdatedModsKeepOrderAndRepeats) {
  fake.set_item(1, kItemInstalled | kItemNeedsUpdate, true, 1, 1);
  fake.set_item(2, kItemInstalled, true, 1, 1);
  fake.set_item(3, kItemNeedsUpdate, false);  // not installed: not outdated
  fake.set_item(4, kItemInstalled, true, 1, 100);
  cache_update_times({{4, 200}});
  // Ids are kept in input order, repeats included, when the item is installed and either flagged
  // or older than its cached remote time. Item 3 is flagged but not installed, and item 2 is
  // current.
  EXPECT_EQ(outdated_mods_job({4, 1, 2, 3, 1}, connector()), (std::vector<uint64_t>{4, 1, 1}));
  EXPECT_TRUE(outdated_mods_job({}, connector()).empty());
}

TEST_F(WorkshopTest, OutdatedModsWithoutSteamLogAndAnswerNone) {
  LogCapture logs;
  steam::Connector none({[] { return platform::steamworks::load({{"/nonexistent/x.so"}}); }, &clock});
  // Without Steam the job answers with no ids and logs the failure exactly once, under the
  // corvale::commands target.
  EXPECT_TRUE(outdated_mods_job({1, 2}, none).empty());
  int n = 0;
  for (const auto& l : logs.lines()) {
    n += l.find("corvale::commands") != std::string::npos &&
         l.find("could not check for mod updates: could not talk to Steam: Steam is not "
                "running. Is Steam running?") != std::string::npos;
  }
  EXPECT_EQ(n, 1);
}

// ---- Install -------------------------------------------------------------------------------

TEST_F(WorkshopTest, InstallWithoutSteamFailsEvenForNoIds) {
  steam::Connector none({[] { return platform::steamworks::load({{"/nonexistent/x.so"}}); }, &clock});
  // Steam is required even for an empty id list, and the failure emits no event. With Steam, an
  // empty list succeeds with no ids.
  for (auto ids : {std::vector<uint64_t>{}, std::vector<uint64_t>{1}}) {
    auto r = install_job(ids, app, none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "could not talk to Steam: Steam is not running. Is Steam running?");
  }
  EXPECT_TRUE(app.events.empty());
  auto empty = install_job({}, app, connector());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(WorkshopTest, InstallOfCurrentItemsOnlyReportsThem) {
  fake.set_item(1, kSubscribedFlag | kItemInstalled, true, 5, 100);
  fake.set_item(2, kItemInstalled, true, 5, 100);
  // Installed items that are not flagged are reported done with 0 of 0 bytes at each position,
  // repeats included, without any subscribe or download call, even for item 2, which has no
  // subscribed bit.
  auto r = install_job({1, 2, 1}, app, connector());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<uint64_t>{1, 2, 1}));
  EXPECT_EQ(app.payloads(kInstallProgressEvent),
            (std::vector<std::string>{install_event(0, 3, 1, 0, 0, true),
                                      install_event(1, 3, 2, 0, 0, true),
                                      install_event(2, 3, 1, 0, 0, true)}));
  EXPECT_EQ(fake.calls("SubscribeItem"), 0);
  EXPECT_EQ(fake.calls("DownloadItem(high)"), 0);
}

TEST_F(WorkshopTest, InstallFollowsTheDownloadUntilCurrent) {
  // 3 steps of 400 bytes every 400 ms, after a subscription answered 800 ms later.
  fake.script_subscribe(5, {1, 800});
  fake.script_download(5, {true, 1000, 400, 400, -1, 1'700'000'000});
  fake.set_item(6, kItemInstalled, true, 1, 1);  // then a current one
  // The subscription for item 5 is answered after 800 ms. The download is then followed, emitting
  // the byte counts seen at each look (0, 400, 800 of 1000), and ends with a done event for the
  // item.
  auto r = install_job({5, 6}, app, connector());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<uint64_t>{5, 6}));
  EXPECT_EQ(app.payloads(kInstallProgressEvent),
            (std::vector<std::string>{
                install_event(0, 2, 5, 0, 1000, false), install_event(0, 2, 5, 400, 1000, false),
                install_event(0, 2, 5, 800, 1000, false), install_event(0, 2, 5, 0, 0, true),
                install_event(1, 2, 6, 0, 0, true)}));
  EXPECT_TRUE(fake.subscribed(5));
  // One high-priority download request is made, and no normal-priority one.
  EXPECT_EQ(fake.calls("DownloadItem(high)"), 1);
  EXPECT_EQ(fake.calls("DownloadItem(normal)"), 0);
}

TEST_F(WorkshopTest, InstallRefusalsEndTheJob) {
  struct Case {
    const char* name;
    Fake::Call subscribe;
    bool download_accepted;
    std::string error;
  } cases[] = {
      {"refused", {15}, true, "Steam refused to subscribe to mod 2: access denied"},
      {"I/O failure", {1, 0, true}, true, "Steam refused to subscribe to mod 2: IO failure"},
      {"unknown code", {127}, true,
       "Steam refused to subscribe to mod 2: Steam answered with the unknown result code 127"},
      {"no answer", {1, 0, false, true}, true, "Steam refused to subscribe to mod 2: Steam did not respond"},
      {"answer after 30 s", {1, 30'800}, true,
       "Steam refused to subscribe to mod 2: Steam did not respond"},
      {"download refused", {1}, false, "Steam would not start downloading mod 2"},
  };
  for (const auto& c : cases) {
    fake.reset();
    app.events.clear();
    // Each case connects anew to the reset Steam, with no state from the previous case.
    steam::Connector slot({testing::fake_loader(), &clock});
    fake.set_item(1, kItemInstalled, true, 1, 1);
    fake.script_subscribe(2, c.subscribe);
    fake.script_download(2, {c.download_accepted});
    auto r = install_job({1, 2, 3}, app, slot);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    // The first item's event only; the third is not touched.
    EXPECT_EQ(app.payloads(kInstallProgressEvent),
              std::vector<std::string>{install_event(0, 3, 1, 0, 0, true)})
        << c.name;
    EXPECT_EQ(fake.calls("SubscribeItem"), 1) << c.name;
  }
}

TEST_F(WorkshopTest, AnAnswerArrivingDuringTheLastSleepIsStillSeen) {
  // The look at 30 s finds nothing; the answer comes during the sleep after it, and the pass
  // before the next look (past the deadline) delivers it.
  fake.script_subscribe(2, {1, 30'400});
  fake.script_download(2, {});
  auto r = install_job({2}, app, connector());
  EXPECT_TRUE(r) << r.error();
}

TEST_F(WorkshopTest, StallLimit) {
  struct Case {
    const char* name;
    Fake::Download download;
    bool stalls;
  } cases[] = {
      // 100 bytes after the first step, then nothing: the count stands still from 400 ms on.
      {"frozen", {true, 1000, 100, 400, 1}, true},
      // A change once a minute restarts the stall period every time.
      {"slow but moving", {true, 1000, 100, 60'000, -1}, false},
      // Nothing moves between 3 min 0.4 s ... the step just inside the limit still counts.
      {"step every 180 s", {true, 300, 100, 180'000, -1}, false},
  };
  for (const auto& c : cases) {
    fake.reset();
    app.events.clear();
    steam::Connector slot({testing::fake_loader(), &clock});
    fake.script_download(9, c.download);
    auto r = install_job({9}, app, slot);
    // A stall means the byte count stays unchanged past the limit. A stalled job fails with the
    // stall text, and its last event is not a done event.
    EXPECT_EQ(!r, c.stalls) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), "mod 9 stopped making progress") << c.name;
    }
    auto ev = app.payloads(kInstallProgressEvent);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().find("\"done\":true") != std::string::npos, !c.stalls) << c.name;
  }
}

TEST_F(WorkshopTest, StallIsMoreThan180Seconds) {
  // Download info stays unavailable: counts 0 from the start of the wait. The job looks every
  // 400 ms, so the look at exactly 180 s passes and the one at 180.4 s fails.
  fake.script_download(9, {true, 1000, 0, 400, -1});
  auto start = clock.now();
  auto r = install_job({9}, app, connector());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "mod 9 stopped making progress");
  // Looks happen every 400 ms; the first one past 180 s is at 180.4 s, and the virtual clock shows
  // exactly that span.
  EXPECT_EQ(clock.now() - start, 180'400ms);
}

TEST_F(WorkshopTest, AnItemOlderThanItsCachedUpdateNeverBecomesCurrent) {
  cache_update_times({{9, 1'800'000'000}});
  fake.set_item(9, kItemInstalled, true, 10, 1'700'000'000);
  // The download reports a time older than the cached remote one, so the item never counts as
  // current. Complete bytes that stop changing end the job as a stall.
  fake.script_download(9, {true, 1000, 1000, 400, -1, 1'700'000'000});
  auto r = install_job({9}, app, connector());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "mod 9 stopped making progress");
}

// ---- Unsubscribe ---------------------------------------------------------------------------

TEST_F(WorkshopTest, UnsubscribeWithNoIdsNeedsNoSteam) {
  steam::Connector none({[] { return platform::steamworks::load({{"/nonexistent/x.so"}}); }, &clock});
  // An empty id list succeeds without Steam, but a single id needs it; neither call emits events.
  auto empty = unsubscribe_job({}, dayz, app, disk.port(), none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto r = unsubscribe_job({1}, dayz, app, disk.port(), none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "could not talk to Steam: Steam is not running. Is Steam running?");
  EXPECT_TRUE(app.events.empty());
}

TEST_F(WorkshopTest, UnsubscribeGoesOnPastAFailingItem) {
  LogCapture logs;
  fake.set_subscriptions({1, 2, 3});
  fake.script_unsubscribe(2, {15});
  disk.links[1] = {"@One", dayz / "!corvale" / "@One"};
  disk.links[3] = {"@Three", dayz / "!corvale" / "@Three"};
  disk.remove_errors["@Three"] =
      "/games/steamapps/common/DayZ/!corvale/@Three already exists and is a real directory, not a link";
  // A refused unsubscribe is logged and skipped. A link that cannot be removed is logged, but its
  // id still counts as unsubscribed. Every item gets a start and a done event, failures included.
  auto r = unsubscribe_job({1, 2, 3}, dayz, app, disk.port(), connector());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(app.payloads(kRemoveProgressEvent),
            (std::vector<std::string>{remove_event(0, 3, 1, false), remove_event(0, 3, 1, true),
                                      remove_event(1, 3, 2, false), remove_event(1, 3, 2, true),
                                      remove_event(2, 3, 3, false), remove_event(2, 3, 3, true)}));
  EXPECT_EQ(disk.removed, std::vector<std::string>{"@One"});
  EXPECT_FALSE(fake.subscribed(1));
  EXPECT_TRUE(fake.subscribed(2));
  EXPECT_FALSE(fake.subscribed(3));  // unsubscribed although its link stayed

  int refused = 0, link = 0;
  for (const auto& l : logs.lines()) {
    if (l.find("corvale::mods::manage") == std::string::npos) continue;
    refused += l.find("unsubscribe failed: Steam refused to subscribe to mod 2: access denied") !=
                   std::string::npos &&
               l.find("id=2") != std::string::npos;
    link += l.find("could not remove the mod link: /games/steamapps/common/DayZ/!corvale/@Three "
                   "already exists and is a real directory, not a link") != std::string::npos &&
            l.find("id=3") != std::string::npos;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(link, 1);
}

TEST_F(WorkshopTest, UnsubscribeWaitsAtMost20Seconds) {
  LogCapture logs;
  // Unsubscribe answers are awaited for at most 20 s. The answer exactly at 20 s is accepted; the
  // silent one and the I/O failure are each logged once and left out of the result.
  fake.script_unsubscribe(1, {1, 0, false, true});   // never answered
  fake.script_unsubscribe(2, {1, 20'000});          // answered at the last look
  fake.script_unsubscribe(3, {1, 0, true});         // I/O failure
  auto r = unsubscribe_job({1, 2, 3}, dayz, app, disk.port(), connector());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::vector<uint64_t>{2});
  int n = 0;
  for (const auto& l : logs.lines()) {
    n += l.find("unsubscribe failed: Steam refused to subscribe to mod 1: Steam did not respond") !=
         std::string::npos;
    n += l.find("unsubscribe failed: Steam refused to subscribe to mod 3: IO failure") !=
         std::string::npos;
  }
  EXPECT_EQ(n, 2);
}

TEST_F(WorkshopTest, ConcurrentJobsDispatchOneAtATimeAndGetTheirOwnResults) {
  // Two installs and an unsubscribe on their own threads, each delivering the others'
  // results in its passes, beside a friends pump. Every answer is due at once and every
  // download complete at the first look: the virtual time the threads share never has to move,
  // so no wait depends on how the threads are scheduled.
  for (uint64_t id : {11, 12, 13, 21, 22, 23}) {
    fake.script_subscribe(id, {1, 0});
    fake.script_download(id, {true, 1200, 400, 0});
  }
  fake.set_subscriptions({31, 32});
  fake.script_unsubscribe(32, {15, 0});
  ASSERT_NE(client(), nullptr);
  zora_veve::Result<std::vector<uint64_t>, std::string> a = std::vector<uint64_t>{},
                                                        b = std::vector<uint64_t>{};
  zora_veve::Result<std::vector<uint64_t>, ManageError> u = std::vector<uint64_t>{};
  // The pump runs until all three jobs have joined, so Steam is polled from a fourth thread for
  // the whole run.
  std::atomic<bool> stop{false};
  std::thread ta([&] { a = install_job({11, 12, 13}, app, connector()); });
  std::thread tb([&] { b = install_job({21, 22, 23}, app, connector()); });
  std::thread tu([&] { u = unsubscribe_job({31, 32}, dayz, app, disk.port(), connector()); });
  std::thread pump([&] {
    while (!stop) steam::friends_in_dayz(connector());
  });
  ta.join();
  tb.join();
  tu.join();
  stop = true;
  pump.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(u);
  EXPECT_EQ(*a, (std::vector<uint64_t>{11, 12, 13}));
  EXPECT_EQ(*b, (std::vector<uint64_t>{21, 22, 23}));
  // The unsubscribe of 32 is refused with code 15, so only 31 is returned.
  EXPECT_EQ(*u, std::vector<uint64_t>{31});
  // Zero overlaps means no two calls into Steam ran at the same time across the threads.
  EXPECT_EQ(fake.overlaps(), 0);
  EXPECT_EQ(clock.sleeps(), 0);
}

}  // namespace
}  // namespace corvale::mods
