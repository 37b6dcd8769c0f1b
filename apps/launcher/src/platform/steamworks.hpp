// The Steamworks library: the calls the Steam client module makes into the locally running
// Steam client, as one table of functions of our own. The library is not part of the program:
// it is looked for on the machine at run time, and when it is absent (or lacks a function)
// there is no Steam client and every caller takes its fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dayz-core/support/result.hpp"

namespace corvale::platform::steamworks {

using Pipe = int32_t;
using CallHandle = uint64_t;  // an asynchronous call; 0 is no call
using SteamId = uint64_t;
using PublishedFileId = uint64_t;

// Interface objects of the library, fetched afresh for each use.
struct Ugc {
  void* ptr = nullptr;
};
struct Friends {
  void* ptr = nullptr;
};
struct Utils {
  void* ptr = nullptr;
};

// One pending callback as the library describes it. The payload stays valid until the
// callback is freed.
struct CallbackMessage {
  int32_t user = 0;
  int32_t callback_id = 0;
  const uint8_t* payload = nullptr;
  int32_t payload_size = 0;
};

// What a friend is playing.
struct FriendGame {
  uint64_t game_id = 0;   // the low 24 bits are the app id
  uint32_t game_ip = 0;   // host order, most significant byte first in the dotted form
  uint16_t game_port = 0;
  uint16_t query_port = 0;
  uint64_t lobby_id = 0;
};

struct InstallInfo {
  uint64_t size_on_disk = 0;
  std::string folder;
  uint32_t timestamp = 0;  // Unix seconds of the installed content
};

struct DownloadInfo {
  uint64_t downloaded = 0;
  uint64_t total = 0;
};

inline constexpr size_t kInitMessageSize = 1024;
inline constexpr size_t kInstallFolderSize = 4096;

// A loaded library. Every function maps to one call of the library's flat interface.
class Library {
 public:
  virtual ~Library() = default;

  // 0 = connected; otherwise the library's failure code. `message` receives its text.
  virtual int init_flat(std::string& message) = 0;
  virtual void manual_dispatch_init() = 0;
  virtual void shutdown() = 0;

  virtual Pipe pipe() = 0;
  virtual void run_frame(Pipe pipe) = 0;
  virtual bool next_callback(Pipe pipe, CallbackMessage& out) = 0;
  // Copies the result of a completed call into `out` (sized as announced).
  virtual bool call_result(Pipe pipe, CallHandle call, std::span<uint8_t> out,
                           int32_t expected_callback, bool& io_failure) = 0;
  virtual void free_last_callback(Pipe pipe) = 0;

  virtual Ugc ugc() = 0;
  virtual Friends friends() = 0;
  virtual Utils utils() = 0;

  virtual uint32_t item_state(Ugc ugc, PublishedFileId id) = 0;
  virtual std::optional<InstallInfo> item_install_info(Ugc ugc, PublishedFileId id) = 0;
  virtual std::optional<DownloadInfo> item_download_info(Ugc ugc, PublishedFileId id) = 0;
  virtual uint32_t subscribed_count(Ugc ugc, bool include_locally_disabled) = 0;
  // Fills `out` and returns how many entries the library says it wrote.
  virtual uint32_t subscribed_items(Ugc ugc, std::span<PublishedFileId> out,
                                    bool include_locally_disabled) = 0;
  virtual CallHandle subscribe_item(Ugc ugc, PublishedFileId id) = 0;
  virtual CallHandle unsubscribe_item(Ugc ugc, PublishedFileId id) = 0;
  virtual bool download_item(Ugc ugc, PublishedFileId id, bool high_priority) = 0;

  virtual int friend_count(Friends friends, int flags) = 0;
  virtual SteamId friend_by_index(Friends friends, int index, int flags) = 0;
  virtual bool friend_game_played(Friends friends, SteamId id, FriendGame& out) = 0;
  // The raw NUL-terminated name as the library gives it (not checked for UTF-8).
  virtual std::string friend_persona_name(Friends friends, SteamId id) = 0;
  virtual int medium_friend_avatar(Friends friends, SteamId id) = 0;
  virtual bool request_user_information(Friends friends, SteamId id, bool name_only) = 0;
  virtual bool image_size(Utils utils, int image, uint32_t& width, uint32_t& height) = 0;
  virtual bool image_rgba(Utils utils, int image, std::span<uint8_t> out) = 0;
};

// Where the library is looked for, in order: an explicit file (from the environment), then
// the folders of a Steam installation, then the system's own library search.
struct SearchPath {
  std::vector<std::filesystem::path> files;
};

using Getenv = std::function<std::optional<std::string>(std::string_view)>;

// The environment variable naming the library file; when set, only that file is tried.
inline constexpr std::string_view kLibraryVariable = "CORVALE_STEAMWORKS_LIBRARY";

// The search path from an environment and the program's folder: the variable's file alone
// when it is set; else the program's folder, the library folders of each Steam root, then
// the system search.
SearchPath search_path(const Getenv& getenv, const std::filesystem::path& program_dir);
// The same for this process.
SearchPath default_search_path();

// Loads the first library of the search path that can be opened and checks that it exports
// every function of the table. The error says what was tried or which function is missing.
zora_veve::Result<std::shared_ptr<Library>, std::string> load(const SearchPath& search);

}  // namespace corvale::platform::steamworks
