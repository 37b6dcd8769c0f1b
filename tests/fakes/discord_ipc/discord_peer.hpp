// A stand-in for the Discord client's local IPC endpoint: listens on `folder`/discord-ipc-N,
// answers the handshake as scripted, records every frame it receives and answers activity
// frames the way Discord does. Stops when destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvale::fakes::discord {

// How the peer answers a handshake.
enum class Handshake {
  ready,            // a READY dispatch frame
  empty,            // a frame with a zero-length payload
  not_utf8,         // a payload of invalid UTF-8
  not_json,         // a payload that is text but not JSON
  stall,            // no answer at all; the connection stays open
  close_mid_frame,  // a header announcing 100 bytes, 10 of them, then the connection closes
  huge_length,      // a header announcing 4 GiB - 16 bytes, a few of them, then nothing
};

struct Frame {
  std::uint32_t opcode = 0;
  std::string payload;
  bool operator==(const Frame&) const = default;
};

class Peer {
 public:
  struct Options {
    std::filesystem::path folder;
    int index = 0;
    Handshake handshake = Handshake::ready;
    bool reads = true;  // false: connections are accepted and never read from
  };

  explicit Peer(Options options);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Every frame received so far, over all connections, in order.
  std::vector<Frame> frames();
  // Waits until `count` frames have arrived or `limit` has passed; false on the latter.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds limit);
  int connections();
  // Closes every accepted connection, as a Discord client that quits.
  void close_connections();

 private:
  void serve();
  void on_frame(int fd, Frame frame);

  Options options_;
  std::filesystem::path path_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  int connections_ = 0;
  bool close_requested_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace corvale::fakes::discord
