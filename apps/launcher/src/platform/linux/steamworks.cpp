// The Steamworks library on Linux: libsteam_api.so, opened with dlopen and checked at load for
// every function of the table. The library packs its records to 4 bytes on this platform.
#include "platform/steamworks.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>

#include "platform/steam_roots.hpp"
#include "dayz-core/support/env.hpp"

namespace corvale::platform::steamworks {

namespace fs = std::filesystem;

namespace {

// ---- The library's records, as laid out on Linux -------------------------------------------

#pragma pack(push, 4)
struct RawCallbackMessage {
  int32_t user;
  int32_t callback_id;
  uint8_t* payload;
  int32_t payload_size;
};
struct RawFriendGame {
  uint64_t game_id;
  uint32_t game_ip;
  uint16_t game_port;
  uint16_t query_port;
  uint64_t lobby_id;
};
#pragma pack(pop)
// With 4-byte packing the pointer sits at offset 8 and the record is 4+4+8+4 = 20 bytes; natural
// alignment would move payload_size and pad the record to 24, so this assert guards the layout the
// library uses.
static_assert(sizeof(RawCallbackMessage) == 20, "callback messages are packed to 4 bytes");
// 8+4+2+2+8 = 24 bytes, the same with or without packing, since lobby_id already falls on offset
// 16.
static_assert(sizeof(RawFriendGame) == 24);

// ---- The function table --------------------------------------------------------------------

// X(member, exported name, return type, parameter types...)
#define CORVALE_STEAMWORKS_FUNCTIONS(X)                                                        \
  X(init_flat, "SteamAPI_InitFlat", int, char*)                                               \
  X(manual_dispatch_init, "SteamAPI_ManualDispatch_Init", void)                               \
  X(shutdown, "SteamAPI_Shutdown", void)                                                      \
  X(get_pipe, "SteamAPI_GetHSteamPipe", int32_t)                                              \
  X(run_frame, "SteamAPI_ManualDispatch_RunFrame", void, int32_t)                             \
  X(next_callback, "SteamAPI_ManualDispatch_GetNextCallback", bool, int32_t,                  \
    RawCallbackMessage*)                                                                       \
  X(call_result, "SteamAPI_ManualDispatch_GetAPICallResult", bool, int32_t, uint64_t, void*,  \
    int, int, bool*)                                                                           \
  X(free_last_callback, "SteamAPI_ManualDispatch_FreeLastCallback", void, int32_t)            \
  X(ugc, "SteamAPI_SteamUGC_v021", void*)                                                     \
  X(friends, "SteamAPI_SteamFriends_v018", void*)                                             \
  X(utils, "SteamAPI_SteamUtils_v010", void*)                                                 \
  X(item_state, "SteamAPI_ISteamUGC_GetItemState", uint32_t, void*, uint64_t)                 \
  X(item_install_info, "SteamAPI_ISteamUGC_GetItemInstallInfo", bool, void*, uint64_t,        \
    uint64_t*, char*, uint32_t, uint32_t*)                                                     \
  X(item_download_info, "SteamAPI_ISteamUGC_GetItemDownloadInfo", bool, void*, uint64_t,      \
    uint64_t*, uint64_t*)                                                                      \
  X(subscribed_count, "SteamAPI_ISteamUGC_GetNumSubscribedItems", uint32_t, void*, bool)      \
  X(subscribed_items, "SteamAPI_ISteamUGC_GetSubscribedItems", uint32_t, void*, uint64_t*,    \
    uint32_t, bool)                                                                            \
  X(subscribe_item, "SteamAPI_ISteamUGC_SubscribeItem", uint64_t, void*, uint64_t)            \
  X(unsubscribe_item, "SteamAPI_ISteamUGC_UnsubscribeItem", uint64_t, void*, uint64_t)        \
  X(download_item, "SteamAPI_ISteamUGC_DownloadItem", bool, void*, uint64_t, bool)            \
  X(friend_count, "SteamAPI_ISteamFriends_GetFriendCount", int, void*, int)                   \
  X(friend_by_index, "SteamAPI_ISteamFriends_GetFriendByIndex", uint64_t, void*, int, int)    \
  X(friend_game_played, "SteamAPI_ISteamFriends_GetFriendGamePlayed", bool, void*, uint64_t,  \
    RawFriendGame*)                                                                            \
  X(friend_persona_name, "SteamAPI_ISteamFriends_GetFriendPersonaName", const char*, void*,   \
    uint64_t)                                                                                  \
  X(medium_friend_avatar, "SteamAPI_ISteamFriends_GetMediumFriendAvatar", int, void*,         \
    uint64_t)                                                                                  \
  X(request_user_information, "SteamAPI_ISteamFriends_RequestUserInformation", bool, void*,   \
    uint64_t, bool)                                                                            \
  X(image_size, "SteamAPI_ISteamUtils_GetImageSize", bool, void*, int, uint32_t*, uint32_t*)  \
  X(image_rgba, "SteamAPI_ISteamUtils_GetImageRGBA", bool, void*, int, uint8_t*, int)

// One function pointer per entry of the list above, each null until resolve sets it.
struct Table {
#define CORVALE_MEMBER(member, name, ret, ...) ret (*member)(__VA_ARGS__) = nullptr;
  CORVALE_STEAMWORKS_FUNCTIONS(CORVALE_MEMBER)
#undef CORVALE_MEMBER
};

// Resolves every function; the first missing one is named.
zora_veve::Result<Table, std::string> resolve(void* handle) {
  Table t;
// Expands to one block per exported name, in list order; the first dlsym that finds nothing
// returns the failure at once and leaves the handle open for the caller to close.
#define CORVALE_RESOLVE(member, name, ret, ...)                              \
  {                                                                          \
    void* sym = ::dlsym(handle, name);                                       \
    if (!sym) return zora_veve::fail(std::string("it has no function ") + name); \
    t.member = reinterpret_cast<decltype(t.member)>(sym);                    \
  }
  CORVALE_STEAMWORKS_FUNCTIONS(CORVALE_RESOLVE)
#undef CORVALE_RESOLVE
  return t;
}

constexpr int clamp_size(size_t n) {
  // The library takes sizes as int: a 3 GiB buffer is reported as 2147483647 bytes, while smaller
  // ones pass unchanged.
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
}

// Every call that takes a Ugc, Friends or Utils handle checks its pointer first and returns a
// neutral value (0, false, empty, nullopt, or -1 for friend_count) instead of calling the library
// with null.
class LinuxLibrary final : public Library {
 public:
  explicit LinuxLibrary(Table t) : t_(t) {}
  // The library stays loaded until the process ends: Steam's own threads may still run in it.
  ~LinuxLibrary() override = default;

  int init_flat(std::string& message) override {
    // Zero-filled, and its last byte is forced to NUL after the call, so the copy into message
    // stops inside the buffer even when the library fills it.
    std::array<char, kInitMessageSize> buffer{};
    int code = t_.init_flat(buffer.data());
    buffer.back() = '\0';
    message = buffer.data();
    return code;
  }
  void manual_dispatch_init() override { t_.manual_dispatch_init(); }
  void shutdown() override { t_.shutdown(); }

  Pipe pipe() override { return t_.get_pipe(); }
  void run_frame(Pipe pipe) override { t_.run_frame(pipe); }
  bool next_callback(Pipe pipe, CallbackMessage& out) override {
    RawCallbackMessage raw{};
    // The packed record is copied field by field into the caller's message; payload stays a
    // pointer into the library's memory.
    if (!t_.next_callback(pipe, &raw)) return false;
    out = {raw.user, raw.callback_id, raw.payload, raw.payload_size};
    return true;
  }
  bool call_result(Pipe pipe, CallHandle call, std::span<uint8_t> out, int32_t expected,
                   bool& io_failure) override {
    // Cleared first, so the caller reads false whenever the library leaves it unset.
    io_failure = false;
    return t_.call_result(pipe, call, out.data(), clamp_size(out.size()), expected, &io_failure);
  }
  void free_last_callback(Pipe pipe) override { t_.free_last_callback(pipe); }

  // The interface pointers are only wrapped; any may be null, which the methods below check.
  Ugc ugc() override { return {t_.ugc()}; }
  Friends friends() override { return {t_.friends()}; }
  Utils utils() override { return {t_.utils()}; }

  uint32_t item_state(Ugc ugc, PublishedFileId id) override {
    return ugc.ptr ? t_.item_state(ugc.ptr, id) : 0;
  }
  std::optional<InstallInfo> item_install_info(Ugc ugc, PublishedFileId id) override {
    if (!ugc.ptr) return std::nullopt;
    std::array<char, kInstallFolderSize> folder{};
    uint64_t size = 0;
    uint32_t stamp = 0;
    // The buffer's full size is passed as its limit, and its last byte is then set to NUL, so
    // folder.data() is read only up to a terminator inside the buffer.
    if (!t_.item_install_info(ugc.ptr, id, &size, folder.data(),
                              static_cast<uint32_t>(folder.size()), &stamp)) {
      return std::nullopt;
    }
    folder.back() = '\0';
    return InstallInfo{size, folder.data(), stamp};
  }
  std::optional<DownloadInfo> item_download_info(Ugc ugc, PublishedFileId id) override {
    if (!ugc.ptr) return std::nullopt;
    uint64_t done = 0, total = 0;
    if (!t_.item_download_info(ugc.ptr, id, &done, &total)) return std::nullopt;
    return DownloadInfo{done, total};
  }
  uint32_t subscribed_count(Ugc ugc, bool include_locally_disabled) override {
    return ugc.ptr ? t_.subscribed_count(ugc.ptr, include_locally_disabled) : 0;
  }
  uint32_t subscribed_items(Ugc ugc, std::span<PublishedFileId> out,
                            bool include_locally_disabled) override {
    // An empty span returns 0 without calling the library; a span of more than UINT32_MAX entries
    // is offered as UINT32_MAX.
    if (!ugc.ptr || out.empty()) return 0;
    auto n = out.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(out.size());
    return t_.subscribed_items(ugc.ptr, out.data(), n, include_locally_disabled);
  }
  CallHandle subscribe_item(Ugc ugc, PublishedFileId id) override {
    return ugc.ptr ? t_.subscribe_item(ugc.ptr, id) : 0;
  }
  CallHandle unsubscribe_item(Ugc ugc, PublishedFileId id) override {
    return ugc.ptr ? t_.unsubscribe_item(ugc.ptr, id) : 0;
  }
  bool download_item(Ugc ugc, PublishedFileId id, bool high_priority) override {
    // && skips the library call when the pointer is null, so the result is then false; the calls
    // below that use && work the same way.
    return ugc.ptr && t_.download_item(ugc.ptr, id, high_priority);
  }

  int friend_count(Friends friends, int flags) override {
    // -1 rather than 0, so a missing interface can be told apart from a user with no friends.
    return friends.ptr ? t_.friend_count(friends.ptr, flags) : -1;
  }
  SteamId friend_by_index(Friends friends, int index, int flags) override {
    return friends.ptr ? t_.friend_by_index(friends.ptr, index, flags) : 0;
  }
  bool friend_game_played(Friends friends, SteamId id, FriendGame& out) override {
    if (!friends.ptr) return false;
    RawFriendGame raw{};
    if (!t_.friend_game_played(friends.ptr, id, &raw)) return false;
    out = {raw.game_id, raw.game_ip, raw.game_port, raw.query_port, raw.lobby_id};
    return true;
  }
  std::string friend_persona_name(Friends friends, SteamId id) override {
    if (!friends.ptr) return {};
    const char* name = t_.friend_persona_name(friends.ptr, id);
    if (!name) return {};
    // strnlen stops at kMaxNameBytes, so a name with no terminator within that many bytes is cut
    // there; the bytes are copied, so the result does not depend on the library keeping its
    // string.
    return std::string(name, ::strnlen(name, kMaxNameBytes));
  }
  int medium_friend_avatar(Friends friends, SteamId id) override {
    return friends.ptr ? t_.medium_friend_avatar(friends.ptr, id) : 0;
  }
  bool request_user_information(Friends friends, SteamId id, bool name_only) override {
    return friends.ptr && t_.request_user_information(friends.ptr, id, name_only);
  }
  bool image_size(Utils utils, int image, uint32_t& width, uint32_t& height) override {
    return utils.ptr && t_.image_size(utils.ptr, image, &width, &height);
  }
  bool image_rgba(Utils utils, int image, std::span<uint8_t> out) override {
    return utils.ptr && t_.image_rgba(utils.ptr, image, out.data(), clamp_size(out.size()));
  }

 private:
  // A persona name is at most a few dozen characters; anything longer is cut here.
  static constexpr size_t kMaxNameBytes = 1024;
  Table t_;
};

// /proc/self/exe links to the running program; its folder is returned, or an empty path when the
// link cannot be read, which makes search_path skip the own-folder entry.
fs::path program_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

SearchPath search_path(const Getenv& getenv, const fs::path& own_dir) {
  constexpr const char* file = "libsteam_api.so";
  SearchPath s;
  // A chosen library replaces the whole search: it is the only entry, whether or not the file
  // exists.
  if (auto chosen = getenv(kLibraryVariable); chosen && !chosen->empty()) {
    s.files.emplace_back(*chosen);
    return s;
  }
  if (!own_dir.empty()) s.files.push_back(own_dir / file);
  // Order: the program's folder, then linux64 and ubuntu12_64 under each Steam root, then
  // ~/.steam/sdk64, then the bare name. With HOME set and no XDG_DATA_HOME this gives 1 + 6×2 + 1
  // + 1 = 15 entries.
  for (const auto& root : steam_root_candidates(getenv)) {
    s.files.push_back(root / "linux64" / file);
    s.files.push_back(root / "ubuntu12_64" / file);
  }
  if (auto home = getenv("HOME"); home && !home->empty()) {
    s.files.push_back(fs::path(*home) / ".steam" / "sdk64" / file);
  }
  s.files.emplace_back(file);  // a bare name: the system's library search
  return s;
}

// Uses the process environment and the running program's folder.
SearchPath default_search_path() { return search_path(zora_veve::env::get, program_dir()); }

// Example: if the program folder holds an unusable copy and a Steam root holds a working one, the
// root's copy wins; if no copy works, the returned message names the program folder's.
zora_veve::Result<std::shared_ptr<Library>, std::string> load(const SearchPath& search) {
  // The first library that loads and has every function wins; when none does, the first
  // library that was found but could not be used explains why.
  std::optional<std::string> unusable;
  for (const auto& file : search.files) {
    // A path is opened only when the file is there; a bare name goes to the system search.
    bool bare = !file.has_parent_path();
    // An error from the file check makes the path count as absent.
    std::error_code ec;
    if (!bare && !fs::is_regular_file(file, ec)) continue;
    // RTLD_NOW binds every reference when the library is opened, so unresolved dependencies fail
    // here rather than on a later call; RTLD_LOCAL keeps its symbols out of those that later
    // libraries see.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      // Only failures of a real path are kept, so a missing system library never becomes the
      // reported reason.
      if (!bare && !unusable) {
        unusable = "could not load " + file.string() + ": " + (why ? why : "unknown error");
      }
      continue;
    }
    auto table = resolve(handle);
    if (!table) {
      ::dlclose(handle);
      if (!unusable) unusable = "the library " + file.string() + " cannot be used: " + table.error();
      continue;
    }
    return std::shared_ptr<Library>(std::make_shared<LinuxLibrary>(*table));
  }
  if (unusable) return zora_veve::fail(std::move(*unusable));
  // Reached only when no listed path existed and the bare name did not load.
  return zora_veve::fail(std::string("no Steamworks library (libsteam_api.so) on this machine"));
}

}  // namespace corvale::platform::steamworks
