// A scriptable stand-in for the Steamworks library: the flat functions the program calls,
// behaving as the program relies on them, over a state each test scripts through the
// fake_steam_* functions. Time is the fake's own: it moves only when a test advances it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <pthread.h>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage and default visibility keep each name unmangled and exported, so the program's loader
// and FakeSteam::sym can find it with dlsym.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's records as laid out on Linux (packed to 4 bytes).
#pragma pack(push, 4)
struct CallbackMessage {
  // With 4-byte packing the pointer sits at offset 8 and the struct ends at 20 bytes, not 24; the
  // program reads these records with that layout.
  int32_t user;
  int32_t callback_id;
  uint8_t* payload;
  int32_t payload_size;
};
struct CallCompleted {
  uint64_t call;
  int32_t callback_id;
  uint32_t result_size;
};
struct FriendGame {
  uint64_t game_id;
  uint32_t game_ip;
  uint16_t game_port;
  uint16_t query_port;
  uint64_t lobby_id;
};
struct SubscribeResult {
  int32_t result;
  uint64_t id;
};
#pragma pack(pop)
// The asserts pin the packed sizes. SubscribeResult is 12 bytes only because packing removes the 4
// bytes of padding before its uint64_t.
static_assert(sizeof(CallbackMessage) == 20);
static_assert(sizeof(CallCompleted) == 16);
static_assert(sizeof(FriendGame) == 24);
static_assert(sizeof(SubscribeResult) == 12);

// kCallCompleted is the id of the queued message that announces a finished call; the other two tag
// the stored subscribe and unsubscribe results.
constexpr int32_t kCallCompleted = 703;
constexpr int32_t kSubscribeResultId = 1313;
constexpr int32_t kUnsubscribeResultId = 1315;
// Bit flags in Item::state. advance_download, DownloadItem and set_subscribed each change only
// their own bits.
constexpr uint32_t kSubscribed = 1, kInstalled = 4, kNeedsUpdate = 8, kDownloading = 16,
                   kPending = 32;

// The queue owns the payload. The pointer handed out by GetNextCallback stays valid until
// FreeLastCallback pops this entry.
struct Callback {
  int32_t id;
  std::vector<uint8_t> payload;
};

// Kept by call handle until GetAPICallResult fetches it once; callback_id must match the caller's
// expected id.
struct Result {
  int32_t callback_id;
  std::vector<uint8_t> bytes;
  bool io_failure;
};

// A subscribe or unsubscribe result waiting for fake time to reach due_ms. It changes the
// subscription only when delivered.
struct Scheduled {
  uint64_t due_ms;
  uint64_t call;
  int32_t callback_id;
  SubscribeResult result;
  bool io_failure;
  bool unsubscribe;
};

// Defaults: success (1), delivered at the next RunFrame, no I/O failure.
struct CallScript {
  int32_t result = 1;
  uint32_t delay_ms = 0;
  bool io_failure = false;
  bool never = false;
};

struct Download {
  bool accept = true;
  uint64_t total = 1000;
  uint64_t step_bytes = 1000;
  uint32_t step_ms = 400;
  int64_t stall_after_steps = -1;  // the count stops growing after this many steps
  uint32_t done_timestamp = 1'700'000'000;
};

struct Item {
  uint32_t state = 0;
  bool has_install_info = false;
  uint64_t size = 0;
  uint32_t timestamp = 0;
  // Only read while downloading is set; started_ms is the fake time when DownloadItem began it.
  Download download;
  bool downloading = false;
  uint64_t started_ms = 0;
};

struct Friend {
  uint64_t id;
  std::string name;
  bool in_game;
  FriendGame game;
};

struct Avatar {
  int handle;
  bool size_ok;
  uint32_t width, height;
  bool rgba_ok;
  std::vector<uint8_t> pixels;
};

// One mutex guards every field, and every exported function takes it, so calls from any thread see
// one consistent state.
struct State {
  std::mutex mu;
  std::condition_variable cv;
  // Initialisation
  std::vector<int> init_results;
  // Advances on every scripted InitFlat; reads past the end reuse the last code.
  size_t init_index = 0;
  // One (SteamAppId, SteamGameId) pair per InitFlat call, in call order.
  std::vector<std::pair<std::string, std::string>> init_env;
  bool initialised = false;
  bool init_gate = false;  // InitFlat waits until the gate is opened
  // How many InitFlat callers are currently blocked at the gate; fake_steam_wait_init_callers
  // waits on it.
  int init_waiting = 0;
  // Callbacks
  std::deque<Callback> queue;
  bool current = false;  // the front was handed out and not yet freed
  // Results by call handle. A second completion pushed for the same handle replaces the first.
  std::map<uint64_t, Result> results;
  std::vector<Scheduled> scheduled;
  bool results_not_ready = false;
  // Starts above zero, so a handle is never 0; make_call returns 0 only on failure.
  uint64_t next_call = 1000;
  // The fake clock in milliseconds; it moves only through fake_steam_advance_ms.
  uint64_t now_ms = 0;
  // Dispatch overlap
  uintptr_t pass_owner = 0;
  int overlaps = 0;
  // Calls
  std::map<std::string, int> calls;
  // Friends and avatars
  std::vector<Friend> friends;
  bool friend_count_unknown = false;
  std::vector<Avatar> avatars;
  std::map<uint64_t, int> avatar_of;  // steam id -> index in avatars
  std::vector<std::pair<uint64_t, bool>> user_info_requests;
  // Workshop
  std::vector<uint64_t> subscriptions;
  // Added to the count reported by GetNumSubscribedItems but never to the list itself.
  uint32_t announced_extra = 0;
  std::map<uint64_t, Item> items;
  std::map<uint64_t, CallScript> subscribe_scripts, unsubscribe_scripts;
};

State& st() {
  // Allocated once and never deleted, so calls made while the process exits still find the state
  // alive.
  static auto* s = new State;
  return *s;
}

// No thread_local here: dynamic TLS of a dlopened library trips the leak checker at exit.
uintptr_t this_thread_token() { return static_cast<uintptr_t>(::pthread_self()); }

// Only their addresses matter: they are the interface pointers handed out, and each interface
// function rejects any other pointer.
int ugc_object, friends_object, utils_object;

void count(State& s, const char* fn) { ++s.calls[fn]; }

uint64_t downloaded_bytes(State& s, const Item& item) {
  const auto& d = item.download;
  // Whole steps since the start. Worked example: total 1000, step_bytes 300, step_ms 400, started
  // at 0. At 900 ms that is 2 steps, 600 bytes; with stall_after_steps 1 it is 300. step_ms 0
  // counts as infinitely many steps.
  uint64_t steps = d.step_ms ? (s.now_ms - item.started_ms) / d.step_ms : UINT64_MAX;
  if (d.stall_after_steps >= 0 && steps > static_cast<uint64_t>(d.stall_after_steps)) {
    steps = static_cast<uint64_t>(d.stall_after_steps);
  }
  if (d.step_bytes == 0) return 0;
  // Compares against total/step_bytes before multiplying, so a huge step count cannot overflow. At
  // 1600 ms above, 4 steps exceed 1000/300=3 and give 1000. step_bytes 0 returns 0, so such a
  // download never finishes.
  if (steps > d.total / d.step_bytes) return d.total;
  return std::min(d.total, steps * d.step_bytes);
}

// Brings a download up to the fake's present: a finished one leaves the item installed.
void advance_download(State& s, Item& item) {
  if (!item.downloading || downloaded_bytes(s, item) < item.download.total) return;
  item.downloading = false;
  // Keeps only the subscribed bit and sets installed, which drops the downloading, needs-update
  // and pending bits.
  item.state = (item.state & kSubscribed) | kInstalled;
  item.has_install_info = true;
  item.size = item.download.total;
  item.timestamp = item.download.done_timestamp;
}

// operator[] creates a default item for an unknown id, so setters may run before the item is
// scripted.
Item& item(State& s, uint64_t id) { return s.items[id]; }

void set_subscribed(State& s, uint64_t id, bool on) {
  auto& subs = s.subscriptions;
  bool has = false;
  // Erasing invalidates the iterator, hence the immediate break. Adding keeps the existing order
  // and never duplicates an id.
  for (auto it = subs.begin(); it != subs.end(); ++it) {
    if (*it == id) {
      has = true;
      if (!on) {
        subs.erase(it);
        break;
      }
    }
  }
  if (on && !has) subs.push_back(id);
  auto& it = item(s, id);
  it.state = on ? (it.state | kSubscribed) : (it.state & ~kSubscribed);
}

void push_completed(State& s, uint64_t call, int32_t callback_id, std::vector<uint8_t> bytes,
                    bool io_failure) {
  // The queued message holds only the header (call, id, result size); the result bytes wait in
  // results until GetAPICallResult takes them.
  CallCompleted c{call, callback_id, static_cast<uint32_t>(bytes.size())};
  std::vector<uint8_t> payload(sizeof c);
  std::memcpy(payload.data(), &c, sizeof c);
  s.results[call] = Result{callback_id, std::move(bytes), io_failure};
  s.queue.push_back({kCallCompleted, std::move(payload)});
}

// Delivers the scheduled call results that are due, in order of time.
void deliver_due(State& s) {
  // Each round takes the earliest due entry; on equal due times, the first in vector order wins.
  // With entries due at 500 and 200 and now at 600, the 200 one is queued first.
  for (;;) {
    auto best = s.scheduled.end();
    for (auto it = s.scheduled.begin(); it != s.scheduled.end(); ++it) {
      if (it->due_ms <= s.now_ms && (best == s.scheduled.end() || it->due_ms < best->due_ms)) best = it;
    }
    if (best == s.scheduled.end()) return;
    Scheduled sc = *best;
    s.scheduled.erase(best);
    // The subscription changes only on result 1 without an I/O failure, and only at delivery, so
    // before that GetItemState still shows the old state.
    if (sc.result.result == 1 && !sc.io_failure) set_subscribed(s, sc.result.id, !sc.unsubscribe);
    std::vector<uint8_t> bytes(sizeof sc.result);
    std::memcpy(bytes.data(), &sc.result, sizeof sc.result);
    push_completed(s, sc.call, sc.callback_id, std::move(bytes), sc.io_failure);
  }
}

// Calls that need a live connection are misuse before one (counted as "misuse").
bool live(State& s) {
  // Every rejected call before InitFlat succeeds, or after Shutdown, adds one to the "misuse"
  // counter.
  if (!s.initialised) ++s.calls["misuse"];
  return s.initialised;
}

// Returns 0 before initialisation. With never set, a handle is still returned but nothing is
// scheduled, so its result never arrives. Even with delay 0, the result waits for the next
// RunFrame.
uint64_t make_call(uint64_t id, bool unsubscribe) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, unsubscribe ? "UnsubscribeItem" : "SubscribeItem");
  if (!live(s)) return 0;
  auto& scripts = unsubscribe ? s.unsubscribe_scripts : s.subscribe_scripts;
  CallScript script = scripts.count(id) ? scripts[id] : CallScript{};
  uint64_t call = s.next_call++;
  if (!script.never) {
    s.scheduled.push_back({s.now_ms + script.delay_ms, call,
                           unsubscribe ? kUnsubscribeResultId : kSubscribeResultId,
                           SubscribeResult{script.result, id}, script.io_failure, unsubscribe});
  }
  return call;
}

}  // namespace

// ---- The library's functions ---------------------------------------------------------------

FAKE_EXPORT int SteamAPI_InitFlat(char* message) {
  auto& s = st();
  std::unique_lock lock(s.mu);
  count(s, "InitFlat");
  const char* app = std::getenv("SteamAppId");
  const char* game = std::getenv("SteamGameId");
  s.init_env.emplace_back(app ? app : "<unset>", game ? game : "<unset>");
  // Counted and announced before waiting, so a test blocked in fake_steam_wait_init_callers wakes
  // while this caller holds the gate.
  ++s.init_waiting;
  s.cv.notify_all();
  // The wait releases mu, so other calls and the control functions keep working while InitFlat is
  // parked.
  s.cv.wait(lock, [&] { return !s.init_gate; });
  --s.init_waiting;
  int code = 0;
  if (!s.init_results.empty()) {
    // Codes {2,0} give 2, then 0, then 0 for every later call; an empty script always gives 0.
    code = s.init_results[std::min(s.init_index, s.init_results.size() - 1)];
    ++s.init_index;
  }
  // strncpy zero-pads up to 1023 bytes even for the empty message, so the caller's buffer must
  // hold at least that many.
  std::strncpy(message, code == 0 ? "" : "fake: Steam is not running", 1023);
  if (code == 0) s.initialised = true;
  return code;
}

FAKE_EXPORT void SteamAPI_ManualDispatch_Init() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "ManualDispatch_Init");
}

// Clears only the live flag; queued callbacks, results and items stay until fake_steam_reset.
FAKE_EXPORT void SteamAPI_Shutdown() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "Shutdown");
  s.initialised = false;
}

// The only valid pipe is 1; every dispatch function ignores other pipes.
FAKE_EXPORT int32_t SteamAPI_GetHSteamPipe() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  return s.initialised ? 1 : 0;
}

FAKE_EXPORT void SteamAPI_ManualDispatch_RunFrame(int32_t pipe) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "RunFrame");
  if (pipe != 1 || !live(s)) return;
  uintptr_t me = this_thread_token();
  // A pass still owned by another thread counts as an overlap; the new caller then takes
  // ownership.
  if (s.pass_owner != 0 && s.pass_owner != me) ++s.overlaps;
  s.pass_owner = me;
  deliver_due(s);
}

FAKE_EXPORT bool SteamAPI_ManualDispatch_GetNextCallback(int32_t pipe, CallbackMessage* out) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetNextCallback");
  if (pipe != 1 || !live(s)) return false;
  uintptr_t me = this_thread_token();
  // A caller that did not open the current pass counts as an overlap, and so does one that never
  // called RunFrame, since pass_owner is then 0.
  if (s.pass_owner != me) ++s.overlaps;
  if (s.queue.empty()) {
    if (s.pass_owner == me) s.pass_owner = 0;
    return false;
  }
  // The front is not removed: repeated calls return the same message until FreeLastCallback pops
  // it.
  auto& front = s.queue.front();
  s.current = true;
  *out = CallbackMessage{1, front.id, front.payload.data(),
                         static_cast<int32_t>(front.payload.size())};
  return true;
}

// The incomplete variant keeps this function out of its exports.
#ifdef FAKE_STEAM_INCOMPLETE
#define CALL_RESULT_EXPORT extern "C" __attribute__((visibility("hidden")))
#else
#define CALL_RESULT_EXPORT FAKE_EXPORT
#endif

CALL_RESULT_EXPORT bool SteamAPI_ManualDispatch_GetAPICallResult(int32_t pipe, uint64_t call,
                                                                 void* out, int size, int expected,
                                                                 bool* io_failure) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetAPICallResult");
  if (pipe != 1 || !live(s)) return false;
  if (s.pass_owner != this_thread_token()) ++s.overlaps;
  // While results_not_ready is set, every fetch fails and the result stays stored for later.
  if (s.results_not_ready) return false;
  auto it = s.results.find(call);
  if (it == s.results.end()) return false;
  const auto& r = it->second;
  // A wrong expected id or a buffer that is too small fails without consuming the result. Success
  // erases it, so a second fetch of the same call returns false.
  if (r.callback_id != expected || size < 0 || static_cast<size_t>(size) < r.bytes.size()) return false;
  std::memcpy(out, r.bytes.data(), r.bytes.size());
  *io_failure = r.io_failure;
  s.results.erase(it);
  return true;
}

FAKE_EXPORT void SteamAPI_ManualDispatch_FreeLastCallback(int32_t pipe) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "FreeLastCallback");
  if (pipe != 1 || !live(s)) return;
  if (s.pass_owner != this_thread_token()) ++s.overlaps;
  // Pops only a message handed out by GetNextCallback, so a stray free does not drop an unseen
  // callback.
  if (s.current && !s.queue.empty()) s.queue.pop_front();
  s.current = false;
}

FAKE_EXPORT void* SteamAPI_SteamUGC_v021() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // The interface getters return null until InitFlat succeeds and again after Shutdown.
  return s.initialised ? &ugc_object : nullptr;
}
FAKE_EXPORT void* SteamAPI_SteamFriends_v018() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  return s.initialised ? &friends_object : nullptr;
}
FAKE_EXPORT void* SteamAPI_SteamUtils_v010() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  return s.initialised ? &utils_object : nullptr;
}

// ---- Workshop ------------------------------------------------------------------------------

FAKE_EXPORT uint32_t SteamAPI_ISteamUGC_GetItemState(void* ugc, uint64_t id) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetItemState");
  if (ugc != &ugc_object || !live(s)) return 0;
  auto it = s.items.find(id);
  if (it == s.items.end()) return 0;
  // Advancing here means that polling the state alone is enough to finish a download once fake
  // time has passed.
  advance_download(s, it->second);
  return it->second.state;
}

FAKE_EXPORT bool SteamAPI_ISteamUGC_GetItemInstallInfo(void* ugc, uint64_t id, uint64_t* size,
                                                       char* folder, uint32_t folder_size,
                                                       uint32_t* timestamp) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetItemInstallInfo");
  if (ugc != &ugc_object || !live(s)) return false;
  auto it = s.items.find(id);
  if (it == s.items.end()) return false;
  advance_download(s, it->second);
  if (!it->second.has_install_info) return false;
  *size = it->second.size;
  *timestamp = it->second.timestamp;
  // The folder text is truncated to folder_size by snprintf; size and timestamp are written even
  // when folder is null.
  if (folder && folder_size > 0) std::snprintf(folder, folder_size, "/fake/workshop/%llu",
                                               static_cast<unsigned long long>(id));
  return true;
}

FAKE_EXPORT bool SteamAPI_ISteamUGC_GetItemDownloadInfo(void* ugc, uint64_t id, uint64_t* done,
                                                        uint64_t* total) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetItemDownloadInfo");
  if (ugc != &ugc_object || !live(s)) return false;
  auto it = s.items.find(id);
  if (it == s.items.end()) return false;
  advance_download(s, it->second);
  // False once the download has finished, including when it finished during this very call's
  // advance.
  if (!it->second.downloading) return false;
  *done = downloaded_bytes(s, it->second);
  *total = it->second.download.total;
  return true;
}

FAKE_EXPORT uint32_t SteamAPI_ISteamUGC_GetNumSubscribedItems(void* ugc, bool include_disabled) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, include_disabled ? "GetNumSubscribedItems(true)" : "GetNumSubscribedItems(false)");
  if (ugc != &ugc_object || !live(s)) return 0;
  // The count can exceed the list by announced_extra, so GetSubscribedItems may then return fewer
  // ids than announced.
  return static_cast<uint32_t>(s.subscriptions.size()) + s.announced_extra;
}

FAKE_EXPORT uint32_t SteamAPI_ISteamUGC_GetSubscribedItems(void* ugc, uint64_t* out, uint32_t max,
                                                           bool include_disabled) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, include_disabled ? "GetSubscribedItems(true)" : "GetSubscribedItems(false)");
  if (ugc != &ugc_object || !live(s)) return 0;
  // Copies at most max ids, in list order; it returns the number copied.
  uint32_t n = std::min<uint32_t>(max, static_cast<uint32_t>(s.subscriptions.size()));
  for (uint32_t i = 0; i < n; ++i) out[i] = s.subscriptions[i];
  return n;
}

FAKE_EXPORT uint64_t SteamAPI_ISteamUGC_SubscribeItem(void* ugc, uint64_t id) {
  // A wrong interface pointer is rejected before make_call, so such a call is not counted at all.
  if (ugc != &ugc_object) return 0;
  return make_call(id, false);
}

FAKE_EXPORT uint64_t SteamAPI_ISteamUGC_UnsubscribeItem(void* ugc, uint64_t id) {
  if (ugc != &ugc_object) return 0;
  return make_call(id, true);
}

FAKE_EXPORT bool SteamAPI_ISteamUGC_DownloadItem(void* ugc, uint64_t id, bool high_priority) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, high_priority ? "DownloadItem(high)" : "DownloadItem(normal)");
  if (ugc != &ugc_object || !live(s)) return false;
  auto& it = item(s, id);
  // A refused download returns false and changes no state.
  if (!it.download.accept) return false;
  // A repeated request while downloading keeps the original start time and progress.
  if (!it.downloading) {
    it.downloading = true;
    it.started_ms = s.now_ms;
    it.state = (it.state & ~(kNeedsUpdate | kPending)) | kDownloading;
  }
  return true;
}

// ---- Friends -------------------------------------------------------------------------------

FAKE_EXPORT int SteamAPI_ISteamFriends_GetFriendCount(void* friends, int flags) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetFriendCount");
  // Any flags value other than 4 gets -1, as does a count the test marked unknown.
  if (friends != &friends_object || !live(s) || flags != 4 || s.friend_count_unknown) return -1;
  return static_cast<int>(s.friends.size());
}

FAKE_EXPORT uint64_t SteamAPI_ISteamFriends_GetFriendByIndex(void* friends, int index, int flags) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetFriendByIndex");
  if (friends != &friends_object || !live(s) || flags != 4) return 0;
  if (index < 0 || static_cast<size_t>(index) >= s.friends.size()) return 0;
  return s.friends[static_cast<size_t>(index)].id;
}

FAKE_EXPORT bool SteamAPI_ISteamFriends_GetFriendGamePlayed(void* friends, uint64_t id,
                                                            FriendGame* out) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetFriendGamePlayed");
  if (friends != &friends_object || !live(s)) return false;
  // The first friend with the id wins; a friend who is not in game returns false without touching
  // out.
  for (const auto& f : s.friends) {
    if (f.id != id) continue;
    if (!f.in_game) return false;
    *out = f.game;
    return true;
  }
  return false;
}

FAKE_EXPORT const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void* friends, uint64_t id) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetFriendPersonaName");
  if (friends != &friends_object || !live(s)) return "";
  for (const auto& f : s.friends) {
    if (f.id == id) return f.name.c_str();
  }
  return "";
}

FAKE_EXPORT int SteamAPI_ISteamFriends_GetMediumFriendAvatar(void* friends, uint64_t id) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetMediumFriendAvatar");
  if (friends != &friends_object || !live(s)) return 0;
  auto it = s.avatar_of.find(id);
  // Handle 0 means no avatar. When an id is set twice, the newest avatar is used.
  return it == s.avatar_of.end() ? 0 : s.avatars[static_cast<size_t>(it->second)].handle;
}

FAKE_EXPORT bool SteamAPI_ISteamFriends_RequestUserInformation(void* friends, uint64_t id,
                                                               bool name_only) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "RequestUserInformation");
  if (friends != &friends_object || !live(s)) return false;
  // Only recorded, always accepted; no callback is queued in reply.
  s.user_info_requests.emplace_back(id, name_only);
  return true;
}

namespace {
const Avatar* avatar_by_handle(State& s, int handle) {
  for (const auto& a : s.avatars) {
    // Handle 0 never matches. With duplicate handles, the earliest avatar is returned.
    if (a.handle == handle && handle != 0) return &a;
  }
  return nullptr;
}
}  // namespace

FAKE_EXPORT bool SteamAPI_ISteamUtils_GetImageSize(void* utils, int image, uint32_t* width,
                                                   uint32_t* height) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetImageSize");
  if (utils != &utils_object || !live(s)) return false;
  const Avatar* a = avatar_by_handle(s, image);
  if (!a || !a->size_ok) return false;
  *width = a->width;
  *height = a->height;
  return true;
}

FAKE_EXPORT bool SteamAPI_ISteamUtils_GetImageRGBA(void* utils, int image, uint8_t* out, int size) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  count(s, "GetImageRGBA");
  if (utils != &utils_object || !live(s)) return false;
  const Avatar* a = avatar_by_handle(s, image);
  if (!a || !a->rgba_ok) return false;
  // Width times height times 4 bytes; 2x2 needs 16. Only min(need, pixels.size()) bytes are
  // copied, so a short pixel list leaves the rest of out untouched.
  size_t need = static_cast<size_t>(a->width) * a->height * 4;
  if (size < 0 || static_cast<size_t>(size) < need) return false;
  std::memcpy(out, a->pixels.data(), std::min(need, a->pixels.size()));
  return true;
}

// ---- Control -------------------------------------------------------------------------------

FAKE_EXPORT void fake_steam_reset() {
  // next_call and init_waiting are kept, so call handles keep growing across resets and callers
  // still parked in InitFlat stay counted.
  auto& s = st();
  std::lock_guard lock(s.mu);
  s.init_results.clear();
  s.init_index = 0;
  s.init_env.clear();
  s.initialised = false;
  s.init_gate = false;
  s.queue.clear();
  s.current = false;
  s.results.clear();
  s.scheduled.clear();
  s.results_not_ready = false;
  s.now_ms = 0;
  s.pass_owner = 0;
  s.overlaps = 0;
  s.calls.clear();
  s.friends.clear();
  s.friend_count_unknown = false;
  s.avatars.clear();
  s.avatar_of.clear();
  s.user_info_requests.clear();
  s.subscriptions.clear();
  s.announced_extra = 0;
  s.items.clear();
  s.subscribe_scripts.clear();
  s.unsubscribe_scripts.clear();
  // The gate is now open, so waking the waiters lets any InitFlat blocked at the gate return.
  s.cv.notify_all();
}

FAKE_EXPORT void fake_steam_script_init(const int* results, int n) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // Restarts the script from its first code.
  s.init_results.assign(results, results + n);
  s.init_index = 0;
}

FAKE_EXPORT void fake_steam_set_init_gate(int closed) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  s.init_gate = closed != 0;
  // Opening the gate wakes every blocked InitFlat; closing it affects only later callers.
  s.cv.notify_all();
}

// Waits until `n` callers are inside InitFlat.
FAKE_EXPORT void fake_steam_wait_init_callers(int n) {
  auto& s = st();
  std::unique_lock lock(s.mu);
  // Returns once at least n callers are blocked at the gate, counting callers that arrived
  // earlier.
  s.cv.wait(lock, [&] { return s.init_waiting >= n; });
}

FAKE_EXPORT int fake_steam_init_env(int call, char* app_id, char* game_id, int size) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // Returns 0 for an index not yet recorded; FakeSteam then returns an empty pair.
  if (call < 0 || static_cast<size_t>(call) >= s.init_env.size() || size <= 0) return 0;
  std::snprintf(app_id, static_cast<size_t>(size), "%s", s.init_env[static_cast<size_t>(call)].first.c_str());
  std::snprintf(game_id, static_cast<size_t>(size), "%s", s.init_env[static_cast<size_t>(call)].second.c_str());
  return 1;
}

FAKE_EXPORT int fake_steam_calls(const char* function) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  auto it = s.calls.find(function);
  return it == s.calls.end() ? 0 : it->second;
}

FAKE_EXPORT int fake_steam_overlaps() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  return s.overlaps;
}

FAKE_EXPORT void fake_steam_advance_ms(uint64_t ms) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // Only moves the clock. Due results are queued at the next RunFrame, and downloads advance at
  // the next item query.
  s.now_ms += ms;
}

FAKE_EXPORT void fake_steam_push_callback(int32_t id, const void* data, int32_t size) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  const auto* p = static_cast<const uint8_t*>(data);
  // A negative or zero size queues an empty payload.
  s.queue.push_back({id, std::vector<uint8_t>(p, p + (size > 0 ? size : 0))});
}

FAKE_EXPORT void fake_steam_push_call_completed(uint64_t call, int32_t callback_id,
                                                const void* result, int32_t size, int io_failure) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  const auto* p = static_cast<const uint8_t*>(result);
  push_completed(s, call, callback_id, std::vector<uint8_t>(p, p + (size > 0 ? size : 0)),
                 io_failure != 0);
}

FAKE_EXPORT void fake_steam_set_results_not_ready(int on) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  s.results_not_ready = on != 0;
}

FAKE_EXPORT int fake_steam_pending_callbacks() {
  auto& s = st();
  std::lock_guard lock(s.mu);
  return static_cast<int>(s.queue.size());
}

FAKE_EXPORT void fake_steam_add_friend(uint64_t id, const char* name, int in_game, uint64_t game_id,
                                       uint32_t ip, uint16_t game_port, uint16_t query_port) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // The lobby id is always 0.
  s.friends.push_back({id, name, in_game != 0, FriendGame{game_id, ip, game_port, query_port, 0}});
}

FAKE_EXPORT void fake_steam_set_friend_count_unknown(int on) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  s.friend_count_unknown = on != 0;
}

FAKE_EXPORT void fake_steam_set_avatar(uint64_t id, int handle, int size_ok, uint32_t width,
                                       uint32_t height, int rgba_ok, const uint8_t* pixels,
                                       int len) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // Appended, never replaced: avatar_of points at the newest entry for this id, while older
  // entries stay reachable by handle.
  s.avatar_of[id] = static_cast<int>(s.avatars.size());
  s.avatars.push_back({handle, size_ok != 0, width, height, rgba_ok != 0,
                       std::vector<uint8_t>(pixels, pixels + (len > 0 ? len : 0))});
}

FAKE_EXPORT int fake_steam_user_info_requests(uint64_t* ids, int* name_only, int max) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  int n = 0;
  for (const auto& [id, flag] : s.user_info_requests) {
    if (n >= max) break;
    ids[n] = id;
    name_only[n] = flag ? 1 : 0;
    ++n;
  }
  // Returns the total number of recorded requests, which can exceed max; only the first max are
  // written.
  return static_cast<int>(s.user_info_requests.size());
}

FAKE_EXPORT void fake_steam_set_subscriptions(const uint64_t* ids, uint32_t n,
                                              uint32_t announced_extra) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // Replaces the list. Items that are no longer listed keep their subscribed bit.
  s.subscriptions.assign(ids, ids + n);
  s.announced_extra = announced_extra;
  for (uint32_t i = 0; i < n; ++i) item(s, ids[i]).state |= kSubscribed;
}

FAKE_EXPORT int fake_steam_subscribed(uint64_t id) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  for (uint64_t x : s.subscriptions) {
    if (x == id) return 1;
  }
  return 0;
}

FAKE_EXPORT void fake_steam_set_item(uint64_t id, uint32_t state, int has_install_info,
                                     uint64_t size, uint32_t timestamp) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  auto& it = item(s, id);
  // Overwrites the whole state, including the subscribed bit, but leaves any running download as
  // it is.
  it.state = state;
  it.has_install_info = has_install_info != 0;
  it.size = size;
  it.timestamp = timestamp;
}

FAKE_EXPORT void fake_steam_script_call(int unsubscribe, uint64_t id, int32_t result,
                                        uint32_t delay_ms, int io_failure, int never) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  (unsubscribe ? s.unsubscribe_scripts : s.subscribe_scripts)[id] =
      CallScript{result, delay_ms, io_failure != 0, never != 0};
}

FAKE_EXPORT void fake_steam_script_download(uint64_t id, int accept, uint64_t total,
                                            uint64_t step_bytes, uint32_t step_ms,
                                            int64_t stall_after_steps, uint32_t done_timestamp) {
  auto& s = st();
  std::lock_guard lock(s.mu);
  // Replacing the script of a running download keeps its start time, so progress is computed again
  // with the new step values.
  item(s, id).download = Download{accept != 0, total, step_bytes, step_ms, stall_after_steps,
                                  done_timestamp};
}
