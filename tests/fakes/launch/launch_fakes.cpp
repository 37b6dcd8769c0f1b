#include "launch_fakes.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace corvale::fakes {

zora_veve::Result<void, std::string> RecordingOpener::open(std::string_view url) {
  std::lock_guard lock(mu_);
  // The URL is recorded before the failure check, so failed opens still appear in opened().
  opened_.emplace_back(url);
  if (error_) return zora_veve::fail(*error_);
  return {};
}

std::vector<std::string> RecordingOpener::opened() {
  std::lock_guard lock(mu_);
  return opened_;
}

void RecordingOpener::fail_with(std::string error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

std::chrono::steady_clock::time_point VirtualClock::now() {
  std::lock_guard lock(mu_);
  // The virtual time point is the clock's epoch plus the total advanced, which makes time start at
  // the epoch for each new clock.
  return std::chrono::steady_clock::time_point(t_);
}

// Sleeping never blocks; it only moves virtual time forward by the requested amount.
void VirtualClock::sleep_for(std::chrono::steady_clock::duration d) { advance(d); }

void VirtualClock::advance(std::chrono::steady_clock::duration d) {
  std::lock_guard lock(mu_);
  t_ += d;
}

std::chrono::steady_clock::duration VirtualClock::elapsed() {
  std::lock_guard lock(mu_);
  return t_;
}

void ScriptedProcessTable::add(std::string image, std::chrono::steady_clock::duration from,
                               std::optional<std::chrono::steady_clock::duration> until) {
  std::lock_guard lock(mu_);
  entries_.push_back({std::move(image), from, until});
}

void ScriptedProcessTable::fail_with(std::string error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

void ScriptedProcessTable::set_check_cost(std::chrono::steady_clock::duration cost) {
  std::lock_guard lock(mu_);
  cost_ = cost;
}

zora_veve::Result<bool, std::string> ScriptedProcessTable::has_image(std::string_view image) {
  std::lock_guard lock(mu_);
  // The check is recorded at the time before its cost is charged, so with a cost of 1s, checks
  // made back to back log times 0s, 1s, 2s.
  auto at = clock_.elapsed();
  checks_.push_back({at, std::string(image)});
  clock_.advance(cost_);
  // A set error is returned only after the check is logged and its cost charged.
  if (error_) return zora_veve::fail(*error_);
  for (const auto& e : entries_) {
    // An entry matches over the half-open interval [from, until): with from=1s and until=5s,
    // checks at 1s and 4.9s see the image and one at 5s does not.
    if (e.image == image && at >= e.from && (!e.until || at < *e.until)) return true;
  }
  return false;
}

std::vector<ScriptedProcessTable::Check> ScriptedProcessTable::checks() {
  std::lock_guard lock(mu_);
  return checks_;
}

LaunchApp::LaunchApp() : links_({"duvezuzedev"}) {}

void LaunchApp::emit(std::string_view event, std::string payload) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), std::move(payload));
}

std::vector<std::pair<std::string, std::string>> LaunchApp::events() {
  std::lock_guard lock(mu_);
  return events_;
}

ThreadStarter HeldThreads::starter() {
  // The returned starter keeps a pointer to this object, so HeldThreads must outlive every launch
  // that uses it.
  return [this](std::function<void()> body) {
    std::lock_guard lock(mu_);
    bodies_.push_back(std::move(body));
  };
}

size_t HeldThreads::size() {
  std::lock_guard lock(mu_);
  return bodies_.size();
}

void HeldThreads::run_all() {
  std::vector<std::function<void()>> bodies;
  {
    std::lock_guard lock(mu_);
    // Bodies are swapped out under the lock and run without it, so a body that starts another
    // thread queues it for the next run_all instead of deadlocking or running it now.
    bodies.swap(bodies_);
  }
  for (auto& b : bodies) b();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvale-launch-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place inside the string's buffer, so `pattern` holds
  // the created folder's name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void install_stand_in(const std::filesystem::path& dir, std::string_view name) {
  std::filesystem::create_directories(dir);
  // create_symlink throws if `name` already exists in `dir`.
  std::filesystem::create_symlink(CORVALE_STAND_IN_GAME, dir / name);
}

std::optional<StandInRecord> wait_for_record(const std::filesystem::path& record_dir,
                                             std::string_view name, std::chrono::seconds limit) {
  auto path = record_dir / (std::string(name) + ".record");
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    // Polls for a file another process writes; the deadline only bounds a broken run.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  size_t from = 0;
  // Each field ends with a NUL; bytes after the last NUL are ignored. For example "42\0/g\0-x\0"
  // gives pid 42, folder "/g" and args {"-x"}.
  for (size_t nul; (nul = data.find('\0', from)) != std::string::npos; from = nul + 1) {
    parts.push_back(data.substr(from, nul - from));
  }
  // A record with fewer than two fields has no pid or no folder, so it counts as not found.
  if (parts.size() < 2) return std::nullopt;
  StandInRecord r;
  r.pid = std::stoi(parts[0]);
  r.working_dir = parts[1];
  r.args.assign(parts.begin() + 2, parts.end());
  return r;
}

}  // namespace corvale::fakes
