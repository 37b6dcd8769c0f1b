/*
 * Coroutine wrappers that move the mod layer's blocking disk work onto runtime::run_blocking, plus
 * a WorkshopDisk built from the link functions. check_update_times races a Workshop query against
 * a deadline and caches the times when they arrive. It then asks outdated_mods_job which ids are
 * out of date. prune_links_job and WorkshopDisk's remove_link take lock_link_jobs for their game
 * folder, so they do not interleave with link_mods_job on the same entries.
 */
#include "mods/manage.hpp"

#include <chrono>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/blocking_job.hpp"
#include "mods/links.hpp"
#include "dayz-core/support/log.hpp"

namespace corvale::mods {

namespace log = zora_veve::log;
using zora_veve::fail;

namespace {
constexpr std::string_view kManageTarget = "corvale::mods::manage";
constexpr std::string_view kCommandsTarget = "corvale::commands";

// The default deadline when WorkshopApi gives no wait function: it completes after `limit` on the
// coroutine's own executor.
boost::asio::awaitable<void> timer_wait(std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  co_await timer.async_wait(boost::asio::use_awaitable);
}
}  // namespace

boost::asio::awaitable<zora_veve::Result<LocalMods, std::string>> scan_workshop_folder(
    SteamPaths paths) {
  auto scan = [dir = paths.workshop_dir] { return scan_workshop_items(dir); };
  // The outer result says whether the blocking task ran at all; the inner one is the scan's own
  // result. Each failure gets its own message.
  auto job = co_await runtime::run_blocking(std::move(scan));
  if (!job) co_return fail("mod scan task failed: " + job.error());
  if (!*job) co_return fail("could not read the Workshop folder: " + job->error().message());
  co_return std::move(*job).value();
}

boost::asio::awaitable<std::vector<std::uint64_t>> check_update_times(
    WorkshopApi api, std::vector<std::uint64_t> ids) {
  using namespace boost::asio::experimental::awaitable_operators;
  // With no ids there is nothing to ask or check, so neither the Workshop nor the disk job is
  // touched.
  if (ids.empty()) co_return std::vector<std::uint64_t>{};
  auto deadline = api.wait ? api.wait(api.update_check_limit) : timer_wait(api.update_check_limit);
  // The || operator runs both and cancels the other when one finishes; index 1 means the deadline
  // won.
  auto raced = co_await (fetch_update_times(api, ids) || std::move(deadline));
  if (raced.index() == 1) {
    // A timeout or a failed query is only logged; the outdated check below still runs, just
    // without freshly cached times.
    ZV_LOG(debug, kCommandsTarget, "the Workshop did not answer in time; using Steam's flag");
  } else if (auto& times = std::get<0>(raced); !times) {
    ZV_LOG(debug, kCommandsTarget,
           "could not ask the Workshop for update times: " + times.error().message());
  } else {
    cache_update_times(*times);
  }
  auto check = [ids] { return outdated_mods_job(ids); };
  auto outdated = co_await runtime::run_blocking(std::move(check));
  // A failed blocking task reports no outdated mods rather than an error.
  if (!outdated) co_return std::vector<std::uint64_t>{};
  co_return std::move(*outdated);
}

std::vector<std::string> prune_links_job(const std::filesystem::path& dayz_dir,
                                         platform::DirLinks& links) {
  // The lock spans finding and removing, so a link job cannot recreate a listed link in between.
  auto job = lock_link_jobs(dayz_dir);
  std::vector<std::string> removed;
  for (const auto& link : find_dangling_links(dayz_dir, links)) {
    // A link that cannot be removed is logged and skipped; only removed names are returned.
    auto r = remove_link(link.path, links);
    if (r) {
      removed.push_back(link.name);
    } else {
      ZV_LOG(warn, kManageTarget, "could not remove a dangling link: " + r.error().message(),
             log::field("name", link.name));
    }
  }
  return removed;
}

// The lambdas capture `links` by reference, so the DirLinks must outlive the returned
// WorkshopDisk.
WorkshopDisk workshop_disk(platform::DirLinks& links) {
  WorkshopDisk disk;
  disk.scan = [](const std::filesystem::path& workshop_dir)
      -> zora_veve::Result<std::map<std::uint64_t, WorkshopDisk::Item>, std::string> {
    auto scanned = scan_workshop_items(workshop_dir);
    if (!scanned) return fail(scanned.error().message());
    std::map<std::uint64_t, WorkshopDisk::Item> items;
    for (auto& [id, mod] : *scanned) items.emplace(id, WorkshopDisk::Item{mod.meta_name, mod.mod_name});
    return items;
  };
  disk.index_links = [&links](const std::filesystem::path& dayz_dir) {
    std::map<std::uint64_t, WorkshopDisk::Link> out;
    for (auto& [id, link] : index_links_by_id(dayz_dir, links)) {
      out.emplace(id, WorkshopDisk::Link{link.name, link.path});
    }
    return out;
  };
  disk.dangling_links = [&links](const std::filesystem::path& dayz_dir) {
    std::vector<std::string> names;
    for (auto& link : find_dangling_links(dayz_dir, links)) names.push_back(std::move(link.name));
    return names;
  };
  disk.remove_link = [&links](const WorkshopDisk::Link& link) -> zora_veve::Result<void, std::string> {
    // A mod link lies in the links folder of the game folder, or (an older one) in the game
    // folder itself.
    auto folder = link.path.parent_path();
    // Recovers the game folder so the same per-folder lock as link_mods_job is taken: both
    // ".../DayZ/!corvale/@x" and ".../DayZ/@x" give ".../DayZ".
    auto dayz_dir = folder.filename() == kLinksFolder ? folder.parent_path() : folder;
    auto job = lock_link_jobs(dayz_dir);
    auto removed = remove_link(link.path, links);
    if (!removed) return fail(removed.error().message());
    return {};
  };
  return disk;
}

}  // namespace corvale::mods
