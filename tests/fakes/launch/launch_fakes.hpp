// Test doubles of a launch: a URL opener that records what it is handed, a process table
// scripted over a virtual clock, an application handle that records events, and a temporary
// game folder holding the stand-in programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launch.hpp"
#include "platform/process.hpp"
#include "platform/app.hpp"

namespace corvale::fakes {

class RecordingOpener final : public platform::UrlOpener {
 public:
  zora_veve::Result<void, std::string> open(std::string_view url) override;
  std::vector<std::string> opened();
  void fail_with(std::string error);  // every later open fails with this text

 private:
  std::mutex mu_;
  std::vector<std::string> opened_;
  std::optional<std::string> error_;
};

// Time moves only when a watcher sleeps (and, if set, by a fixed cost per process check).
class VirtualClock final : public WatchClock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::steady_clock::duration d) override;
  void advance(std::chrono::steady_clock::duration d);
  // Time since the clock was made.
  std::chrono::steady_clock::duration elapsed();

 private:
  std::mutex mu_;
  std::chrono::steady_clock::duration t_{};
};

class ScriptedProcessTable final : public platform::ProcessTable {
 public:
  explicit ScriptedProcessTable(VirtualClock& clock) : clock_(clock) {}

  // A process of this image name runs from `from` (clock time since it was made) until
  // `until`, if given.
  void add(std::string image, std::chrono::steady_clock::duration from,
           std::optional<std::chrono::steady_clock::duration> until = std::nullopt);
  void fail_with(std::string error);
  // Each check takes this long on the clock.
  void set_check_cost(std::chrono::steady_clock::duration cost);

  zora_veve::Result<bool, std::string> has_image(std::string_view image) override;

  struct Check {
    std::chrono::steady_clock::duration at;
    std::string image;
  };
  std::vector<Check> checks();

 private:
  struct Entry {
    std::string image;
    std::chrono::steady_clock::duration from;
    std::optional<std::chrono::steady_clock::duration> until;
  };
  VirtualClock& clock_;
  std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<Check> checks_;
  std::optional<std::string> error_;
  std::chrono::steady_clock::duration cost_{};
};

// An application handle that records events; its records hold what the test registers.
class LaunchApp final : public platform::AppHandle {
 public:
  LaunchApp();
  void emit(std::string_view event, std::string payload) override;
  void focus_window(std::string_view) override {}
  platform::Records& records() override { return records_; }
  platform::DeepLinks& deep_links() override { return links_; }
  platform::UrlOpener& url_opener() override { return opener; }
  const std::filesystem::path& cache_dir() const override { return cache_; }

  std::vector<std::pair<std::string, std::string>> events();

  RecordingOpener opener;

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
  platform::Records records_;
  platform::DeepLinks links_;
  std::filesystem::path cache_ = "/nonexistent/cache";
};

// Watcher bodies kept until the test runs them.
class HeldThreads {
 public:
  ThreadStarter starter();
  size_t size();
  // Runs and forgets every held body, in the order they were started.
  void run_all();

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> bodies_;
};

// A temporary folder removed when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How a stand-in program was started.
struct StandInRecord {
  int pid = 0;
  std::filesystem::path working_dir;
  std::vector<std::string> args;
};

// Installs the stand-in program under `name` in `dir` (a link to the built stand-in).
void install_stand_in(const std::filesystem::path& dir, std::string_view name);
// Waits (up to `limit`) for the stand-in `name` to write its record into `record_dir`.
std::optional<StandInRecord> wait_for_record(const std::filesystem::path& record_dir,
                                             std::string_view name,
                                             std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace corvale::fakes
