// The process-wide connection to the locally running Steam client, made through the
// Steamworks library: created on first use (retried no sooner than 5 s after a failure), kept
// until the process ends, with callbacks dispatched by hand by whoever waits for a result.
// Also the friends who are playing DayZ and their avatars.
//
// While the connection exists Steam treats this process as DayZ (app 221100) running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/steamworks.hpp"

namespace corvale::steam {

namespace sw = platform::steamworks;

inline constexpr std::string_view kAppIdText = "221100";
inline constexpr uint32_t kAppId = 221100;
// The callback that announces a completed asynchronous call.
inline constexpr int32_t kCallCompletedCallback = 703;
// Whole seconds after a failed attempt before the next one.
inline constexpr std::chrono::seconds kRetryAfter{5};
// The friend flag for the user's regular friends.
inline constexpr int kRegularFriends = 4;

// The text of an initialisation failure code.
std::string_view init_failure_text(int code);
// The text of a Steam result code; codes the table does not know get a text naming the code.
std::string result_text(int32_t code);
inline constexpr int32_t kResultOk = 1;
inline constexpr int32_t kResultIoFailure = 37;

// Monotonic time and sleeping for everything that waits on Steam; tests give a virtual one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::steady_clock::duration d) = 0;
};
Clock& real_clock();

// Sets SteamAppId and SteamGameId to "221100", the way the library learns which game this
// process is. Called once at start-up, before any other thread exists: changing the
// environment while other threads read it is not safe.
void set_app_environment();

// Called at most once with the raw result bytes and the library's I/O-failure flag.
using CallResultHandler = std::function<void(std::span<const uint8_t> result, bool io_failure)>;
using CallbackHandler = std::function<void(std::span<const uint8_t> payload)>;

// A connected client, shared by reference count. Releasing the last reference shuts the
// library down; the process-wide slot keeps one until the process ends.
class SteamClient {
 public:
  SteamClient(std::shared_ptr<sw::Library> library, Clock& clock);
  ~SteamClient();
  SteamClient(const SteamClient&) = delete;
  SteamClient& operator=(const SteamClient&) = delete;

  sw::Library& api() { return *library_; }
  Clock& clock() { return clock_; }

  // Stores `handler` for the call; one already stored under the same call is dropped uncalled.
  void register_call_result(sw::CallHandle call, CallResultHandler handler);
  // Makes an asynchronous call and registers `handler` for its result with no dispatch pass in
  // between, so a result that completes at once cannot be delivered before its handler is
  // there. Returns the call's handle; 0 (no call made) registers nothing.
  sw::CallHandle call_with_result(const std::function<sw::CallHandle(sw::Library&)>& call,
                                  CallResultHandler handler);
  // Standing handlers by callback id (the program registers none; others are discarded).
  void register_callback(int32_t callback_id, CallbackHandler handler);

  // One manual-dispatch pass: lets Steam produce its pending callbacks, delivers completed
  // calls to their handlers and frees each callback. Every pass, from any thread, holds the
  // client's one dispatch lock; handlers run outside the registries' locks, so a handler may
  // register another.
  void dispatch();

  size_t registered_call_results() const;

 private:
  static constexpr size_t kMaxResultBytes = 64 * 1024;
  static constexpr size_t kMaxCallbacksPerPass = 4096;

  std::shared_ptr<sw::Library> library_;
  Clock& clock_;
  std::mutex dispatch_mu_;
  std::vector<uint8_t> buffer_;  // reused across passes, grown as needed; under dispatch_mu_
  mutable std::mutex calls_mu_;
  std::unordered_map<sw::CallHandle, CallResultHandler> calls_;
  std::mutex callbacks_mu_;
  std::unordered_map<int32_t, CallbackHandler> callbacks_;
};

// The client slot: the library is loaded on first use; a connection attempt is made when
// asked and no sooner than 5 whole seconds after a failed one; once connected the client is
// kept.
class Connector {
 public:
  using Loader = std::function<zora_veve::Result<std::shared_ptr<sw::Library>, std::string>()>;
  struct Options {
    Loader load;            // none: the library from this machine's search path
    Clock* clock = nullptr;  // none: the real clock
  };

  Connector();
  explicit Connector(Options options);
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // The client, or none when Steam is not available now. Concurrent callers wait for an
  // attempt under way and see its outcome.
  std::shared_ptr<SteamClient> client();
  Clock& clock() { return *clock_; }

 private:
  Loader load_;
  Clock* clock_;
  std::mutex slot_mu_;
  bool loaded_ = false;
  std::shared_ptr<sw::Library> library_;  // none after loading: no library on this machine
  std::shared_ptr<SteamClient> client_;
  std::optional<std::chrono::steady_clock::time_point> last_failure_;
};

// The process-wide slot.
Connector& connector();
std::shared_ptr<SteamClient> steam_client();

// One dispatch pass on the process-wide client, if there is one.
void run_steam_callbacks(Connector& steam = connector());
inline void dispatch_steam_callbacks(SteamClient& client) { client.dispatch(); }
inline void register_call_result(SteamClient& client, sw::CallHandle call,
                                 CallResultHandler handler) {
  client.register_call_result(call, std::move(handler));
}

// ---- Friends playing DayZ ------------------------------------------------------------------

struct SteamFriend {
  std::string name;                       // persona name, invalid UTF-8 replaced by U+FFFD
  std::optional<std::string> query_addr;  // "ip:port" of the server's query port
  uint16_t game_port = 0;
  uint64_t steam_id = 0;
  bool operator==(const SteamFriend&) const = default;
};

// The user's regular friends who play DayZ now: on a server first, then by lower-cased name.
// Empty when Steam is not available.
std::vector<SteamFriend> friends_in_dayz(Connector& steam = connector());
std::optional<SteamFriend> next_friend_in_dayz(sw::Library& api, sw::Friends friends,
                                               uint64_t steam_id, uint32_t app_id);
void sort_friends(std::vector<SteamFriend>& friends);

// ---- Avatars -------------------------------------------------------------------------------

inline constexpr uint32_t kAvatarSide = 64;
inline constexpr size_t kAvatarBytes = kAvatarSide * kAvatarSide * 4;

// A friend's medium avatar as 64 x 64 RGBA pixels, rows from the top. None when Steam is not
// available or does not have the image yet; then Steam is asked to fetch the user's data.
std::optional<std::vector<uint8_t>> medium_avatar(uint64_t steam_id,
                                                  Connector& steam = connector());

namespace detail {
// Replaces the process-wide slot (tests only; not while other threads use it).
void reset_connector_for_tests(Connector::Options options);
}  // namespace detail

}  // namespace corvale::steam
