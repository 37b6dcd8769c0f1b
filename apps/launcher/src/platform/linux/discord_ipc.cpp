// The Discord client's endpoints on Linux are Unix stream sockets named discord-ipc-N in the
// user's runtime folder (or the Flatpak and Snap sandboxes' folders inside it), else in the
// temporary folder. A socket is used only when both the file and the process listening on it
// belong to this user: the temporary folder is shared, and anyone could listen there first.
#include "platform/discord_ipc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit.hpp"

namespace corvale::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Waits until `fd` is ready for `events` or the deadline passes; false on a time-out or an
// error of poll itself.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

class UnixStream final : public IpcStream {
 public:
  UnixStream(int fd, std::chrono::milliseconds limit) : fd_(fd), limit_(limit) {}
  ~UnixStream() override { ::close(fd_); }
  UnixStream(const UnixStream&) = delete;
  UnixStream& operator=(const UnixStream&) = delete;

  bool write_all(std::string_view bytes) override {
    auto deadline = Clock::now() + limit_;
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_ready(fd_, POLLOUT, deadline)) return false;
      } else {
        return false;  // EPIPE when the peer has gone, or another error
      }
    }
    return true;
  }

  bool read_exact(std::span<char> out) override {
    auto deadline = Clock::now() + limit_;
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::recv(fd_, out.data() + got, out.size() - got, 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0) {
        return false;  // the peer closed mid-frame
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_ready(fd_, POLLIN, deadline)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  void discard_input() override {
    char sink[4096];
    while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }

 private:
  int fd_;
  std::chrono::milliseconds limit_;
};

// The socket file is a socket of this user's.
bool owned_socket(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// The process that accepted the connection runs as this user.
bool peer_is_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

std::unique_ptr<IpcStream> try_connect(const fs::path& path, std::chrono::milliseconds limit) {
  const std::string& name = path.native();
  sockaddr_un addr{};
  if (name.size() >= sizeof addr.sun_path) return nullptr;
  if (!owned_socket(path)) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, name.data(), name.size());
  auto deadline = Clock::now() + limit;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
    int err = 0;
    socklen_t len = sizeof err;
    rc = wait_ready(fd, POLLOUT, deadline) &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0
             ? 0
             : -1;
  }
  if (rc != 0 || !peer_is_user(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<UnixStream>(fd, limit);
}

}  // namespace

std::vector<fs::path> discord_ipc_folders(const EnvLookup& env) {
  std::vector<fs::path> out;
  auto add = [&out](fs::path p) {
    if (p.is_absolute() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    fs::path base(*runtime);
    add(base);
    add(base / "app" / "com.discordapp.Discord");  // Flatpak
    add(base / "snap.discord");                    // Snap
  }
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    if (auto v = env(name); v && !v->empty()) add(fs::path(*v));
  }
  add("/tmp");
  return out;
}

std::vector<fs::path> discord_ipc_folders() {
  return discord_ipc_folders([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

std::unique_ptr<IpcStream> connect_discord(const DiscordIpcOptions& options) {
  auto folders = options.folders.empty() ? discord_ipc_folders() : options.folders;
  for (int i = 0; i < discord_ipc_endpoints; ++i) {
    std::string name = "discord-ipc-" + std::to_string(i);
    for (const auto& folder : folders) {
      if (auto stream = try_connect(folder / name, options.time_limit)) return stream;
    }
  }
  return nullptr;
}

void secure_random(std::span<std::uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) fatal("the system's random generator failed");
  }
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace corvale::platform
