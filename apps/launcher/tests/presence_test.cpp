// Discord presence against the fake Discord IPC peer on a real Unix socket in a temporary
// folder: the frames byte for byte, the play-state machine with its exit watcher in virtual
// time, the ordering of concurrent changes, and the stalling and hostile peers.
#include "presence.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "discord_peer.hpp"
#include "fake_app.hpp"

namespace corvale::presence {
namespace {

namespace fs = std::filesystem;
using corvale::fakes::discord::Frame;
using corvale::fakes::discord::Handshake;
using corvale::fakes::discord::Peer;
using namespace std::chrono_literals;

// Fixed inputs make every frame predictable, so the tests can compare payloads byte for byte.
constexpr std::string_view app_id = "1234567890123456789";
constexpr std::uint32_t pid = 4242;
constexpr std::int64_t start_time = 1700000000;
constexpr std::array<std::uint8_t, 16> fixed_random{0, 1, 2, 3, 4, 5, 6, 7,
                                                    8, 9, 10, 11, 12, 13, 14, 15};
// The fixed bytes 0..15 with the version-4 bits applied: byte 6 becomes (0x06 & 0x0F) | 0x40 =
// 0x46, and byte 8 becomes (0x08 & 0x3F) | 0x80 = 0x88.
const std::string fixed_nonce = "00010203-0405-4607-8809-0a0b0c0d0e0f";

// Writes v as four little-endian bytes, least significant first, matching the frame header layout.
std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// Builds the SET_ACTIVITY payload the presence code would send for a, using the fixed pid and
// nonce, so tests compare against it.
std::string activity_json(const Activity& a) {
  return set_activity_payload(&a, pid, fixed_nonce);
}

// The peer records frames a moment after they were sent: waits (bounded) until the last one
// recorded is `payload`, and returns the last one then.
std::string last_payload(Peer& discord, const std::string& payload) {
  // Gives up after 500 rounds of at most 10 ms each and then returns whatever came last, so a
  // caller's equality check reports the mismatch instead of hanging.
  for (int i = 0; i < 500; ++i) {
    auto frames = discord.frames();
    if (!frames.empty() && frames.back().payload == payload) break;
    discord.wait_for_frames(frames.size() + 1, std::chrono::milliseconds(10));
  }
  auto frames = discord.frames();
  return frames.empty() ? std::string() : frames.back().payload;
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable array,
    // not a string literal.
    char tmpl[] = "/tmp/corvale-presence-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempFolder() {
    // Removal errors go into ec rather than throwing, which would be unsafe in a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Virtual time for the exit watcher: a sleep moves the clock on at once.
struct VirtualTime {
  // The virtual clock starts at the epoch of steady_clock and moves only through the injected
  // sleep.
  std::chrono::steady_clock::time_point t{};
  // Counts the watcher's sleeps, so tests can check how many checks it made.
  int sleeps = 0;
};

class PresenceTest : public ::testing::Test {
 protected:
  // Wires Presence to test doubles: connects go to the temporary folder with a 300 ms limit and
  // are counted, while randomness, pid, wall time and the clock are fixed, and sleep only advances
  // virtual time.
  std::unique_ptr<Presence> make(std::string id = std::string(app_id)) {
    PresenceOptions o;
    o.application_id = std::move(id);
    o.connect = [this] {
      ++connects;
      return platform::connect_discord({{folder.path()}, 300ms});
    };
    o.random = [] { return fixed_random; };
    o.pid = pid;
    o.unix_now = [] { return start_time; };
    o.now = [this] { return time.t; };
    o.sleep = [this](std::chrono::seconds s) {
      time.t += s;
      ++time.sleeps;
      if (on_sleep) on_sleep();
    };
    o.game_running = [this] { return game_running(); };
    // Spawned watcher bodies are stored instead of started, so each test runs them by hand, on its
    // own thread, at the moment it chooses.
    o.spawn = [this](std::function<void()> body) { watchers.push_back(std::move(body)); };
    return std::make_unique<Presence>(std::move(o));
  }

  // index selects which of the numbered socket names in the folder the peer listens on; h sets how
  // it answers the handshake.
  Peer::Options peer(Handshake h = Handshake::ready, int index = 0) {
    return {folder.path(), index, h};
  }

  std::size_t count(const std::vector<std::string>& lines, std::string_view text) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }

  TempFolder folder;
  testing::LogCapture log;
  VirtualTime time;
  // Atomic because connects may happen on the presence code's own sending thread.
  std::atomic<int> connects{0};
  // Stands in for the process check; tests replace it with counters to script when the game
  // appears and disappears.
  std::function<bool()> game_running = [] { return false; };
  // Optional hook run after each virtual sleep.
  std::function<void()> on_sleep;
  std::vector<std::function<void()>> watchers;
};

// ---- The wire format ------------------------------------------------------------------------

TEST(PresenceWire, HandshakeFrameBytes) {
  std::string payload = R"({"client_id":"1234567890123456789","v":1})";
  EXPECT_EQ(handshake_payload(app_id), payload);
  // Frame layout: opcode, then payload length (both 32-bit little-endian), then the payload;
  // handshake is opcode 0.
  EXPECT_EQ(encode_frame(op_handshake, payload),
            le32(0) + le32(static_cast<std::uint32_t>(payload.size())) + payload);
  // An empty frame is the header alone, and the opcode byte 1 here is the one the socket tests see
  // on activity frames.
  EXPECT_EQ(encode_frame(op_frame, ""), std::string("\x01\0\0\0\0\0\0\0", 8));
}

TEST(PresenceWire, ActivityPayloadKeysInByteOrder) {
  Activity playing = playing_activity("Alpha", 12, 60, start_time);
  EXPECT_EQ(activity_json(playing),
            R"({"args":{"activity":{"assets":{"large_image":"corvale","large_text":"Corvale"},)"
            R"("details":"Alpha","state":"12/60 players","timestamps":{"start":1700000000}},)"
            R"("pid":4242},"cmd":"SET_ACTIVITY","nonce":"00010203-0405-4607-8809-0a0b0c0d0e0f"})");
  EXPECT_EQ(activity_json(browsing_activity(250)),
            R"({"args":{"activity":{"assets":{"large_image":"corvale","large_text":"Corvale"},)"
            R"("details":"250 servers online","state":"Browsing servers"},"pid":4242},)"
            R"("cmd":"SET_ACTIVITY","nonce":"00010203-0405-4607-8809-0a0b0c0d0e0f"})");
  // A null activity serializes as JSON null, which is how the activity is cleared.
  EXPECT_EQ(set_activity_payload(nullptr, pid, fixed_nonce),
            R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":")" +
                fixed_nonce + R"("})");
  // Server names travel as JSON strings, whatever they hold.
  Activity quoted = playing_activity(R"(A "quoted" \ name)", 1, 2, 0);
  // Quotes and backslashes in the name arrive escaped, so they cannot end the string early.
  EXPECT_NE(activity_json(quoted).find(R"("details":"A \"quoted\" \\ name")"), std::string::npos);
}

TEST(PresenceWire, NonceIsVersion4) {
  std::array<std::uint8_t, 16> zeros{}, ones{};
  ones.fill(0xFF);
  EXPECT_EQ(nonce_from_bytes(zeros), "00000000-0000-4000-8000-000000000000");
  // All-ones bytes give the masks' upper limits: (0xFF & 0x0F) | 0x40 = 0x4F and (0xFF & 0x3F) |
  // 0x80 = 0xBF.
  EXPECT_EQ(nonce_from_bytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(nonce_from_bytes(fixed_random), fixed_nonce);
}

TEST(PresenceWire, ActivityTexts) {
  struct Case {
    std::string name, details;
  };
  // Names are trimmed, including non-ASCII spaces; those under two characters fall back to "a DayZ
  // server"; length counts characters, not bytes, with a cap of 128 (130 two-byte characters keep
  // 128, 256 bytes); invalid bytes become the replacement sequence shown.
  const Case cases[] = {
      {"  Alpha  ", "Alpha"},
      {" A ", "a DayZ server"},
      {"", "a DayZ server"},
      {"\xE3\x80\x80\xE3\x80\x80", "a DayZ server"},  // ideographic spaces only
      {"\xCE\xA9\xC3\xA9", "\xCE\xA9\xC3\xA9"},          // two characters, four bytes
      {std::string(200, 'x'), std::string(128, 'x')},
      {[] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\xC3\xA9";
         return s;
       }()},
      {"\xFF\xFFZ", "\xEF\xBF\xBD\xEF\xBF\xBDZ"},
  };
  for (const auto& c : cases) {
    Activity a = playing_activity(c.name, 3, 60, 5);
    EXPECT_EQ(a.details, c.details) << c.name;
    EXPECT_EQ(a.state, "3/60 players");
    EXPECT_EQ(a.start, 5);
  }
  // Browsing activity has no start time, and the count goes into details unpluralized.
  EXPECT_EQ(browsing_activity(1), (Activity{"Browsing servers", "1 servers online", std::nullopt}));
}

// ---- Over the socket ------------------------------------------------------------------------

TEST_F(PresenceTest, BrowsingReportConnectsAndSendsTheActivity) {
  // Two reports over one connection: one handshake, then two activity frames, and a single
  // "connected" log line.
  Peer discord(peer());
  auto p = make();
  p->show_browsing_presence(250);
  p->flush();
  p->show_browsing_presence(251);
  p->flush();
  ASSERT_TRUE(discord.wait_for_frames(3, 5s));
  EXPECT_EQ(discord.frames(),
            (std::vector<Frame>{{0, handshake_payload(app_id)},
                                {1, activity_json(browsing_activity(250))},
                                {1, activity_json(browsing_activity(251))}}));
  EXPECT_EQ(discord.connections(), 1);
  EXPECT_EQ(count(log.lines(), "connected to Discord"), 1u);
}

// Reports made while a send is under way are not queued up: the latest is what gets sent.
TEST_F(PresenceTest, ReportsMadeWhileSendingCollapseIntoTheLatest) {
  Peer discord(peer(Handshake::stall));  // the first connect waits out its time limit
  auto p = make();
  // With the first connect stalled for 300 ms, the 50 reports made meanwhile are not each sent; at
  // most two connects happen, and flush waits until sending is done.
  for (std::uint64_t i = 1; i <= 50; ++i) p->show_browsing_presence(i);
  p->flush();
  EXPECT_LE(connects.load(), 2) << "one connect for the first report, one for the latest";
}

TEST_F(PresenceTest, UsesTheFirstEndpointThatListens) {
  // The peer listens only on the fourth socket name, so connect tries names in order and takes the
  // first that accepts.
  Peer discord(peer(Handshake::ready, 3));
  auto p = make();
  p->show_browsing_presence(9);
  p->flush();
  ASSERT_TRUE(discord.wait_for_frames(2, 5s));
  EXPECT_EQ(discord.frames()[1], (Frame{1, activity_json(browsing_activity(9))}));
}

TEST_F(PresenceTest, NoDiscordLogsOneLinePerAttempt) {
  auto p = make();
  p->show_browsing_presence(5);
  p->flush();
  p->show_browsing_presence(6);
  p->flush();
  EXPECT_EQ(count(log.lines(), "Discord is not running: failed to connect to IPC socket"), 2u);
  // Each report makes its own connect attempt and logs its own failure: nothing remembers that
  // Discord was absent.
  EXPECT_EQ(connects.load(), 2);
}

TEST_F(PresenceTest, HostileOrSilentHandshakeNeverConnects) {
  // Each bad handshake reply maps to the error text logged: an empty or malformed reply is a JSON
  // error, invalid UTF-8 its own error, and a silent, cut-off or oversized frame a read error.
  const std::pair<Handshake, std::string_view> cases[] = {
      {Handshake::empty, err_json},         {Handshake::not_utf8, err_utf8},
      {Handshake::not_json, err_json},      {Handshake::stall, err_read},
      {Handshake::close_mid_frame, err_read}, {Handshake::huge_length, err_read},
  };
  for (const auto& [handshake, text] : cases) {
    // A fresh capture per case, so counts do not add up across iterations.
    testing::LogCapture capture;
    Peer discord(peer(handshake));
    auto p = make();
    p->show_browsing_presence(5);
    p->flush();
    auto lines = capture.lines();
    EXPECT_EQ(count(lines, "Discord is not running: " + std::string(text)), 1u) << text;
    EXPECT_EQ(count(lines, "connected to Discord"), 0u) << text;
    ASSERT_TRUE(discord.wait_for_frames(1, 5s));
    // The peer records the handshake, but no activity frame follows a failed handshake.
    EXPECT_EQ(discord.frames().size(), 1u) << "only the handshake: " << text;
  }
}

TEST_F(PresenceTest, DiscordQuittingDropsTheConnectionAndTheNextReportReconnects) {
  Peer discord(peer());
  auto p = make();
  p->show_browsing_presence(1);
  p->flush();
  ASSERT_TRUE(discord.wait_for_frames(2, 5s));
  discord.close_connections();
  p->show_browsing_presence(2);  // written to a closed socket: no signal ends the test
  p->flush();
  // The write failure drops the connection and logs once; the report is not retried.
  EXPECT_EQ(count(log.lines(), "Discord presence update failed, dropping connection: "
                               "failed to write to IPC socket"),
            1u);
  p->show_browsing_presence(3);
  p->flush();
  ASSERT_TRUE(discord.wait_for_frames(4, 5s));
  auto frames = discord.frames();
  // The third report reconnects, so a second handshake precedes its activity.
  EXPECT_EQ(discord.connections(), 2);
  EXPECT_EQ(frames[2], (Frame{0, handshake_payload(app_id)}));
  EXPECT_EQ(frames[3], (Frame{1, activity_json(browsing_activity(3))}));
}

TEST_F(PresenceTest, BlankApplicationIdTurnsEverythingOff) {
  Peer discord(peer());
  // A blank or whitespace-only id disables everything: no connect, no watcher, no log, and
  // start_playing_presence returns nullopt.
  auto p = make(" \t ");
  EXPECT_FALSE(p->enabled());
  p->show_browsing_presence(5);
  EXPECT_EQ(p->start_playing_presence("Alpha", 1, 2), std::nullopt);
  p->flush();
  EXPECT_FALSE(p->in_game());
  EXPECT_TRUE(watchers.empty());
  EXPECT_EQ(connects.load(), 0);
  EXPECT_TRUE(log.lines().empty());
}

// ---- The play state -------------------------------------------------------------------------

TEST_F(PresenceTest, BrowsingWhilePlayingIsKeptForWhenTheGameEnds) {
  Peer discord(peer());
  auto p = make();
  int checks = 0;
  game_running = [&] { return ++checks <= 2; };  // seen twice, then gone
  // The name is trimmed and the call returns the new generation number, 1 for the first join.
  ASSERT_EQ(p->start_playing_presence("  Alpha ", 12, 60), 1u);
  EXPECT_TRUE(p->in_game());
  p->show_browsing_presence(7);
  p->flush();
  // A browsing report made while playing is stored rather than sent, and is sent once the game
  // ends.
  EXPECT_EQ(p->last_browsing_count(), 7u);
  ASSERT_EQ(watchers.size(), 1u);
  // The game is seen on two checks and missing on the third, so the log says it is no longer
  // running without "never started".
  watchers[0]();
  p->flush();
  EXPECT_FALSE(p->in_game());
  ASSERT_TRUE(discord.wait_for_frames(3, 5s));
  EXPECT_EQ(discord.frames(),
            (std::vector<Frame>{{0, handshake_payload(app_id)},
                                {1, activity_json(playing_activity("Alpha", 12, 60, start_time))},
                                {1, activity_json(browsing_activity(7))}}));
  EXPECT_EQ(count(log.lines(), "DayZ is no longer running"), 1u);
  EXPECT_EQ(count(log.lines(), "never started"), 0u);
}

TEST_F(PresenceTest, GameThatNeverStartsIsGivenUpAfter240Seconds) {
  Peer discord(peer());
  auto p = make();
  ASSERT_TRUE(p->start_playing_presence("Alpha", 1, 60));
  p->flush();
  watchers[0]();
  p->flush();
  // The game is never seen; the watcher checks every 15 s of virtual time and gives up after 16
  // sleeps, at 240 s.
  EXPECT_EQ(time.sleeps, 16);  // checks at 15 s, 30 s, ... 240 s
  EXPECT_EQ(count(log.lines(), "DayZ is no longer running and never started"), 1u);
  // No browsing count was ever reported: the activity is cleared.
  ASSERT_TRUE(discord.wait_for_frames(3, 5s));
  // With no stored browsing count the cleared activity (null) is sent instead.
  EXPECT_EQ(discord.frames()[2], (Frame{1, set_activity_payload(nullptr, pid, fixed_nonce)}));
}

TEST_F(PresenceTest, NewerJoinRetiresTheOlderWatcherSilently) {
  Peer discord(peer());
  auto p = make();
  p->show_browsing_presence(40);
  ASSERT_EQ(p->start_playing_presence("Alpha", 1, 60), 1u);
  ASSERT_EQ(p->start_playing_presence("Bravo", 2, 60), 2u);
  ASSERT_EQ(watchers.size(), 2u);
  // After one sleep the older watcher sees a newer generation and ends without touching state or
  // logging.
  watchers[0]();
  EXPECT_EQ(time.sleeps, 1);
  EXPECT_TRUE(p->in_game());
  EXPECT_EQ(count(log.lines(), "DayZ is no longer running"), 0u);
  // Only the current watcher's exit returns to browsing with the count stored before the joins.
  watchers[1]();
  p->flush();
  EXPECT_FALSE(p->in_game());
  EXPECT_EQ(count(log.lines(), "DayZ is no longer running"), 1u);
  std::string browsing = activity_json(browsing_activity(40));
  EXPECT_EQ(last_payload(discord, browsing), browsing);
}

// The old watcher sees its game gone just as a new join starts: the new launch keeps the
// playing activity and its own watcher.
TEST_F(PresenceTest, OlderWatcherFinishingDuringANewJoinLeavesTheNewGameAlone) {
  Peer discord(peer());
  auto p = make();
  p->show_browsing_presence(40);
  ASSERT_EQ(p->start_playing_presence("Alpha", 1, 60), 1u);
  int checks = 0;
  game_running = [&] {
    if (++checks == 1) return true;
    // The game of the first join is gone; a second join happens right now.
    EXPECT_EQ(p->start_playing_presence("Bravo", 2, 60), 2u);
    return false;
  };
  watchers[0]();
  p->flush();
  EXPECT_TRUE(p->in_game());
  EXPECT_EQ(p->generation(), 2u);
  EXPECT_EQ(count(log.lines(), "DayZ is no longer running"), 0u);
  // The new launch's watcher ends its game later; the activity before that was Bravo's.
  game_running = [] { return false; };
  ASSERT_EQ(watchers.size(), 2u);
  watchers[1]();
  p->flush();
  std::string browsing = activity_json(browsing_activity(40));
  ASSERT_EQ(last_payload(discord, browsing), browsing);
  auto frames = discord.frames();
  // The frame before the browsing activity is Bravo's playing activity: Alpha's watcher never sent
  // browsing.
  EXPECT_EQ(frames[frames.size() - 2].payload,
            activity_json(playing_activity("Bravo", 2, 60, start_time)));
}

// Browsing reports racing a join from another thread: whatever the interleaving, the last
// activity Discord receives is the playing one.
TEST_F(PresenceTest, LateBrowsingReportNeverOverwritesThePlayingActivity) {
  Peer discord(peer());
  auto p = make();
  std::atomic<bool> go{false};
  std::thread pages([&] {
    while (!go.load()) std::this_thread::yield();
    for (std::uint64_t i = 1; i <= 300; ++i) p->show_browsing_presence(i);
  });
  go.store(true);
  ASSERT_TRUE(p->start_playing_presence("Alpha", 12, 60));
  pages.join();
  p->flush();
  // Every report is counted whatever the interleaving, and a report that loses the race to the
  // join must not be sent over the playing activity.
  EXPECT_EQ(p->last_browsing_count(), 300u);
  // A last report while playing, then the game ends: its browsing activity is the one frame
  // after the playing activity.
  p->show_browsing_presence(999);
  ASSERT_EQ(watchers.size(), 1u);
  watchers[0]();
  p->flush();
  std::string end = activity_json(browsing_activity(999));
  ASSERT_EQ(last_payload(discord, end), end);
  auto frames = discord.frames();
  EXPECT_EQ(frames[frames.size() - 2].payload,
            activity_json(playing_activity("Alpha", 12, 60, start_time)));
}

// ---- The platform layer ---------------------------------------------------------------------

TEST(DiscordIpcFolders, RuntimeFolderWithSandboxesThenTemporaryFolders) {
  auto env = [](const char* name) -> std::optional<std::string> {
    std::string n = name;
    if (n == "XDG_RUNTIME_DIR") return "/run/user/1000";
    if (n == "TMPDIR") return "/var/tmp";
    // Relative paths are skipped, and a folder already listed is not added again.
    if (n == "TMP") return "relative";  // not absolute: skipped
    if (n == "TEMP") return "/tmp";     // given twice: once
    return std::nullopt;
  };
  // Order: the runtime folder, its Flatpak and Snap subfolders, then TMPDIR, TMP and TEMP; with
  // nothing set, /tmp is the fallback.
  EXPECT_EQ(platform::discord_ipc_folders(env),
            (std::vector<fs::path>{"/run/user/1000", "/run/user/1000/app/com.discordapp.Discord",
                                   "/run/user/1000/snap.discord", "/var/tmp", "/tmp"}));
  auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(platform::discord_ipc_folders(none), (std::vector<fs::path>{"/tmp"}));
}

TEST(DiscordIpc, FindsAFlatpakClientThroughTheRuntimeFolder) {
  TempFolder runtime;
  fs::path sandbox = runtime.path() / "app" / "com.discordapp.Discord";
  fs::create_directories(sandbox);
  Peer discord({sandbox, 1, Handshake::ready});
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // Empty options: the folders come from the environment, and the peer sits under the runtime
  // folder's Flatpak path.
  auto stream = platform::connect_discord({});
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->write_all(encode_frame(op_handshake, handshake_payload(app_id))));
  EXPECT_TRUE(discord.wait_for_frames(1, 5s));
}

TEST(DiscordIpc, SocketOfAnotherUserIsNotUsed) {
  // Changing a socket's owner needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the socket to another user";
  TempFolder folder;
  Peer discord({folder.path(), 0, Handshake::ready});
  // With the socket owned by another user, connect refuses it; once it is handed back, the same
  // socket is accepted.
  ASSERT_EQ(::chown(discord.path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(platform::connect_discord({{folder.path()}, 300ms}), nullptr);
  ASSERT_EQ(::chown(discord.path().c_str(), ::geteuid(), ::getegid()), 0);
  EXPECT_NE(platform::connect_discord({{folder.path()}, 300ms}), nullptr);
}

// A peer that stops reading: a write that cannot finish gives up at the time limit.
TEST(DiscordIpc, WriteToAPeerThatStopsReadingIsTimeLimited) {
  TempFolder folder;
  Peer discord({folder.path(), 0, Handshake::stall, false});
  auto stream = platform::connect_discord({{folder.path()}, 200ms});
  ASSERT_NE(stream, nullptr);
  // 64u << 20 is 67,108,864 bytes of payload, far more than the socket buffers hold, so the write
  // must block.
  std::string huge = encode_frame(op_frame, std::string(64u << 20, 'x'));
  EXPECT_FALSE(stream->write_all(huge));
  char byte;
  // After the timed-out write, a read also fails instead of waiting.
  EXPECT_FALSE(stream->read_exact({&byte, 1}));
}

}  // namespace
}  // namespace corvale::presence
