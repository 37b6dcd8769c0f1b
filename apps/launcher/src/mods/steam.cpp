/*
 * Reads Steam's view of DayZ Workshop items and runs the jobs that change them, through the
 * connector's client and the WorkshopDisk callbacks. Update state combines Steam's item-state bits
 * with the process-wide cache of remote update times. Subscribe and unsubscribe calls go through
 * call_and_wait: a shared Channel is filled by a call-result handler while the job pumps the
 * client and polls until a result, a dropped handler or the deadline. Progress goes to the app as
 * JSON events, and failures are turned into page text by ManageError::message.
 */
#include "mods/steam.hpp"

#include "mods/workshop.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::mods {

namespace log = zora_veve::log;
using zora_veve::fail;

namespace {
constexpr const char* kManageTarget = "corvale::mods::manage";
constexpr const char* kCommandsTarget = "corvale::commands";
// More subscriptions than this are not read.
constexpr uint32_t kMaxSubscriptions = 100'000;
}  // namespace

// DownloadRefused and Stalled ignore text. The return after the switch covers a kind value outside
// the enum.
std::string ManageError::message() const {
  switch (kind) {
    case Kind::Steam: return "could not talk to Steam: " + text + ". Is Steam running?";
    case Kind::SubscribeRefused:
      return "Steam refused to subscribe to mod " + std::to_string(workshop_id) + ": " + text;
    case Kind::DownloadRefused:
      return "Steam would not start downloading mod " + std::to_string(workshop_id);
    case Kind::Stalled: return "mod " + std::to_string(workshop_id) + " stopped making progress";
  }
  return text;
}

void emit_install_progress(platform::AppHandle& app, const InstallProgress& p) {
  app.emit(kInstallProgressEvent, zora_veve::json::to_json(p));
}

void emit_remove_progress(platform::AppHandle& app, const RemoveProgress& p) {
  app.emit(kRemoveProgressEvent, zora_veve::json::to_json(p));
}

// The update-time cache is the one the Workshop details fill (mods/workshop).

bool needs_update(steam::SteamClient& client, uint64_t workshop_id) {
  // With no cached remote time or no install info it returns false, so Steam's own flag decides
  // alone. Example: installed 1000 against cached 1200 needs an update.
  auto remote = cached_update_time(workshop_id);
  if (!remote) return false;
  auto& api = client.api();
  auto info = api.item_install_info(api.ugc(), workshop_id);
  if (!info) return false;
  return info->timestamp < *remote;
}

bool is_current(steam::SteamClient& client, uint64_t workshop_id) {
  auto& api = client.api();
  uint32_t state = api.item_state(api.ugc(), workshop_id);
  // Of these four bits only Installed may be set: Installed|Downloading is not current. Bits
  // outside the mask are ignored.
  constexpr uint32_t mask = kItemInstalled | kItemNeedsUpdate | kItemDownloading | kItemDownloadPending;
  return (state & mask) == kItemInstalled && !needs_update(client, workshop_id);
}

// Repeats in ids are checked, and listed, as many times as they occur.
std::vector<uint64_t> outdated_mods_job(const std::vector<uint64_t>& ids, steam::Connector& steam) {
  auto client = steam.client();
  if (!client) {
    ZV_LOG(debug, kCommandsTarget,
           "could not check for mod updates: " +
               ManageError::steam(std::string(kSteamNotRunning)).message());
    return {};
  }
  auto& api = client->api();
  std::vector<uint64_t> out;
  for (uint64_t id : ids) {
    uint32_t state = api.item_state(api.ugc(), id);
    if ((state & kItemInstalled) && ((state & kItemNeedsUpdate) || needs_update(*client, id))) {
      out.push_back(id);
    }
  }
  return out;
}

// ---- The installed-mod list ----------------------------------------------------------------

zora_veve::Result<ModList, ManageError> list_mods_job(const std::filesystem::path& workshop_dir,
                                                      const std::filesystem::path& dayz_dir,
                                                      const WorkshopDisk& disk,
                                                      steam::Connector& steam) {
  auto client = steam.client();
  if (!client) return fail(ManageError::steam(std::string(kSteamNotRunning)));

  auto scanned = disk.scan(workshop_dir);
  if (!scanned) {
    return fail(ManageError::steam("could not read " +
                                   zora_veve::text::to_valid_utf8(workshop_dir.string()) + ": " +
                                   scanned.error()));
  }
  const auto& items = *scanned;

  auto& api = client->api();
  auto ugc = api.ugc();
  // The list may change between the two calls: fewer ids than announced leave zeros behind,
  // which are no items.
  uint32_t announced = std::min(api.subscribed_count(ugc, true), kMaxSubscriptions);
  std::vector<uint64_t> buffer(announced, 0);
  uint32_t written = api.subscribed_items(ugc, buffer, true);
  buffer.resize(std::min<size_t>(written, buffer.size()));
  std::set<uint64_t> subscribed;
  for (uint64_t id : buffer) {
    if (id != 0) subscribed.insert(id);
  }

  auto links = disk.index_links(dayz_dir);

  // Combines subscriptions and on-disk folders in ascending id order, which becomes the final
  // tiebreak after the stable sort.
  std::set<uint64_t> ids(subscribed);
  for (const auto& [id, item] : items) ids.insert(id);

  struct Row {
    std::string lower;
    InstalledMod mod;
  };
  std::vector<Row> rows;
  ModList list;
  for (uint64_t id : ids) {
    InstalledMod m;
    m.workshop_id = id;
    uint32_t state = api.item_state(ugc, id);
    if (auto info = api.item_install_info(ugc, id)) {
      m.size_bytes = info->size_on_disk;
      // A zero install time leaves updated_at empty.
      if (info->timestamp != 0) m.updated_at = info->timestamp;
    }
    // Here mod.cpp's name comes before meta.cpp's, the reverse of the link names in plan_mods.
    m.name = std::to_string(id);
    if (auto it = items.find(id); it != items.end()) {
      if (it->second.mod_name) m.name = *it->second.mod_name;
      else if (it->second.meta_name) m.name = *it->second.meta_name;
    }
    m.subscribed = subscribed.count(id) > 0;
    m.installed = (state & kItemInstalled) != 0;
    m.needs_update = m.installed && ((state & kItemNeedsUpdate) || needs_update(*client, id));
    if (auto it = links.find(id); it != links.end()) m.link_name = it->second.name;
    list.total_bytes += m.size_bytes;
    rows.push_back({zora_veve::text::to_lower(m.name), std::move(m)});
  }
  // Largest first, then by lower-cased name. Example: 5 MB "b", 5 MB "A" and 9 MB "z" come out as
  // z, A, b.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.mod.size_bytes != b.mod.size_bytes) return a.mod.size_bytes > b.mod.size_bytes;
    return a.lower < b.lower;
  });
  for (auto& r : rows) list.mods.push_back(std::move(r.mod));
  list.dangling_links = disk.dangling_links(dayz_dir);
  return list;
}

// ---- Waiting for a call result -------------------------------------------------------------

std::optional<std::string> subscribe_outcome(std::span<const uint8_t> result, bool io_failure) {
  // An I/O failure wins over any payload. The first four bytes are copied, not cast, into the
  // result code in host byte order.
  if (io_failure) return steam::result_text(steam::kResultIoFailure);
  if (result.size() < 4) return std::string("Steam's answer could not be read");
  int32_t code = 0;
  std::memcpy(&code, result.data(), 4);
  if (code == steam::kResultOk) return std::nullopt;
  return steam::result_text(code);
}

namespace {

// A one-shot channel from a call-result handler to the job that waits for it.
struct Channel {
  // The mutex guards all three fields. sent is set once, and sender_gone is set by the Sender's
  // destructor.
  std::mutex mu;
  bool sent = false;
  std::optional<std::string> outcome;  // none: success
  bool sender_gone = false;
};

// The sending end, owned by the handler: when the handler is dropped uncalled, the waiting
// job sees the sending end gone.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  // Runs even after a send, but poll reads sent first, so a delivered outcome still wins over
  // "gone".
  ~Sender() {
    std::lock_guard lock(ch_->mu);
    ch_->sender_gone = true;
  }
  void send(std::optional<std::string> outcome) {
    std::lock_guard lock(ch_->mu);
    if (ch_->sent) return;
    ch_->sent = true;
    ch_->outcome = std::move(outcome);
  }

 private:
  std::shared_ptr<Channel> ch_;
};

steam::CallResultHandler on_subscribe_result(std::shared_ptr<Channel> ch) {
  // The Sender sits behind a shared_ptr in the lambda, so copies of the handler share it and
  // sender_gone is set only when the last copy dies.
  auto sender = std::make_shared<Sender>(std::move(ch));
  return [sender](std::span<const uint8_t> result, bool io_failure) {
    sender->send(subscribe_outcome(result, io_failure));
  };
}

enum class Poll { Nothing, Success, Failure, Gone };

Poll poll(Channel& ch, std::string& reason) {
  std::lock_guard lock(ch.mu);
  if (ch.sent) {
    if (!ch.outcome) return Poll::Success;
    reason = *ch.outcome;
    return Poll::Failure;
  }
  return ch.sender_gone ? Poll::Gone : Poll::Nothing;
}

// Makes the call, registers for its result and waits for it: none on success, else the
// reason.
using Call = std::function<steam::sw::CallHandle(steam::sw::Library&)>;

std::optional<std::string> call_and_wait(steam::SteamClient& client, const Call& call,
                                         std::chrono::seconds timeout,
                                         std::chrono::milliseconds poll_every,
                                         std::string_view dropped) {
  // The channel is shared so it outlives whichever of the handler and this job ends first.
  auto ch = std::make_shared<Channel>();
  // No handle: the call was not made, and no result will come.
  if (client.call_with_result(call, on_subscribe_result(ch)) == 0) return std::string(kNoResponse);
  auto& clock = client.clock();
  auto deadline = clock.now() + timeout;
  // Each round pumps the client before reading the channel, and checks the deadline only after
  // reading, so a result that arrives on the last round still counts.
  for (;;) {
    client.dispatch();
    std::string reason;
    switch (poll(*ch, reason)) {
      case Poll::Success: return std::nullopt;
      case Poll::Failure: return reason;
      case Poll::Gone: return std::string(dropped);
      case Poll::Nothing: break;
    }
    if (clock.now() > deadline) return std::string(kNoResponse);
    clock.sleep_for(poll_every);
  }
}

}  // namespace

// ---- Install -------------------------------------------------------------------------------

zora_veve::Result<std::vector<uint64_t>, std::string> install_job(const std::vector<uint64_t>& ids,
                                                                  platform::AppHandle& app,
                                                                  steam::Connector& steam) {
  auto client = steam.client();
  if (!client) return fail(ManageError::steam(std::string(kSteamNotRunning)).message());
  auto& api = client->api();
  auto& clock = client->clock();
  const uint64_t n = ids.size();
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t id = ids[i];
    // An item that is already current gets a done event with zero bytes and is not subscribed
    // again.
    if (is_current(*client, id)) {
      emit_install_progress(app, {i, n, id, 0, 0, true});
      continue;
    }
    auto refused = call_and_wait(
        *client, [&](steam::sw::Library& lib) { return lib.subscribe_item(lib.ugc(), id); },
        kSubscribeTimeout,
        kInstallPoll, kSubscriptionDropped);
    // The first refusal ends the whole job; items handled before it stay subscribed.
    if (refused) return fail(ManageError::subscribe_refused(id, std::move(*refused)).message());

    if (!api.download_item(api.ugc(), id, true)) {
      return fail(ManageError::download_refused(id).message());
    }

    // The stall timer restarts whenever the downloaded count changes. At 400 ms polls, an
    // unchanged count for more than 180 s fails the job.
    auto stall_start = clock.now();
    uint64_t last_seen = 0;
    for (;;) {
      client->dispatch();
      if (is_current(*client, id)) {
        emit_install_progress(app, {i, n, id, 0, 0, true});
        break;
      }
      // Missing download info counts as zero bytes, which does not count as progress.
      auto info = api.item_download_info(api.ugc(), id).value_or(steam::sw::DownloadInfo{});
      emit_install_progress(app, {i, n, id, info.downloaded, info.total, false});
      auto now = clock.now();
      if (info.downloaded == last_seen) {
        if (now - stall_start > kStallLimit) return fail(ManageError::stalled(id).message());
      } else {
        stall_start = now;
        last_seen = info.downloaded;
      }
      clock.sleep_for(kInstallPoll);
    }
  }
  return ids;
}

// ---- Unsubscribe ---------------------------------------------------------------------------

zora_veve::Result<std::vector<uint64_t>, ManageError> unsubscribe_job(
    const std::vector<uint64_t>& ids, const std::filesystem::path& dayz_dir, platform::AppHandle& app,
    const WorkshopDisk& disk, steam::Connector& steam) {
  if (ids.empty()) return std::vector<uint64_t>{};
  auto client = steam.client();
  if (!client) return fail(ManageError::steam(std::string(kSteamNotRunning)));
  // Links are indexed once, before any is removed.
  auto links = disk.index_links(dayz_dir);
  const uint64_t n = ids.size();
  std::vector<uint64_t> removed;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t id = ids[i];
    emit_remove_progress(app, {i, n, id, false});
    if (auto it = links.find(id); it != links.end()) {
      // A link that cannot be removed is only logged; the unsubscribe is still attempted.
      auto gone = disk.remove_link(it->second);
      if (!gone) {
        ZV_LOG(warn, kManageTarget, "could not remove the mod link: " + gone.error(),
               log::field("id", id), log::field("name", it->second.name));
      }
    }
    auto refused = call_and_wait(
        *client, [&](steam::sw::Library& lib) { return lib.unsubscribe_item(lib.ugc(), id); },
        kUnsubscribeTimeout,
        kUnsubscribePoll, kUnsubscribeDropped);
    // A refused id is logged and left out of the result, and the loop goes on.
    if (refused) {
      ZV_LOG(warn, kManageTarget,
             "unsubscribe failed: " + ManageError::subscribe_refused(id, *refused).message(),
             log::field("id", id));
    } else {
      removed.push_back(id);
    }
    // The done event is sent whether or not Steam confirmed the unsubscribe.
    emit_remove_progress(app, {i, n, id, true});
  }
  return removed;
}

}  // namespace corvale::mods
