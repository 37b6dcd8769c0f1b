// What the Steam client knows of DayZ's Workshop items and the jobs that change them: the
// installed-mod list with its update state, and the install and unsubscribe jobs with their
// progress events. All of it is blocking code for the runtime's blocking pool.
//
// The Workshop folder scan and the game folder's mod links are not done here: the jobs take
// them through WorkshopDisk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "steam_client.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::mods {

// ---- Errors --------------------------------------------------------------------------------

inline constexpr std::string_view kSteamNotRunning = "Steam is not running";
inline constexpr std::string_view kSubscriptionDropped = "subscription callback was dropped";
inline constexpr std::string_view kUnsubscribeDropped = "unsubscribe callback was dropped";
inline constexpr std::string_view kNoResponse = "Steam did not respond";

struct ManageError {
  enum class Kind { Steam, SubscribeRefused, DownloadRefused, Stalled };
  Kind kind = Kind::Steam;
  uint64_t workshop_id = 0;  // SubscribeRefused, DownloadRefused, Stalled
  std::string text;          // Steam: what went wrong; SubscribeRefused: the reason

  static ManageError steam(std::string text) { return {Kind::Steam, 0, std::move(text)}; }
  static ManageError subscribe_refused(uint64_t id, std::string reason) {
    return {Kind::SubscribeRefused, id, std::move(reason)};
  }
  static ManageError download_refused(uint64_t id) { return {Kind::DownloadRefused, id, {}}; }
  static ManageError stalled(uint64_t id) { return {Kind::Stalled, id, {}}; }

  // The text the page shows.
  std::string message() const;
  bool operator==(const ManageError&) const = default;
};

// ---- Events --------------------------------------------------------------------------------

inline constexpr std::string_view kInstallProgressEvent = "mod-install-progress";
inline constexpr std::string_view kRemoveProgressEvent = "mod-remove-progress";

struct InstallProgress {
  uint64_t index = 0;  // 0-based position in the job's list
  uint64_t total = 0;
  uint64_t workshop_id = 0;
  uint64_t bytes_downloaded = 0;
  uint64_t bytes_total = 0;
  bool done = false;
  bool operator==(const InstallProgress&) const = default;
};

struct RemoveProgress {
  uint64_t index = 0;
  uint64_t total = 0;
  uint64_t workshop_id = 0;
  bool done = false;
  bool operator==(const RemoveProgress&) const = default;
};

void emit_install_progress(platform::AppHandle& app, const InstallProgress& p);
void emit_remove_progress(platform::AppHandle& app, const RemoveProgress& p);

// ---- The installed-mod list ----------------------------------------------------------------

struct InstalledMod {
  uint64_t workshop_id = 0;
  std::string name;
  uint64_t size_bytes = 0;
  bool installed = false;
  bool subscribed = false;
  bool needs_update = false;
  std::optional<std::string> link_name;
  std::optional<uint32_t> updated_at;
  bool operator==(const InstalledMod&) const = default;
};

struct ModList {
  std::vector<InstalledMod> mods;
  std::vector<std::string> dangling_links;
  uint64_t total_bytes = 0;
  bool operator==(const ModList&) const = default;
};

// The disk side the jobs need: the Workshop folder scan and the game folder's mod links.
struct WorkshopDisk {
  struct Item {
    std::optional<std::string> meta_name;  // from meta.cpp
    std::optional<std::string> mod_name;   // from mod.cpp
  };
  struct Link {
    std::string name;             // the link's name as the link index gives it
    std::filesystem::path path;   // the link itself
  };
  // The item folders of the Workshop content folder by id; the error is the I/O error's text.
  std::function<zora_veve::Result<std::map<uint64_t, Item>, std::string>(
      const std::filesystem::path& workshop_dir)>
      scan;
  // The mod link of each Workshop id in the game folder.
  std::function<std::map<uint64_t, Link>(const std::filesystem::path& dayz_dir)> index_links;
  // The names of the mod links whose target is gone, in order.
  std::function<std::vector<std::string>(const std::filesystem::path& dayz_dir)> dangling_links;
  // Removes one link (never a real folder); the error is the link error's text.
  std::function<zora_veve::Result<void, std::string>(const Link& link)> remove_link;
};

// Item state flags.
inline constexpr uint32_t kItemInstalled = 4;
inline constexpr uint32_t kItemNeedsUpdate = 8;
inline constexpr uint32_t kItemDownloading = 16;
inline constexpr uint32_t kItemDownloadPending = 32;

// Every item the user is subscribed to or has a folder for, with its state and link.
zora_veve::Result<ModList, ManageError> list_mods_job(
    const std::filesystem::path& workshop_dir, const std::filesystem::path& dayz_dir,
    const WorkshopDisk& disk, steam::Connector& steam = steam::connector());

// ---- Update state --------------------------------------------------------------------------

// Merges remote update times (Unix seconds) into the process-wide cache.
void cache_update_times(const std::map<uint64_t, uint32_t>& times);
std::optional<uint32_t> cached_update_time(uint64_t workshop_id);

// The installed content is older than the cached remote update time.
bool needs_update(steam::SteamClient& client, uint64_t workshop_id);
// Installed, nothing pending, and not older than the cached remote update time.
bool is_current(steam::SteamClient& client, uint64_t workshop_id);

// The given ids (order and repeats kept) that are installed and out of date; empty without
// Steam.
std::vector<uint64_t> outdated_mods_job(const std::vector<uint64_t>& ids,
                                        steam::Connector& steam = steam::connector());

// ---- Install and unsubscribe ---------------------------------------------------------------

inline constexpr std::chrono::seconds kSubscribeTimeout{30};
inline constexpr std::chrono::seconds kUnsubscribeTimeout{20};
inline constexpr std::chrono::seconds kStallLimit{180};
inline constexpr std::chrono::milliseconds kInstallPoll{400};
inline constexpr std::chrono::milliseconds kUnsubscribePoll{100};

// Subscribes to and downloads each item in order, with "mod-install-progress" events, until
// Steam has it installed and current. Returns the ids as given, or the text of the first
// failure (which ends the job).
zora_veve::Result<std::vector<uint64_t>, std::string> install_job(
    const std::vector<uint64_t>& ids, platform::AppHandle& app,
    steam::Connector& steam = steam::connector());

// Removes each item's mod link and unsubscribes, with a "mod-remove-progress" event before
// and after each item. A failing item is logged and left out. Returns the ids Steam confirmed,
// in order; fails only without Steam (an empty list succeeds without asking).
zora_veve::Result<std::vector<uint64_t>, ManageError> unsubscribe_job(
    const std::vector<uint64_t>& ids, const std::filesystem::path& dayz_dir,
    platform::AppHandle& app, const WorkshopDisk& disk, steam::Connector& steam = steam::connector());

// The outcome a subscribe or unsubscribe call result carries: none for success, else the
// reason.
std::optional<std::string> subscribe_outcome(std::span<const uint8_t> result, bool io_failure);

namespace detail {
void clear_update_times_for_tests();
}  // namespace detail

}  // namespace corvale::mods

template <>
struct zora_veve::json::Record<corvale::mods::InstallProgress> {
  using T = corvale::mods::InstallProgress;
  static constexpr std::string_view name = "InstallProgress";
  static constexpr auto fields = std::make_tuple(
      json::req("index", &T::index), json::req("total", &T::total),
      json::req("workshop_id", &T::workshop_id), json::req("bytes_downloaded", &T::bytes_downloaded),
      json::req("bytes_total", &T::bytes_total), json::req("done", &T::done));
};

template <>
struct zora_veve::json::Record<corvale::mods::RemoveProgress> {
  using T = corvale::mods::RemoveProgress;
  static constexpr std::string_view name = "RemoveProgress";
  static constexpr auto fields =
      std::make_tuple(json::req("index", &T::index), json::req("total", &T::total),
                      json::req("workshop_id", &T::workshop_id), json::req("done", &T::done));
};

template <>
struct zora_veve::json::Record<corvale::mods::InstalledMod> {
  using T = corvale::mods::InstalledMod;
  static constexpr std::string_view name = "InstalledMod";
  static constexpr auto fields = std::make_tuple(
      json::req("workshop_id", &T::workshop_id), json::req("name", &T::name),
      json::req("size_bytes", &T::size_bytes), json::req("installed", &T::installed),
      json::req("subscribed", &T::subscribed), json::req("needs_update", &T::needs_update),
      json::req("link_name", &T::link_name), json::req("updated_at", &T::updated_at));
};

template <>
struct zora_veve::json::Record<corvale::mods::ModList> {
  using T = corvale::mods::ModList;
  static constexpr std::string_view name = "ModList";
  static constexpr auto fields = std::make_tuple(json::req("mods", &T::mods),
                                                 json::req("dangling_links", &T::dangling_links),
                                                 json::req("total_bytes", &T::total_bytes));
};
