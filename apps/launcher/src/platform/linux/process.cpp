// Processes on Linux: posix_spawn without a shell, and the process list read from /proc.
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "dayz-core/support/text.hpp"

extern char** environ;

namespace corvale::platform {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

class FdPipe final : public OutputPipe {
 public:
  explicit FdPipe(int fd) : fd_(fd) {}
  ~FdPipe() override { ::close(fd_); }
  zora_veve::Result<std::size_t, std::string> read(std::span<char> buffer) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return zora_veve::fail(errno_text(errno));
    }
  }

 private:
  int fd_;
};

// Owns the file actions and attributes of one spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

class PosixStarter final : public ProcessStarter {
 public:
  zora_veve::Result<StartedProcess, std::string> start(const StartRequest& request) override {
    std::string program = request.program.string();
    std::vector<std::string> owned;
    owned.reserve(request.args.size() + 1);
    owned.push_back(program);
    for (const auto& a : request.args) {
      // An argument cannot carry a NUL byte through exec; it would be cut short silently.
      if (a.find('\0') != std::string::npos) {
        return zora_veve::fail(std::string("an argument contains a NUL character"));
      }
      owned.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    int pipe_fds[2] = {-1, -1};
    if (request.pipe_stdout) {
      if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return zora_veve::fail(errno_text(errno));
      posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDOUT_FILENO);
    }
    std::string dir = request.working_dir.string();
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
    // The program inherits standard input, output and error only: none of our sockets.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // Default signal handling and no blocked signals, whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int err = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (request.pipe_stdout) ::close(pipe_fds[1]);
    if (err != 0) {
      if (request.pipe_stdout) ::close(pipe_fds[0]);
      return zora_veve::fail(errno_text(err));
    }
    // Nobody waits for the game; this reaps it when it ends so that it leaves no zombie.
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    StartedProcess out;
    if (request.pipe_stdout) out.stdout_pipe = std::make_unique<FdPipe>(pipe_fds[0]);
    return out;
  }
};

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buf[4096];
  // /proc files are small; 64 KiB is more than any stat, comm or first argument needs.
  while (out.size() < (64u << 10) && in.read(buf, sizeof buf).gcount() > 0) {
    out.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  return out;
}

// The last component of a path written with either kind of separator (Wine shows Windows
// paths in the command lines of its programs).
std::string_view base_name(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The kernel keeps at most 15 bytes of a name: a name that long may be cut from a longer one,
// so only a shorter one is taken as whole.
constexpr std::size_t kCommLength = 15;

bool names_process(std::string_view pid_dir, std::string_view image) {
  std::string base = "/proc/" + std::string(pid_dir);
  // Zombies and dead entries have ended; their names linger until they are reaped.
  auto stat = read_small_file(base + "/stat");
  if (!stat) return false;
  auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return false;

  if (image.size() < kCommLength) {
    if (auto comm = read_small_file(base + "/comm")) {
      std::string_view name = *comm;
      if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
      if (zora_veve::text::ascii_iequals(name, image)) return true;
    }
  }
  if (auto cmdline = read_small_file(base + "/cmdline")) {
    std::string_view first(cmdline->data(), ::strnlen(cmdline->data(), cmdline->size()));
    if (zora_veve::text::ascii_iequals(base_name(first), image)) return true;
  }
  return false;
}

class ProcTable final : public ProcessTable {
 public:
  zora_veve::Result<bool, std::string> has_image(std::string_view image) override {
    DIR* dir = ::opendir("/proc");
    if (!dir) return zora_veve::fail(errno_text(errno));
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
      if (names_process(name, image)) {
        found = true;
        break;
      }
    }
    ::closedir(dir);
    return found;
  }
};

}  // namespace

std::string_view steam_client_image() { return "steam"; }

ProcessStarter& system_process_starter() {
  static auto* starter = new PosixStarter();  // never destroyed
  return *starter;
}

ProcessTable& system_process_table() {
  static auto* table = new ProcTable();  // never destroyed
  return *table;
}

}  // namespace corvale::platform
