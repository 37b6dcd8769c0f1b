// The process check and the launch watcher in virtual time; the Linux process table and
// process starter against the real /proc and the stand-in program; the anti-cheat output
// reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <fstream>
#include <thread>

#include "fake_app.hpp"
#include "launch.hpp"
#include "launch_fakes.hpp"
#include "platform/process.hpp"

namespace corvale {
namespace {

using namespace std::chrono_literals;
using fakes::LaunchApp;
using fakes::ScriptedProcessTable;
using fakes::VirtualClock;

// Keeps, in order, every line that contains word anywhere. An empty word matches every line,
// because find of an empty view returns 0.
std::vector<std::string> lines_with(const std::vector<std::string>& lines, std::string_view word) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.find(word) != std::string::npos) out.push_back(l);
  }
  return out;
}

// The table is built on the same virtual clock, so its recorded check times and its per-check cost
// are in the time watch_launch waits on. services() hands out pointers into this object, so the
// Watch must outlive the call that uses them.
struct Watch {
  VirtualClock clock;
  ScriptedProcessTable table{clock};
  LaunchApp app;
  LaunchServices services() {
    LaunchServices s;
    s.processes = &table;
    s.clock = &clock;
    return s;
  }
  // Counts only the checks for the game image; each recorded check adds the bool, 0 or 1.
  size_t game_checks() {
    size_t n = 0;
    for (const auto& c : table.checks()) n += c.image == kGameImage;
    return n;
  }
};

// The 3 s wait starts only after each check ends, so the 150 ms check cost pushes every later
// check back; the game appears at 7 s, so the third check is the first to see it and the watch
// stops without any page event.
TEST(LaunchWatch, GameThatAppearsEndsTheWatchQuietly) {
  Watch w;
  w.table.add(std::string(kGameImage), 7s);
  w.table.set_check_cost(150ms);
  testing::LogCapture log;
  watch_launch(w.app, w.services(), "steam://run/221100//-connect=1.2.3.4", false);

  // Each check costs 150 ms and the next one waits 3 s, so the checks land at 3, 6.15 and 9.3 s,
  // and the third is the first after the game appears at 7 s.
  EXPECT_EQ(w.game_checks(), 3u);  // at 3 s, 6.15 s and 9.3 s
  EXPECT_TRUE(w.app.events().empty());
  auto started = lines_with(log.lines(), "DayZ started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find("INFO"), std::string::npos);
  EXPECT_NE(started[0].find("corvale::launch"), std::string::npos);
  // The duration is logged in whole seconds, so the 9.3 s of virtual time shows as secs=9.
  EXPECT_NE(started[0].find("secs=9"), std::string::npos) << started[0];
}

TEST(LaunchWatch, GameThatNeverAppearsIsReportedToThePage) {
  struct Case {
    bool steam_running;
    bool battleye;
    std::chrono::milliseconds check_cost;
    size_t checks;
  };
  // With free checks, one every 3 s from 3 s fills the 180 s window with 60. With 1 s checks each
  // cycle takes 4 s, so checks at 3, 7, ..., 179 give 45.
  const Case cases[] = {
      {false, false, 0ms, 60},
      {true, true, 0ms, 60},
      {true, false, 1000ms, 45},  // slow checks: the limit is time, not a count
  };
  for (const auto& c : cases) {
    Watch w;
    if (c.steam_running) w.table.add(std::string(platform::steam_client_image()), 0s);
    w.table.set_check_cost(c.check_cost);
    testing::LogCapture log;
    watch_launch(w.app, w.services(), "\"/g/DayZ_BE.exe\" -password=pw", c.battleye);

    EXPECT_EQ(w.game_checks(), c.checks);
    auto checks = w.table.checks();
    ASSERT_FALSE(checks.empty());
    // After the window closes, one last check looks for the client process at or past 180 s. That
    // result is what fills steam_missing in the event below.
    EXPECT_EQ(checks.back().image, platform::steam_client_image());
    EXPECT_GE(checks.back().at, 180s);

    auto warned = lines_with(log.lines(), "DayZ did not start within 180s");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("WARN"), std::string::npos);
    // The event repeats the command exactly as passed, with its quotes escaped for JSON, plus the
    // battleye flag and the full wait.
    std::string want = std::string(R"({"command":"\"/g/DayZ_BE.exe\" -password=pw","steam_missing":)") +
                       (c.steam_running ? "false" : "true") +
                       R"(,"used_battleye":)" + (c.battleye ? "true" : "false") +
                       R"(,"waited_secs":180})";
    EXPECT_EQ(w.app.events(), (std::vector<std::pair<std::string, std::string>>{
                                  {"launch-failed", want}}));
  }
}

TEST(LaunchWatch, BrokenProcessCheckCountsAsRunning) {
  Watch w;
  w.table.fail_with("no such folder");
  testing::LogCapture log;
  // A failed table read counts as the process being present and is logged only at DEBUG. So the
  // watch below stops after its first game check and reports success instead of a failure event.
  EXPECT_TRUE(is_process_running(w.table, "steam"));
  auto debug = lines_with(log.lines(), "could not check for steam: no such folder");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_NE(debug[0].find("DEBUG"), std::string::npos);

  watch_launch(w.app, w.services(), "x", false);
  EXPECT_EQ(w.game_checks(), 1u);
  EXPECT_EQ(lines_with(log.lines(), "DayZ started").size(), 1u);
  EXPECT_TRUE(w.app.events().empty());
}

// ---- This machine's processes ---------------------------------------------------------------

// Starts the stand-in under `name` in a fresh game folder and waits until it has recorded
// itself; it stays until killed.
struct StayingStandIn {
  fakes::TempDir dir;
  fakes::StandInRecord record;
  explicit StayingStandIn(std::string_view name) {
    fakes::install_stand_in(dir.path(), name);
    ::setenv("CORVALE_STAND_IN_DIR", dir.path().c_str(), 1);
    ::setenv("CORVALE_STAND_IN_STAY", "1", 1);
    // The two variables are set only around this start call, so the child inherits them and later
    // starts in this process do not. The last request field false means no output pipe is
    // returned, as the starter test below checks.
    platform::StartRequest start{dir.path() / name, {"-x"}, dir.path(), false};
    auto started = platform::system_process_starter().start(start);
    ::unsetenv("CORVALE_STAND_IN_STAY");
    ::unsetenv("CORVALE_STAND_IN_DIR");
    EXPECT_TRUE(started) << started.error();
    auto r = fakes::wait_for_record(dir.path(), name);
    EXPECT_TRUE(r);
    // If no record arrives, record keeps its default value, and the destructor kills only a
    // positive pid.
    if (r) record = *r;
  }
  ~StayingStandIn() {
    if (record.pid > 0) ::kill(record.pid, SIGKILL);
  }
};

// Asks the live process table. A query error fails the current test and counts as not found.
bool has(std::string_view image) {
  auto r = platform::system_process_table().has_image(image);
  EXPECT_TRUE(r) << r.error();
  return r && *r;
}

// Waits for a condition another process decides; the limit only bounds a broken run.
template <class F>
bool eventually(F f) {
  // Polls every 5 ms; the 20 s deadline only stops a hung run.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!f()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ProcessTable, FindsWholeImageNamesIgnoringAsciiCase) {
  StayingStandIn game("DayZ_x64.exe");
  ASSERT_GT(game.record.pid, 0);
  EXPECT_TRUE(has("DayZ_x64.exe"));
  EXPECT_TRUE(has("dayz_x64.EXE"));
  // Matching is on the whole image name: a dropped suffix, a dropped first letter and an extra
  // suffix all fail.
  EXPECT_FALSE(has("DayZ_x64"));
  EXPECT_FALSE(has("ayZ_x64.exe"));
  EXPECT_FALSE(has("DayZ_x64.exe.x"));

  // Ended and reaped by the starter: gone from the table, not left as a zombie.
  ::kill(game.record.pid, SIGKILL);
  EXPECT_TRUE(eventually([] { return !has("DayZ_x64.exe"); }));
}

TEST(ProcessTable, NamesLongerThanTheKernelKeepsAreReadFromTheCommandLine) {
  StayingStandIn game("CorvaleLongImageName.exe");
  ASSERT_GT(game.record.pid, 0);
  EXPECT_TRUE(has("corvalelongimagename.exe"));
  // The kernel keeps only the first 15 bytes of a process name, which here are CorvaleLongImag. A
  // match on that cut name would wrongly succeed, so the full name must come from the command
  // line.
  EXPECT_FALSE(has("CorvaleLongImag"));  // the kernel's cut name is not the image name
}

TEST(ProcessTable, SkipsZombies) {
  // The child renames itself with prctl and exits at once. The parent does not wait yet, so the
  // child stays in the table as a zombie with that name.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "CorvaleZombie");
    ::_exit(0);
  }
  // Not reaped yet: the child lingers as a zombie under its name.
  EXPECT_TRUE(eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in the stat file is in parentheses and may itself contain ')', so the last
    // one is taken. The state letter follows one space later, at close + 2.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  }));
  // The zombie has the searched name but must not match. It is reaped only after this check.
  EXPECT_FALSE(has("CorvaleZombie"));
  ::waitpid(child, nullptr, 0);
}

TEST(ProcessTable, SteamIsItsLinuxProcessName) {
  EXPECT_EQ(platform::steam_client_image(), "steam");
}

TEST(ProcessStarter, PassesArgumentsExactlyWithoutAShell) {
  fakes::TempDir dir;
  fakes::install_stand_in(dir.path(), "DayZ_x64.exe");
  auto marker = dir.path() / "shell-ran";
  // Each argument would change meaning if it went through a shell: a space, a quote, command
  // substitution, a command separator, a newline, an empty string and a raw high byte. Either
  // touch would create the marker file if a shell ran.
  std::vector<std::string> args = {"-name=Big Bob", "a\"b", "$(touch " + marker.string() + ")",
                                   "x;touch " + marker.string(), "line\nbreak", "", "\xff"};
  auto work = dir.path() / "work dir";
  std::filesystem::create_directory(work);
  ::setenv("CORVALE_STAND_IN_DIR", dir.path().c_str(), 1);
  ::setenv("CORVALE_STAND_IN_STAY", "1", 1);
  auto started = platform::system_process_starter().start({dir.path() / "DayZ_x64.exe", args, work, false});
  ::unsetenv("CORVALE_STAND_IN_STAY");
  ::unsetenv("CORVALE_STAND_IN_DIR");
  ASSERT_TRUE(started) << started.error();
  // The request asked for no pipe, so none is returned.
  EXPECT_FALSE(started->stdout_pipe);
  auto record = fakes::wait_for_record(dir.path(), "DayZ_x64.exe");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, args);
  EXPECT_EQ(record->working_dir, work);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // It inherits standard input, output and error and nothing else of ours.
  std::vector<std::string> fds;
  // Lists the child's open descriptors through /proc. Any descriptor of this test process that
  // survived the exec would show up here.
  for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(record->pid) + "/fd"))
    fds.push_back(e.path().filename().string());
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  ::kill(record->pid, SIGKILL);
}

TEST(ProcessStarter, FailuresCarryTheSystemsText) {
  fakes::TempDir dir;
  auto plain = dir.path() / "DayZ_x64.exe";
  // The file is written without execute permission, so running it fails with the system's
  // permission text.
  std::ofstream(plain) << "not a program";
  struct Case {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {dir.path() / "missing.exe", {}, "No such file or directory"},
      {plain, {}, "Permission denied"},
      {plain, {std::string("a\0b", 3)}, "an argument contains a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = platform::system_process_starter().start({c.program, c.args, dir.path(), true});
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error(), c.error);
  }
}

// ---- The anti-cheat launcher's output ---------------------------------------------------------

class ScriptedPipe final : public platform::OutputPipe {
 public:
  // Reads are counted through a pointer because the pipe itself is handed over to, and owned by,
  // the function under test.
  explicit ScriptedPipe(std::deque<std::string> chunks, size_t* reads)
      : chunks_(std::move(chunks)), reads_(reads) {}
  // Each call consumes one chunk. The "<error>" chunk becomes a failed read, and an empty queue
  // returns 0, which ends the stream.
  zora_veve::Result<size_t, std::string> read(std::span<char> buffer) override {
    ++*reads_;
    if (chunks_.empty()) return size_t{0};
    std::string c = std::move(chunks_.front());
    chunks_.pop_front();
    if (c == "<error>") return zora_veve::fail(std::string("broken"));
    std::copy(c.begin(), c.end(), buffer.begin());
    return c.size();
  }

 private:
  std::deque<std::string> chunks_;
  size_t* reads_;
};

TEST(BattleyeOutput, LinesAreLoggedUntilOneIsNotText) {
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    std::vector<std::string> logged;
    size_t reads;  // the reader always reads to the end of the stream
  };
  // Lines split on newline, lose a trailing carriage return and surrounding spaces, blank ones are
  // skipped, and an unterminated last line is still logged. Four reads means three chunks plus the
  // final zero-length read; the error case stops at its second read, leaving the third chunk
  // unread.
  const Case cases[] = {
      {"lines across chunks, blank and padded lines",
       {"Starting Bat", "tlEye\r\n\n   \r\n  Service ", "started  \nlast line"},
       {"Starting BattlEye", "Service started", "last line"},
       4},
      {"invalid UTF-8 stops the logging, not the reading",
       {"one\n\xff\xfe bad\ntwo\n", "three\n", "four\n"},
       {"one"},
       4},
      {"a read error ends it", {"one\n", "<error>", "two\n"}, {"one"}, 2},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    size_t reads = 0;
    log_battleye_output(std::make_unique<ScriptedPipe>(c.chunks, &reads));
    auto lines = lines_with(log.lines(), " battleye: ");
    std::vector<std::string> logged;
    for (const auto& l : lines) {
      EXPECT_NE(l.find("INFO"), std::string::npos) << l;
      // 11 is the length of " battleye: ", so what remains is the logged text.
      logged.push_back(l.substr(l.find(" battleye: ") + 11));
    }
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

}  // namespace
}  // namespace corvale
