/*
 * Wraps a loaded Steam library behind a process-wide Connector that loads it once, initialises it
 * lazily with a pause after each failed init, and then keeps one SteamClient for the rest of the
 * process. SteamClient pumps the library's callback queue by hand: dispatch runs a frame, routes
 * completed-call results to one-shot handlers registered by call handle, and other callbacks to
 * lasting handlers registered by id. Friend and avatar queries take the client from the connector,
 * pump callbacks first, then read from the library directly. Init and result codes are turned into
 * texts for messages.
 */
#include "steam_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::steam {

namespace {

constexpr const char* kTarget = "corvale::steam_client";

struct ResultText {
  int32_t code;
  std::string_view text;
};

// Steam's result codes 2 to 131, without 4 and 127.
constexpr ResultText kResultTexts[] = {
    {2, "a generic failure from the steamworks API"},
    {3, "there isn't a network connection to steam or it failed to connect"},
    {5, "password or ticket is invalid"},
    {6, "user logged in elsewhere"},
    {7, "the protocol version is incorrect"},
    {8, "a parameter is invalid"},
    {9, "a file was not found"},
    {10, "method busy"},
    {11, "object in invalid state"},
    {12, "name is invalid"},
    {13, "email is invalid"},
    {14, "name is not unique"},
    {15, "access denied"},
    {16, "operation timed out"},
    {17, "VAC2 banned"},
    {18, "account not found"},
    {19, "steamID is invalid"},
    {20, "requested service is unavailable"},
    {21, "user not logged on"},
    {22, "request is pending"},
    {23, "encryption/decryption failed"},
    {24, "insufficient privilege"},
    {25, "limit exceeded"},
    {26, "access revoked"},
    {27, "access expired"},
    {28, "licence/guest pass already redeemed"},
    {29, "request is a duplicate"},
    {30, "all games requested already owned"},
    {31, "ip address not found"},
    {32, "failed to write change"},
    {33, "failed to acquire access lock"},
    {34, "logon session replaced"},
    {35, "connect failed"},
    {36, "handshake failed"},
    {37, "IO failure"},
    {38, "remote disconnect"},
    {39, "failed to find the requested shopping cart"},
    {40, "action blocked"},
    {41, "target is ignoring sender"},
    {42, "no matches found"},
    {43, "account disabled"},
    {44, "service is read only"},
    {45, "account not featured"},
    {46, "administrator ok"},
    {47, "version mismatch with transmitted content"},
    {48, "CM cannot service user"},
    {49, "user already logged in, cached login failed"},
    {50, "user already logged in, please wait"},
    {51, "operation suspended/paused"},
    {52, "operation cancelled"},
    {53, "operation cancelled due to data corruption"},
    {54, "operation cancelled due to the disk being full"},
    {55, "remote/IPC call failed"},
    {56, "cannot verify unset password"},
    {57, "external account not linked to steam"},
    {58, "PSN ticket invalid"},
    {59, "external account already linked"},
    {60, "sync conflict between remote and local files"},
    {61, "new password is illegal"},
    {62, "new value is the same as old value"},
    {63, "2nd factor authentication failed"},
    {64, "cannot use old password"},
    {65, "invalid login auth code"},
    {66, "no email for 2nd factor authentication"},
    {67, "hardware not capable of IPT"},
    {68, "IPT init error"},
    {69, "restricted due to parental controls"},
    {70, "facebook query failed"},
    {71, "login denied due to exipred auth code"},
    {72, "IP login restriction failed"},
    {73, "account locked down"},
    {74, "account logon denied verified email required"},
    {75, "no matching URL"},
    {76, "bad response"},
    {77, "password re-entry required"},
    {78, "value is out of range"},
    {79, "unexpected error"},
    {80, "service disabled"},
    {81, "submitted files to CEG are invalid"},
    {82, "device is restricted from action"},
    {83, "region restrictions prevented action"},
    {84, "temporary rate limit exceeded"},
    {85, "two-factor authetication required for login"},
    {86, "item deleted"},
    {87, "account login denied, throttled"},
    {88, "two-factor code mismatched"},
    {89, "two-factor activation code mismatched"},
    {90, "account associated to multiple partners"},
    {91, "data not modified"},
    {92, "no mobile device associated with account"},
    {93, "time not synced correctly"},
    {94, "sms code validation failed"},
    {95, "account limit exceeded for resource"},
    {96, "account activity limit exceeded"},
    {97, "phone activity limited exceeded"},
    {98, "must refund to wallet instead of payment method"},
    {99, "email sending failed"},
    {100, "action cannot be performed until payment has settled"},
    {101, "valid captcha required"},
    {102, "game server login token has been banned"},
    {103, "game server owner denied"},
    {104, "invalid item type"},
    {105, "IP banned from action"},
    {106, "game server login token expired"},
    {107, "insufficient wallet funds for action"},
    {108, "too many actions pending"},
    {109, "no site licenses found"},
    {110, "WG network send size exceeded"},
    {111, "the user is not mutually friends"},
    {112, "the user is limited"},
    {113, "item can't be removed"},
    {114, "account has been deleted"},
    {115, "A license for this already exists, but cancelled"},
    {116, "access is denied because of a community cooldown (probably from support profile data resets)"},
    {117, "No launcher was specified, but a launcher was needed to choose correct realm for operation."},
    {118, "User must agree to china SSA or global SSA before login"},
    {119, "The specified launcher type is no longer supported; the user should be directed elsewhere"},
    {120, "The user's realm does not match the realm of the requested resource"},
    {121, "signature check did not match"},
    {122, "Failed to parse input"},
    {123, "account does not have a verified phone number"},
    {124, "user device doesn't have enough battery charge currently to complete the action"},
    {125, "The operation requires a charger to be plugged in, which wasn't present"},
    {126, "Cached credential was invalid - user must reauthenticate"},
    {128, "The data being accessed is not supported by this API"},
    {129, "Reached the maximum size of the family"},
    {130, "The local data for the offline mode cache is insufficient to login"},
    {131, "retry the operation later"},
};

}  // namespace

// Only codes 1 and 2 have their own text; any other non-zero code from init_flat is reported as an
// outdated client.
std::string_view init_failure_text(int code) {
  switch (code) {
    case 1: return "Some other failure";
    case 2: return "We cannot connect to Steam, steam probably isn't running";
    default: return "Steam client appears to be out of date";
  }
}

std::string result_text(int32_t code) {
  // lower_bound needs kResultTexts sorted by ascending code, which the table keeps; a code with no
  // entry, such as 4, falls through to the text naming the number.
  auto it = std::lower_bound(std::begin(kResultTexts), std::end(kResultTexts), code,
                             [](const ResultText& r, int32_t c) { return r.code < c; });
  if (it != std::end(kResultTexts) && it->code == code) return std::string(it->text);
  return "Steam answered with the unknown result code " + std::to_string(code);
}

// ---- Clock ---------------------------------------------------------------------------------

namespace {
class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::steady_clock::duration d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& real_clock() {
  // Never freed, so references to the clock stay valid until the process ends.
  static auto* clock = new RealClock;
  return *clock;
}

void set_app_environment() {
  // setenv with overwrite set replaces any values already in the environment; both variables get
  // the same app id text.
  std::string value(kAppIdText);
  ::setenv("SteamAppId", value.c_str(), 1);
  ::setenv("SteamGameId", value.c_str(), 1);
}

// ---- SteamClient ---------------------------------------------------------------------------

SteamClient::SteamClient(std::shared_ptr<sw::Library> library, Clock& clock)
    : library_(std::move(library)), clock_(clock) {}

SteamClient::~SteamClient() {
  // Pending handlers are dropped uncalled (their waiters see the sending end gone).
  library_->shutdown();
}

// A second registration for the same handle replaces the earlier handler, which is then dropped
// uncalled.
void SteamClient::register_call_result(sw::CallHandle call, CallResultHandler handler) {
  CallResultHandler replaced;
  {
    std::lock_guard lock(calls_mu_);
    auto& slot = calls_[call];
    replaced = std::exchange(slot, std::move(handler));
  }
  // `replaced` goes here, outside the lock.
}

sw::CallHandle SteamClient::call_with_result(
    const std::function<sw::CallHandle(sw::Library&)>& call, CallResultHandler handler) {
  // Holding the dispatch mutex across the call and the registration means a dispatch pass cannot
  // see the call complete before its handler is in calls_; otherwise the completion would find no
  // handler and its result would be lost.
  std::lock_guard pass(dispatch_mu_);
  sw::CallHandle handle = call(*library_);
  // A zero handle is returned as is and registers nothing.
  if (handle != 0) register_call_result(handle, std::move(handler));
  return handle;
}

void SteamClient::register_callback(int32_t callback_id, CallbackHandler handler) {
  CallbackHandler replaced;
  // `replaced` is declared before the lock, so it is destroyed after the lock is released and the
  // old handler's destructor runs outside the mutex.
  std::lock_guard lock(callbacks_mu_);
  replaced = std::exchange(callbacks_[callback_id], std::move(handler));
}

size_t SteamClient::registered_call_results() const {
  std::lock_guard lock(calls_mu_);
  return calls_.size();
}

void SteamClient::dispatch() {
  // The dispatch mutex is held for the whole pass, so passes never overlap and call_with_result
  // waits for a running pass to end.
  std::lock_guard pass(dispatch_mu_);
  sw::Library& api = *library_;
  sw::Pipe pipe = api.pipe();
  api.run_frame(pipe);
  sw::CallbackMessage msg;
  // At most kMaxCallbacksPerPass messages per pass; the rest stay in the library's queue for the
  // next pass.
  for (size_t n = 0; n < kMaxCallbacksPerPass && api.next_callback(pipe, msg); ++n) {
    // A null payload or a size of zero or below counts as empty, so an empty span is passed on and
    // the completed-call branch skips the message.
    auto size = msg.payload && msg.payload_size > 0 ? static_cast<size_t>(msg.payload_size) : 0;
    if (msg.callback_id == kCallCompletedCallback) {
      // The completed call: its handle, the id of its result and the result's size.
      uint64_t call = 0;
      int32_t expected = 0;
      uint32_t result_size = 0;
      // A payload shorter than 16 bytes leaves call and result size unread, and the message is
      // skipped.
      if (size >= 16) {
        std::memcpy(&call, msg.payload, 8);
        std::memcpy(&expected, msg.payload + 8, 4);
        std::memcpy(&result_size, msg.payload + 12, 4);
      }
      // A result larger than kMaxResultBytes is not fetched, and its handler stays registered.
      if (size >= 16 && result_size <= kMaxResultBytes) {
        // buffer_ only grows and is reused by every pass, so `out` is valid only until the next
        // result: a handler must copy what it keeps.
        if (buffer_.size() < result_size) buffer_.resize(result_size);
        std::span<uint8_t> out(buffer_.data(), result_size);
        bool io_failure = false;
        // When call_result fails nothing is delivered and the handler stays in calls_.
        if (api.call_result(pipe, call, out, expected, io_failure)) {
          CallResultHandler handler;
          {
            std::lock_guard lock(calls_mu_);
            if (auto it = calls_.find(call); it != calls_.end()) {
              // Call-result handlers are one-shot: taken out and erased, then called after
              // calls_mu_ is released, so a handler may call register_call_result without
              // deadlocking on it.
              handler = std::move(it->second);
              calls_.erase(it);
            }
          }
          if (handler) handler(out, io_failure);
        }
      }
    } else {
      CallbackHandler handler;
      {
        std::lock_guard lock(callbacks_mu_);
        // Callback handlers are copied, not moved, so they stay registered for later messages with
        // the same id.
        if (auto it = callbacks_.find(msg.callback_id); it != callbacks_.end()) handler = it->second;
      }
      if (handler) handler(std::span<const uint8_t>(msg.payload, size));
    }
    // Every message taken is freed before the next is read, including skipped ones and those with
    // no handler.
    api.free_last_callback(pipe);
  }
}

// ---- Connector -----------------------------------------------------------------------------

Connector::Connector() : Connector(Options{}) {}

Connector::Connector(Options options)
    : load_(std::move(options.load)), clock_(options.clock ? options.clock : &real_clock()) {
  // Without an injected loader the library is looked for on the default search path.
  if (!load_) load_ = [] { return sw::load(sw::default_search_path()); };
}

std::shared_ptr<SteamClient> Connector::client() {
  std::lock_guard lock(slot_mu_);
  // Once connected, the same client is returned without touching the library again.
  if (client_) return client_;
  // The library is loaded at most once: after a failed load library_ stays empty and every later
  // call returns none without retrying.
  if (!loaded_) {
    loaded_ = true;
    auto loaded = load_();
    if (loaded) {
      library_ = std::move(*loaded);
    } else {
      ZV_LOG(info, kTarget, "Steam features are off: " + loaded.error());
    }
  }
  if (!library_) return nullptr;
  auto now = clock_->now();
  // Within kRetryAfter of the last failed init, returns none without trying again; the difference
  // is truncated to whole seconds, so 1.9 s counts as 1 s.
  if (last_failure_ &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *last_failure_) < kRetryAfter) {
    return nullptr;
  }
  std::string message;  // the library's own text: kept out of the log
  int code = library_->init_flat(message);
  if (code != 0) {
    ZV_LOG(info, kTarget,
           "Steam is not available (" + std::string(init_failure_text(code)) + "); will retry");
    // The pause is counted from after the failed init_flat returned.
    last_failure_ = clock_->now();
    return nullptr;
  }
  // Runs once per successful init, before any SteamClient exists.
  library_->manual_dispatch_init();
  ZV_LOG(info, kTarget, "connected to Steam");
  // The client shares ownership of the library and keeps the connector's clock by reference.
  client_ = std::make_shared<SteamClient>(library_, *clock_);
  // Clearing the failure time means a later failure starts a fresh pause.
  last_failure_.reset();
  return client_;
}

namespace {
std::mutex& connector_mu() {
  static auto* mu = new std::mutex;
  return *mu;
}
Connector*& connector_slot() {
  static Connector* slot = nullptr;
  return slot;
}
}  // namespace

Connector& connector() {
  std::lock_guard lock(connector_mu());
  auto*& slot = connector_slot();
  // Created on first use under connector_mu, so concurrent first callers share one Connector.
  if (!slot) slot = new Connector();  // never destroyed: the connection lasts the process
  return *slot;
}

std::shared_ptr<SteamClient> steam_client() { return connector().client(); }

void detail::reset_connector_for_tests(Connector::Options options) {
  std::lock_guard lock(connector_mu());
  auto*& slot = connector_slot();
  // Replaces the process's connector with one built from `options`; the old connector is
  // destroyed, and with it any SteamClient that only it still held.
  delete slot;
  slot = new Connector(std::move(options));
}

void run_steam_callbacks(Connector& steam) {
  auto client = steam.client();
  // Without Steam there is nothing to pump and the call does nothing.
  if (!client) return;
  client->dispatch();
}

// ---- Friends -------------------------------------------------------------------------------

namespace {
// More friends than Steam allows are not looked at.
constexpr int kMaxFriends = 10'000;

std::string dotted(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}
}  // namespace

std::optional<SteamFriend> next_friend_in_dayz(sw::Library& api, sw::Friends friends,
                                               uint64_t steam_id, uint32_t app_id) {
  sw::FriendGame game;
  if (!api.friend_game_played(friends, steam_id, game)) return std::nullopt;
  // Only the low 24 bits of the game id are compared with app_id; a friend in another game yields
  // nothing.
  if ((game.game_id & 0xFFFFFF) != app_id) return std::nullopt;
  SteamFriend f;
  // A server address is built only when both the IP and the query port are non-zero; the game port
  // is copied either way.
  if (game.game_ip != 0 && game.query_port != 0) {
    f.query_addr = dotted(game.game_ip) + ":" + std::to_string(game.query_port);
  }
  f.game_port = game.game_port;
  // The persona name is made valid UTF-8 before it is stored.
  f.name = zora_veve::text::to_valid_utf8(api.friend_persona_name(friends, steam_id));
  f.steam_id = steam_id;
  return f;
}

void sort_friends(std::vector<SteamFriend>& friends) {
  struct Keyed {
    bool no_server;
    std::string lower;
    SteamFriend f;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(friends.size());
  for (auto& f : friends) {
    // The sort keys are computed once per friend instead of in every comparison.
    keyed.push_back({!f.query_addr.has_value(), zora_veve::text::to_lower(f.name), std::move(f)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // Friends with a server address sort first; between those alike the lower-cased name decides,
    // and the stable sort keeps Steam's order for identical keys.
    if (a.no_server != b.no_server) return b.no_server;
    return a.lower < b.lower;  // byte order of the UTF-8 text
  });
  friends.clear();
  for (auto& k : keyed) friends.push_back(std::move(k.f));
}

std::vector<SteamFriend> friends_in_dayz(Connector& steam) {
  auto client = steam.client();
  if (!client) return {};
  // Pending callbacks are pumped before friend state is read.
  client->dispatch();
  sw::Library& api = client->api();
  sw::Friends friends = api.friends();
  int count = api.friend_count(friends, kRegularFriends);
  std::vector<uint64_t> ids;
  // A count of zero or below leaves the list empty; larger counts are capped at kMaxFriends.
  if (count > 0) {
    count = std::min(count, kMaxFriends);
    ids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ids.push_back(api.friend_by_index(friends, i, kRegularFriends));
  }
  std::vector<SteamFriend> out;
  for (uint64_t id : ids) {
    if (auto f = next_friend_in_dayz(api, friends, id, kAppId)) out.push_back(std::move(*f));
  }
  sort_friends(out);
  return out;
}

// ---- Avatars -------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> medium_avatar(uint64_t steam_id, Connector& steam) {
  auto client = steam.client();
  if (!client) return std::nullopt;
  client->dispatch();
  sw::Library& api = client->api();
  sw::Friends friends = api.friends();
  sw::Utils utils = api.utils();
  int image = api.medium_friend_avatar(friends, steam_id);
  // Zero means no avatar image is available.
  if (image != 0) {
    uint32_t width = 0, height = 0;
    // An image of another size would not fill the 64 x 64 reply correctly.
    if (api.image_size(utils, image, width, height) && width == kAvatarSide &&
        height == kAvatarSide) {
      // The buffer is zero-filled to kAvatarBytes before image_rgba writes into it.
      std::vector<uint8_t> rgba(kAvatarBytes, 0);
      if (api.image_rgba(utils, image, rgba)) return rgba;
    }
  }
  // Reached when there is no image, its size differs or reading failed: asks Steam for the user's
  // information and returns none.
  api.request_user_information(friends, steam_id, false);
  return std::nullopt;
}

}  // namespace corvale::steam
