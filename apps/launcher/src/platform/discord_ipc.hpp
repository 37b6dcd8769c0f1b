// The local channel to the Discord client: a byte stream to the client's IPC endpoint, found
// and checked by the platform, every operation bounded by a time limit. The frames and the
// messages on it belong to the presence module; this layer only moves bytes.
//
//   auto stream = platform::connect_discord({});
//   if (stream && stream->write_all(frame)) { ... }
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::platform {

class IpcStream {
 public:
  virtual ~IpcStream() = default;
  // Writes all of `bytes` (short writes continued). False on an error, when the peer has
  // closed (never a signal) or when the time limit passes first.
  virtual bool write_all(std::string_view bytes) = 0;
  // Reads exactly out.size() bytes. False on an error, at the end of the stream or when the
  // time limit passes first.
  virtual bool read_exact(std::span<char> out) = 0;
  // Drops whatever the peer sent that nobody asked for; never waits.
  virtual void discard_input() = 0;
};

// Endpoint names "discord-ipc-0" to "discord-ipc-9".
inline constexpr int discord_ipc_endpoints = 10;

struct DiscordIpcOptions {
  std::vector<std::filesystem::path> folders;  // empty: discord_ipc_folders()
  std::chrono::milliseconds time_limit{2000};   // each connect, read or write
};

// Opens the first endpoint that accepts, trying discord-ipc-0 to -9 in turn, each in every
// folder. An endpoint that belongs to another user is never used. None when nothing opens.
std::unique_ptr<IpcStream> connect_discord(const DiscordIpcOptions& options);

// Where the Discord client puts its endpoints on this platform, in the order searched, from
// the environment `env` (a variable's value, none when unset).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::vector<std::filesystem::path> discord_ipc_folders(const EnvLookup& env);
std::vector<std::filesystem::path> discord_ipc_folders();

// Bytes from the operating system's cryptographic generator.
void secure_random(std::span<std::uint8_t> out);
// This process's id.
std::uint32_t process_id();

}  // namespace corvale::platform
