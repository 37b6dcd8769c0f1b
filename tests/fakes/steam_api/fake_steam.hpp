// The test side of the fake Steamworks library: opens the same library file the program loads
// (the loader gets the same handle back) and resolves its fake_steam_* control functions.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvale::fakes {

inline constexpr const char* kFakeSteamApi = CORVALE_FAKE_STEAM_API;
inline constexpr const char* kFakeSteamApiIncomplete = CORVALE_FAKE_STEAM_API_INCOMPLETE;

class FakeSteam {
 public:
  // Opens the fake and resets its state. The fake stays loaded until the process ends, as the
  // program's loader keeps the real library.
  FakeSteam() {
    handle_ = ::dlopen(kFakeSteamApi, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) throw std::runtime_error(std::string("cannot open the fake: ") + ::dlerror());
    sym(reset_, "fake_steam_reset");
    sym(script_init_, "fake_steam_script_init");
    sym(set_init_gate_, "fake_steam_set_init_gate");
    sym(wait_init_callers_, "fake_steam_wait_init_callers");
    sym(init_env_, "fake_steam_init_env");
    sym(calls_, "fake_steam_calls");
    sym(overlaps_, "fake_steam_overlaps");
    sym(advance_ms_, "fake_steam_advance_ms");
    sym(push_callback_, "fake_steam_push_callback");
    sym(push_call_completed_, "fake_steam_push_call_completed");
    sym(set_results_not_ready_, "fake_steam_set_results_not_ready");
    sym(pending_callbacks_, "fake_steam_pending_callbacks");
    sym(add_friend_, "fake_steam_add_friend");
    sym(set_friend_count_unknown_, "fake_steam_set_friend_count_unknown");
    sym(set_avatar_, "fake_steam_set_avatar");
    sym(user_info_requests_, "fake_steam_user_info_requests");
    sym(set_subscriptions_, "fake_steam_set_subscriptions");
    sym(subscribed_, "fake_steam_subscribed");
    sym(set_item_, "fake_steam_set_item");
    sym(script_call_, "fake_steam_script_call");
    sym(script_download_, "fake_steam_script_download");
    reset_();
  }
  ~FakeSteam() = default;
  FakeSteam(const FakeSteam&) = delete;
  FakeSteam& operator=(const FakeSteam&) = delete;

  // The library's own functions, for driving it the way Steam's users do.
  template <class F>
  F function(const char* name) {
    F f = nullptr;
    sym(f, name);
    return f;
  }

  void reset() { reset_(); }
  // InitFlat answers these codes in turn; the last one repeats. None: always 0.
  void script_init(std::vector<int> codes) { script_init_(codes.data(), static_cast<int>(codes.size())); }
  // While closed, InitFlat waits inside the library.
  void set_init_gate(bool closed) { set_init_gate_(closed ? 1 : 0); }
  void wait_init_callers(int n) { wait_init_callers_(n); }
  // SteamAppId and SteamGameId as InitFlat call `i` saw them ("<unset>" when absent).
  std::pair<std::string, std::string> init_env(int i) {
    char a[64] = {}, g[64] = {};
    if (!init_env_(i, a, g, 64)) return {};
    return {a, g};
  }
  // How often a function was called (by its short name, e.g. "InitFlat", "SubscribeItem").
  int calls(const std::string& function) { return calls_(function.c_str()); }
  // Times two threads were inside dispatch passes at once.
  int overlaps() { return overlaps_(); }
  void advance_ms(uint64_t ms) { advance_ms_(ms); }
  void push_callback(int32_t id, const std::vector<uint8_t>& payload) {
    push_callback_(id, payload.data(), static_cast<int32_t>(payload.size()));
  }
  void push_call_completed(uint64_t call, int32_t callback_id, const std::vector<uint8_t>& result,
                           bool io_failure = false) {
    push_call_completed_(call, callback_id, result.data(), static_cast<int32_t>(result.size()),
                         io_failure ? 1 : 0);
  }
  void set_results_not_ready(bool on) { set_results_not_ready_(on ? 1 : 0); }
  int pending_callbacks() { return pending_callbacks_(); }

  struct Friend {
    uint64_t id = 0;
    std::string name;
    bool in_game = false;
    uint64_t game_id = 0;
    uint32_t ip = 0;
    uint16_t game_port = 0;
    uint16_t query_port = 0;
  };
  void add_friend(const Friend& f) {
    add_friend_(f.id, f.name.c_str(), f.in_game ? 1 : 0, f.game_id, f.ip, f.game_port,
                f.query_port);
  }
  void set_friend_count_unknown(bool on) { set_friend_count_unknown_(on ? 1 : 0); }
  void set_avatar(uint64_t id, int handle, bool size_ok, uint32_t w, uint32_t h, bool rgba_ok,
                  const std::vector<uint8_t>& pixels) {
    set_avatar_(id, handle, size_ok, w, h, rgba_ok, pixels.data(), static_cast<int>(pixels.size()));
  }
  // (steam id, name-only flag) of each RequestUserInformation call.
  std::vector<std::pair<uint64_t, bool>> user_info_requests() {
    uint64_t ids[64];
    int flags[64];
    int n = user_info_requests_(ids, flags, 64);
    std::vector<std::pair<uint64_t, bool>> out;
    for (int i = 0; i < n && i < 64; ++i) out.emplace_back(ids[i], flags[i] != 0);
    return out;
  }
  // `announced_extra`: how many more ids the count announces than the list then holds.
  void set_subscriptions(const std::vector<uint64_t>& ids, uint32_t announced_extra = 0) {
    set_subscriptions_(ids.data(), static_cast<uint32_t>(ids.size()), announced_extra);
  }
  bool subscribed(uint64_t id) { return subscribed_(id) != 0; }
  void set_item(uint64_t id, uint32_t state, bool has_install_info, uint64_t size = 0,
                uint32_t timestamp = 0) {
    set_item_(id, state, has_install_info ? 1 : 0, size, timestamp);
  }
  struct Call {
    int32_t result = 1;
    uint32_t delay_ms = 0;
    bool io_failure = false;
    bool never = false;
  };
  void script_subscribe(uint64_t id, Call c) { script_call_(0, id, c.result, c.delay_ms, c.io_failure, c.never); }
  void script_unsubscribe(uint64_t id, Call c) { script_call_(1, id, c.result, c.delay_ms, c.io_failure, c.never); }
  struct Download {
    bool accept = true;
    uint64_t total = 1000;
    uint64_t step_bytes = 1000;  // bytes added per step
    uint32_t step_ms = 400;
    int64_t stall_after_steps = -1;  // growth stops after this many steps; -1 never
    uint32_t done_timestamp = 1'700'000'000;
  };
  void script_download(uint64_t id, Download d) {
    script_download_(id, d.accept, d.total, d.step_bytes, d.step_ms, d.stall_after_steps,
                     d.done_timestamp);
  }

 private:
  template <class F>
  void sym(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle_, name));
    if (!f) throw std::runtime_error(std::string("the fake lacks ") + name);
  }

  void* handle_ = nullptr;
  void (*reset_)() = nullptr;
  void (*script_init_)(const int*, int) = nullptr;
  void (*set_init_gate_)(int) = nullptr;
  void (*wait_init_callers_)(int) = nullptr;
  int (*init_env_)(int, char*, char*, int) = nullptr;
  int (*calls_)(const char*) = nullptr;
  int (*overlaps_)() = nullptr;
  void (*advance_ms_)(uint64_t) = nullptr;
  void (*push_callback_)(int32_t, const void*, int32_t) = nullptr;
  void (*push_call_completed_)(uint64_t, int32_t, const void*, int32_t, int) = nullptr;
  void (*set_results_not_ready_)(int) = nullptr;
  int (*pending_callbacks_)() = nullptr;
  void (*add_friend_)(uint64_t, const char*, int, uint64_t, uint32_t, uint16_t, uint16_t) = nullptr;
  void (*set_friend_count_unknown_)(int) = nullptr;
  void (*set_avatar_)(uint64_t, int, int, uint32_t, uint32_t, int, const uint8_t*, int) = nullptr;
  int (*user_info_requests_)(uint64_t*, int*, int) = nullptr;
  void (*set_subscriptions_)(const uint64_t*, uint32_t, uint32_t) = nullptr;
  int (*subscribed_)(uint64_t) = nullptr;
  void (*set_item_)(uint64_t, uint32_t, int, uint64_t, uint32_t) = nullptr;
  void (*script_call_)(int, uint64_t, int32_t, uint32_t, int, int) = nullptr;
  void (*script_download_)(uint64_t, int, uint64_t, uint64_t, uint32_t, int64_t, uint32_t) = nullptr;
};

}  // namespace corvale::fakes
