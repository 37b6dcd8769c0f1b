/*
 * Serves a fake Discord IPC endpoint on a Unix stream socket named discord-ipc-<index> inside a
 * folder. One thread polls an eventfd, the listening socket and each client, cuts each client's
 * bytes into frames of an 8-byte little-endian header (opcode, length) plus payload, records each
 * frame under mu_ and answers it: opcode 0 gets the handshake reply chosen in the options, any
 * other opcode a fixed command result. Tests read frames, wait on cv_ and count connections, while
 * close_connections and the destructor set a flag under mu_ and write the eventfd to wake the
 * thread.
 */
#include "discord_peer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace corvale::fakes::discord {

namespace {

// The peer keeps no frame longer than this; a longer announced length ends the connection.
constexpr std::uint32_t max_frame = 1 << 20;

// Both values are written lowest byte first, e.g. opcode 1 and length 3 give 01 00 00 00 03 00 00
// 00.
std::string header(std::uint32_t opcode, std::uint32_t length) {
  std::string out;
  for (std::uint32_t v : {opcode, length}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return out;
}

std::string frame_bytes(std::uint32_t opcode, const std::string& payload) {
  return header(opcode, static_cast<std::uint32_t>(payload.size())) + payload;
}

// Stops quietly on an error or a closed peer; MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
void send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Reads four bytes starting at `at`, lowest first; callers check that the string holds them.
std::uint32_t u32le(const std::string& b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

Peer::Peer(Options options) : options_(std::move(options)) {
  path_ = options_.folder / ("discord-ipc-" + std::to_string(options_.index));
  // A socket file left from an earlier run would make bind fail, so it is removed first.
  std::filesystem::remove(path_);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its terminating zero must fit in sun_path; addr was zeroed, so the copy below
  // stays terminated.
  if (listen_fd_ < 0 || path_.native().size() >= sizeof addr.sun_path) {
    throw std::runtime_error("fake Discord peer: cannot make a socket at " + path_.native());
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.native().size());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0) {
    throw std::runtime_error("fake Discord peer: cannot listen at " + path_.native());
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread starts last, once every descriptor it polls exists.
  thread_ = std::thread([this] { serve(); });
}

Peer::~Peer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // Joining before closing keeps the serving thread from polling descriptors that are already
  // closed.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::vector<Frame> Peer::frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

// Returns false when the limit passes with fewer than count frames recorded.
bool Peer::wait_for_frames(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
}

int Peer::connections() {
  std::lock_guard lock(mu_);
  return connections_;
}

void Peer::close_connections() {
  {
    std::lock_guard lock(mu_);
    close_requested_ = true;
  }
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // Wait until the serving thread has closed them, so that the next write surely fails.
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !close_requested_; });
}

// The frame is recorded and waiters woken before the reply is sent, so a waiter can see a frame
// whose reply has not gone out yet.
void Peer::on_frame(int fd, Frame frame) {
  std::uint32_t opcode = frame.opcode;
  {
    std::lock_guard lock(mu_);
    frames_.push_back(std::move(frame));
  }
  cv_.notify_all();
  if (opcode != 0) {
    // Discord answers every command with a dispatch of its result.
    send_all(fd, frame_bytes(1, R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"x"})"));
    return;
  }
  switch (options_.handshake) {
    case Handshake::ready:
      send_all(fd, frame_bytes(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})"));
      break;
    case Handshake::empty: send_all(fd, frame_bytes(1, "")); break;
    case Handshake::not_utf8: send_all(fd, frame_bytes(1, "\xff\xfe{}")); break;
    case Handshake::not_json: send_all(fd, frame_bytes(1, "READY")); break;
    case Handshake::stall: break;
    case Handshake::close_mid_frame:
      // The header announces 100 payload bytes but only 10 follow before the connection is shut
      // down.
      send_all(fd, header(1, 100) + "0123456789");
      ::shutdown(fd, SHUT_RDWR);
      break;
    case Handshake::huge_length: send_all(fd, header(1, 0xFFFFFFF0u) + "{\"cmd\""); break;
  }
}

void Peer::serve() {
  std::map<int, std::string> clients;  // fd -> bytes not yet framed
  for (;;) {
    // The eventfd sits at index 0 and the listening socket at index 1, so client entries start at
    // index 2.
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    // When reads is off, clients are never polled: their frames stay unread and a hang-up goes
    // unnoticed.
    if (options_.reads) {
      for (auto& [fd, _] : clients) fds.push_back({fd, POLLIN, 0});
    }
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    {
      std::unique_lock lock(mu_);
      if (stop_) break;
      if (close_requested_) {
        for (auto& [fd, _] : clients) ::close(fd);
        clients.clear();
        close_requested_ = false;
        std::uint64_t drained;
        (void)!::read(wake_fd_, &drained, sizeof drained);
        lock.unlock();
        cv_.notify_all();
        continue;
      }
    }
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // A new client joins the poll set from the next round on.
        clients.emplace(fd, std::string());
        std::lock_guard lock(mu_);
        ++connections_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int fd = fds[i].fd;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      std::string& pending = clients[fd];
      pending.append(buf, static_cast<size_t>(n));
      bool drop = false;
      // A frame needs the 8 header bytes plus its length, e.g. a 5-byte payload waits for 13
      // buffered bytes.
      while (pending.size() >= 8) {
        std::uint32_t length = u32le(pending, 4);
        // The length is checked before waiting for the payload, so an oversized announcement drops
        // the client at once.
        if (length > max_frame) {
          drop = true;
          break;
        }
        if (pending.size() < 8 + length) break;
        Frame f{u32le(pending, 0), pending.substr(8, length)};
        pending.erase(0, 8 + length);
        on_frame(fd, std::move(f));
      }
      if (drop) {
        ::close(fd);
        clients.erase(fd);
      }
    }
  }
  // On stop, clients still open are closed here; the listening socket and eventfd are closed by
  // the destructor.
  for (auto& [fd, _] : clients) ::close(fd);
}

}  // namespace corvale::fakes::discord
