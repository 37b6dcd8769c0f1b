// What the commands need to join the mod pieces: the Workshop scan as the commands run it,
// the update check of the ready mods, the clean-up of dangling links, and the disk side the
// Steam jobs (the installed-mod list, installs and unsubscriptions) work with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "locate.hpp"
#include "mods/mod.hpp"
#include "mods/workshop.hpp"
#include "platform/links.hpp"
#include "mods/steam.hpp"
#include "dayz-core/support/result.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::mods {

// scan_workshop_items of the paths' Workshop folder on the blocking pool. Fails with
// "could not read the Workshop folder: " + the system's text, or "mod scan task failed: " +
// what ended the job.
boost::asio::awaitable<zora_veve::Result<LocalMods, std::string>> scan_workshop_folder(
    SteamPaths paths);

// The update check of a join and of the details panel: asks the Workshop for the update times
// within the api's limit (a late or failed answer is logged at debug level and Steam's own
// flag decides alone), caches them, then runs outdated_mods_job (Steam's item state with the
// cached times) on the blocking pool. No ids: an empty list at once.
boost::asio::awaitable<std::vector<std::uint64_t>> check_update_times(
    WorkshopApi api, std::vector<std::uint64_t> ids);

// Removes every dangling mod link and returns the removed links' names in the order found; a
// link that cannot be removed is logged and skipped. Holds the game folder's link-job lock.
std::vector<std::string> prune_links_job(const std::filesystem::path& dayz_dir,
                                         platform::DirLinks& links = platform::system_links());

// The Workshop folder scan and the game folder's mod links of this machine, as the Steam jobs
// take them. A link is removed under the game folder's link-job lock.
WorkshopDisk workshop_disk(platform::DirLinks& links = platform::system_links());

}  // namespace corvale::mods
