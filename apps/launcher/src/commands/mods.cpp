// The mod commands that do not belong to one server: the roster service's mod index, the
// Workshop items on disk, the clean-up of dangling links, the Workshop titles, sizes and
// preview images, and the installed-mod list with its update check, installs and
// unsubscriptions, whose Steam and disk work runs as one blocking job per command.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "runtime/blocking_job.hpp"
#include "commands/mod_commands.hpp"
#include "mods/manage.hpp"
#include "mods/mod.hpp"
#include "mods/workshop.hpp"
#include "dayz-core/roster/source.hpp"
#include "mods/steam.hpp"
#include "dayz-core/roster/source.hpp"

namespace corvale::commands {
namespace {

// A reply that is already JSON text, passed on unchanged.
struct RawJson {
  // Text already serialized as JSON, which the codec below writes without parsing or escaping it
  // again.
  std::string text;
};

}  // namespace
}  // namespace corvale::commands

template <>
struct zora_veve::json::Codec<corvale::commands::RawJson> {
  // The text is written as is, so it must already be a single well-formed JSON value.
  static void write(Writer& w, const corvale::commands::RawJson& v) { w.raw(v.text); }
};

namespace corvale::commands {
namespace {

using mods::ModDetails;
using zora_veve::fail;

Task<RawJson> mod_index(Context& ctx) {
  AppState& state = ctx.app.records().get<AppState>();
  auto index = co_await zora_veve::roster::mod_index(state.roster);
  // The roster error is turned into its message, with needs_api_key left false.
  if (!index) co_return fail(command_error(index.error().message()));
  co_return RawJson{std::move(*index)};
}

Task<std::vector<std::uint64_t>> installed_mod_ids(Context& ctx) {
  AppState& state = ctx.app.records().get<AppState>();
  if (!state.steam_paths) co_return fail(command_error(std::string(kInstallationRequired)));
  // The Workshop folder is copied into the job, so the blocking work never reads AppState.
  auto list = [dir = state.steam_paths->workshop_dir] { return mods::installed_ids_job(dir); };
  auto job = co_await runtime::run_blocking(std::move(list));
  // This is the failure of the blocking task itself, not a scan result; the job's own value is
  // returned as is.
  if (!job) co_return fail(command_error("the mod scan did not finish: " + job.error()));
  co_return std::move(*job);
}

Task<std::vector<std::string>> prune_mod_links(Context& ctx) {
  AppState& state = ctx.app.records().get<AppState>();
  if (!state.steam_paths) co_return fail(command_error(std::string(kInstallationRequired)));
  // The game folder is copied into the job; the job returns the names it pruned.
  auto prune = [dir = state.steam_paths->dayz_dir] { return mods::prune_links_job(dir); };
  auto job = co_await runtime::run_blocking(std::move(prune));
  if (!job) co_return fail(command_error("the cleanup did not finish: " + job.error()));
  co_return std::move(*job);
}

// The details looked up so far in this run; never refreshed or evicted.
struct DetailsCache {
  std::mutex mutex;
  // Shared by every concurrent mod_details task and guarded by mutex; entries are keyed by
  // Workshop id.
  std::map<std::uint64_t, ModDetails> entries;
};
DetailsCache& details_cache() {
  // Allocated on first use and never deleted.
  static auto* cache = new DetailsCache;
  return *cache;
}

Task<std::vector<ModDetails>> mod_details(Context& ctx, std::vector<std::uint64_t> requested) {
  AppState& state = ctx.app.records().get<AppState>();
  auto& cache = details_cache();
  std::vector<ModDetails> out;
  std::vector<std::uint64_t> to_fetch;
  for (auto id : requested) {
    // The lock is taken per id and released before any co_await, so no task holds it while
    // suspended.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(id); it != cache.entries.end()) out.push_back(it->second);
    else to_fetch.push_back(id);
  }
  // The ids to fetch go out in batches of kDetailsBatch. With 5 ids and a batch of 2, the ranges
  // are [0,2), [2,4) and [4,5).
  for (std::size_t start = 0; start < to_fetch.size(); start += mods::kDetailsBatch) {
    auto end = std::min(to_fetch.size(), start + mods::kDetailsBatch);
    std::vector<std::uint64_t> chunk(to_fetch.begin() + static_cast<std::ptrdiff_t>(start),
                                     to_fetch.begin() + static_cast<std::ptrdiff_t>(end));
    auto reply = co_await mods::get_published_file_details(state.workshop, std::move(chunk),
                                                           state.workshop.details_timeout);
    // A failing batch fails the whole command, but the details of earlier batches stay cached.
    if (!reply) co_return fail(command_error(reply.error().message()));
    for (auto& d : mods::details_from_reply(reply->items)) {
      {
        std::lock_guard lock(cache.mutex);
        // insert_or_assign overwrites an entry that a concurrent task cached in the meantime.
        cache.entries.insert_or_assign(d.workshop_id, d);
      }
      out.push_back(std::move(d));
    }
  }
  // Cached details were appended before fetched ones, so the reply is put back into the order of
  // the request.
  mods::sort_details_by_request(out, requested);
  co_return out;
}

Task<std::string> mod_preview(Context& ctx, std::uint64_t id) {
  AppState& state = ctx.app.records().get<AppState>();
  std::filesystem::path cache_dir = ctx.app.cache_dir();
  // Without a known cache folder the preview is refused before any request is made.
  if (cache_dir.empty()) co_return fail(command_error("no cache directory: the cache folder is not known"));
  auto url = co_await mods::mod_preview_data_url(state.workshop, id, std::move(cache_dir));
  if (!url) co_return fail(command_error(url.error().message()));
  co_return std::move(*url);
}

// The installed-mod list of list_mods and check_mod_updates.
Task<mods::ModList> scan_installed_mods(AppState& state) {
  if (!state.steam_paths) co_return fail(command_error(std::string(kInstallationRequired)));
  // Both folders are copied into the job, so the blocking work does not touch AppState.
  auto list = [workshop_dir = state.steam_paths->workshop_dir, dayz_dir = state.steam_paths->dayz_dir] {
    return mods::list_mods_job(workshop_dir, dayz_dir, mods::workshop_disk());
  };
  auto job = co_await runtime::run_blocking(std::move(list));
  if (!job) co_return fail(command_error("the mod scan did not finish: " + job.error()));
  // There are two failure levels: the blocking task not finishing is checked above, then the job's
  // own error here.
  if (!*job) co_return fail(command_error(job->error().message()));
  co_return std::move(*job).value();
}

Task<mods::ModList> list_mods(Context& ctx) {
  auto list = co_await scan_installed_mods(ctx.app.records().get<AppState>());
  co_return list;
}

// The Workshop's update times of every local item first (no time limit of its own), so the
// list's update flags are fresh.
Task<mods::ModList> check_mod_updates(Context& ctx) {
  AppState& state = ctx.app.records().get<AppState>();
  if (!state.steam_paths) co_return fail(command_error(std::string(kInstallationRequired)));
  // The scan only supplies the ids of the local items; its own result is not used after that.
  auto scan = co_await mods::scan_workshop_folder(*state.steam_paths);
  if (!scan) co_return fail(command_error(scan.error()));
  std::vector<std::uint64_t> ids;
  ids.reserve(scan->size());
  for (const auto& [id, mod] : *scan) ids.push_back(id);
  // Any failure to fetch update times fails the command before anything is cached or listed.
  auto times = co_await mods::fetch_update_times(state.workshop, std::move(ids));
  if (!times) co_return fail(command_error(times.error().message()));
  mods::cache_update_times(*times);
  // The list is scanned again only after the fetched times are cached.
  auto list = co_await scan_installed_mods(state);
  co_return list;
}

Task<std::vector<std::uint64_t>> install_mods(Context& ctx, std::vector<std::uint64_t> ids) {
  // An empty request returns at once, without starting a blocking job.
  if (ids.empty()) co_return std::vector<std::uint64_t>{};
  // The job holds app by reference, so the application must outlive it.
  auto install = [&app = ctx.app, ids = std::move(ids)] { return mods::install_job(ids, app); };
  auto job = co_await runtime::run_blocking(std::move(install));
  if (!job) co_return fail(command_error("mod install task failed: " + job.error()));
  // install_job's error is already a sentence for the user and is passed on as it is.
  if (!*job) co_return fail(command_error(job->error()));
  co_return std::move(*job).value();
}

Task<std::vector<std::uint64_t>> unsubscribe_mods(Context& ctx, std::vector<std::uint64_t> ids) {
  AppState& state = ctx.app.records().get<AppState>();
  if (!state.steam_paths) co_return fail(command_error(std::string(kInstallationRequired)));
  // The ids and game folder are moved or copied into the job; app is held by reference.
  auto unsubscribe = [&app = ctx.app, ids = std::move(ids), dayz_dir = state.steam_paths->dayz_dir] {
    return mods::unsubscribe_job(ids, dayz_dir, app, mods::workshop_disk());
  };
  auto job = co_await runtime::run_blocking(std::move(unsubscribe));
  if (!job) co_return fail(command_error("the unsubscribe did not finish: " + job.error()));
  if (!*job) co_return fail(command_error(job->error().message()));
  co_return std::move(*job).value();
}

}  // namespace

// Each quoted argument name is the key the page's payload uses. unsubscribe_mods takes "ids" where
// the other list commands take "workshopIds".
void add_mod_commands(CommandTable& table) {
  add_async(table, "mod_index", &mod_index);
  add_async(table, "installed_mod_ids", &installed_mod_ids);
  add_async(table, "prune_mod_links", &prune_mod_links);
  add_async(table, "mod_details", &mod_details, arg<std::vector<std::uint64_t>>("workshopIds"));
  add_async(table, "mod_preview", &mod_preview, arg<std::uint64_t>("workshopId"));
  add_async(table, "list_mods", &list_mods);
  add_async(table, "check_mod_updates", &check_mod_updates);
  add_async(table, "install_mods", &install_mods, arg<std::vector<std::uint64_t>>("workshopIds"));
  add_async(table, "unsubscribe_mods", &unsubscribe_mods, arg<std::vector<std::uint64_t>>("ids"));
}

}  // namespace corvale::commands
