// Discord Rich Presence: what the user is doing (browsing servers, or playing on a server
// since some time) shown on their Discord profile through the local IPC channel of the Discord
// client. Presence is off when the build setting of the Discord application id is blank.
//
// Every exchange with Discord happens on one sender thread of the presence, never on the
// caller's: callers only change what should be shown, and the sender shows the latest of it.
// A change is decided under one small lock together with the play state, so a browsing report
// that comes late can never replace the playing activity, and an exit watcher of an older
// launch can never end a newer one.
//
//   presence::process_presence().show_browsing_presence(250);
//   auto gen = presence::process_presence().start_playing_presence(name, 12, 60);
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/discord_ipc.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::presence {

inline constexpr std::string_view log_target = "corvale::presence";

// Texts of the activities.
inline constexpr std::string_view browsing_state = "Browsing servers";
inline constexpr std::string_view servers_online = " servers online";
inline constexpr std::string_view players_suffix = " players";
inline constexpr std::string_view unnamed_server = "a DayZ server";
inline constexpr std::string_view large_image = "corvale";
inline constexpr std::string_view large_text = "Corvale";
// Discord refuses longer activity texts; server names are cut to this many characters.
inline constexpr std::size_t max_text_chars = 128;
// Largest reply payload read from Discord; a longer announced length is a failed read.
inline constexpr std::uint32_t max_reply_bytes = 64 * 1024;

// Failures of the IPC channel, as logged.
inline constexpr std::string_view err_connect = "failed to connect to IPC socket";
inline constexpr std::string_view err_write = "failed to write to IPC socket";
inline constexpr std::string_view err_read = "failed to read to IPC socket";
inline constexpr std::string_view err_utf8 = "failed to recieve valid UTF-8 response";
inline constexpr std::string_view err_json = "failed to parse response json";

inline constexpr std::uint32_t op_handshake = 0;
inline constexpr std::uint32_t op_frame = 1;

struct Activity {
  std::string state;
  std::string details;
  std::optional<std::int64_t> start;  // seconds since 1970-01-01 UTC
  bool operator==(const Activity&) const = default;
};

// ---- The wire format (pure) -----------------------------------------------------------------

// Opcode and payload length, little-endian, then the payload.
std::string encode_frame(std::uint32_t opcode, std::string_view payload);
// {"client_id":"…","v":1}
std::string handshake_payload(std::string_view client_id);
// SET_ACTIVITY with the activity, or null to clear it; keys in ascending byte order.
std::string set_activity_payload(const Activity* activity, std::uint32_t pid,
                                 std::string_view nonce);
// A version-4 UUID from 16 random bytes, lower-case 8-4-4-4-12.
std::string nonce_from_bytes(std::array<std::uint8_t, 16> bytes);

// ---- The activity texts (pure) --------------------------------------------------------------

Activity browsing_activity(std::uint64_t count);
// "{players}/{max} players" and the server's name: trimmed, "a DayZ server" under two
// characters, made valid UTF-8 and cut to max_text_chars.
Activity playing_activity(std::string_view server_name, unsigned players, unsigned max_players,
                          std::int64_t start);
// The first `max_chars` characters of valid UTF-8 text.
std::string cut_text(std::string_view text, std::size_t max_chars);

// ---- One connection to Discord --------------------------------------------------------------

using Connector = std::function<std::unique_ptr<platform::IpcStream>()>;
using RandomBytes = std::function<std::array<std::uint8_t, 16>()>;

// Connects when there is no connection and sends activities, logging as it goes; forgets the
// connection when a send fails. One thread at a time: the presence's sender owns it.
class DiscordClient {
 public:
  DiscordClient(std::string client_id, Connector connect, RandomBytes random, std::uint32_t pid);

  void set_presence(const Activity& activity);
  // Clears the activity when connected; a failure is ignored and the connection kept.
  void clear_activity();
  bool connected() const { return stream_ != nullptr; }

 private:
  zora_veve::Result<std::unique_ptr<platform::IpcStream>, std::string_view> connect();
  bool send_activity(const Activity* activity);

  std::string client_id_;
  Connector connect_;
  RandomBytes random_;
  std::uint32_t pid_;
  std::unique_ptr<platform::IpcStream> stream_;
};

// ---- The process-wide presence state --------------------------------------------------------

struct PresenceOptions {
  std::string application_id;  // trimmed here; blank: presence off
  Connector connect;           // none: platform::connect_discord with the usual folders
  RandomBytes random;          // none: the system's cryptographic generator
  std::uint32_t pid = 0;       // 0: this process
  // Whether the game's process runs (the exit watcher's check). None: never running.
  std::function<bool()> game_running;
  // The exit watcher's clock and sleep. None: the steady clock and a real sleep.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::seconds)> sleep;
  // The start time of a playing activity. None: the system clock.
  std::function<std::int64_t()> unix_now;
  // Starts an exit watcher's body. None: a detached thread of its own.
  std::function<void(std::function<void()>)> spawn;
};

inline constexpr std::chrono::seconds exit_check_period{15};
inline constexpr std::chrono::seconds exit_start_limit{240};

class Presence {
 public:
  explicit Presence(PresenceOptions options);
  // Stops the sender once it has handled what it was given (the process-wide presence is never
  // destroyed).
  ~Presence();
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  bool enabled() const { return enabled_; }

  // The page's server count: remembered, and shown unless a game is being played.
  void show_browsing_presence(std::uint64_t count);
  // After a join started the game: shows the playing activity from now on, starts a new
  // launch generation and its exit watcher. Returns that generation, or none when presence is
  // off (then nothing happens at all).
  std::optional<std::uint64_t> start_playing_presence(std::string_view server_name,
                                                      unsigned players, unsigned max_players);
  // The exit watcher's body for launch `generation`: waits for the game to appear and to end
  // (or gives up), then shows the browsing activity again or clears it. Ends silently when a
  // newer launch took over.
  void watch_game_exit(std::uint64_t generation);

  // Waits until the sender has handled every change made before the call.
  void flush();

  bool in_game() const { return in_game_.load(); }
  std::uint64_t generation() const { return generation_.load(); }
  std::uint64_t last_browsing_count() const { return last_browsing_count_.load(); }

 private:
  struct Clear {};
  using Wanted = std::variant<std::monostate, Activity, Clear>;

  void submit(Wanted wanted);  // with mu_ held
  void sender_loop();
  bool current(std::uint64_t generation) const;

  PresenceOptions options_;
  bool enabled_;
  std::atomic<bool> in_game_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> last_browsing_count_{0};

  std::unique_ptr<DiscordClient> client_;  // the sender's only
  std::mutex mu_;                          // guards what follows; never held during traffic
  std::condition_variable changed_, handled_cv_;
  Wanted wanted_;
  std::uint64_t submitted_ = 0, handled_ = 0;
  bool stop_ = false, broken_ = false;
  std::thread sender_;
};

// Whether the build has a Discord application id (the quick command discord_available).
bool discord_available();
// The process's presence, built from the build settings on first use, never destroyed.
Presence& process_presence();

}  // namespace corvale::presence
