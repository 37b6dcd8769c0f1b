/*
 * Runs the updater's check and install for the page on detached threads. Each thread holds a
 * shared_ptr to one Shared block, so the config, offers and install flag outlive this object. The
 * mutex guards next, offers and installing. A check stores the offered release under a new handle,
 * and the install call must present that handle. Only one install runs at a time.
 */
#include "platform/shell/updater_commands.hpp"

#include <thread>

#include "build_settings.hpp"
#include "platform/app_context.hpp"
#include "dayz-core/support/json.hpp"

namespace corvale::updater {

namespace json = zora_veve::json;

namespace {

// An absent value is written as null, so every key of the offer is present.
void optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

std::string offer_json(const Offer& offer, const Config& config, uint64_t handle) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(offer.release.version);
  optional_text(w, "notes", offer.release.notes);
  w.key("current_version");
  w.string(config.current_version);
  optional_text(w, "date", offer.release.pub_date);
  w.key("handle");
  w.uinteger(handle);
  optional_text(w, "blocked", offer.blocked);
  w.key("download_page");
  if (config.download_page.empty()) {
    w.null();
  } else {
    w.string(config.download_page);
  }
  w.end_object();
  return out;
}

// An empty key leaves the count out, as for "finished". Otherwise the count is written as a
// number, or as null when it is unknown, as in {"channel":"c","event":"started","size":null}.
std::string progress_json(std::string_view channel, std::string_view event, std::string_view key,
                          std::optional<uint64_t> n) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("channel");
  w.string(channel);
  w.key("event");
  w.string(event);
  if (!key.empty()) {
    w.key(key);
    if (n) {
      w.uinteger(*n);
    } else {
      w.null();
    }
  }
  w.end_object();
  return out;
}

}  // namespace

Config config_for(const platform::AppContext& context, const std::string& program) {
  Config c;
  // Only the first configured endpoint is used.
  if (!context.updater.endpoints.empty()) c.endpoint = context.updater.endpoints.front();
  c.public_key = context.updater.public_key;
  c.current_version = context.version.text;
  c.program = program;
  c.download_page = build::product_site_url;
  return c;
}

Commands::Commands(Config config) : shared_(std::make_shared<Shared>()) {
  shared_->config = std::move(config);
}

void Commands::call(std::string_view cmd, const platform::Payload& payload,
                    platform::Settle settle, Emit emit) {
  // The threads capture this copy, which keeps the state alive after call returns.
  auto shared = shared_;
  if (cmd == cmd_check) {
    std::thread([shared, settle = std::move(settle)] {
      auto offer = check(shared->config);
      if (!offer) return settle(false, json::to_json(offer.error()));
      // A successful check with nothing newer settles null and records no handle.
      if (!offer->has_value()) return settle(true, "null");
      uint64_t handle;
      {
        std::lock_guard lock(shared->mutex);
        // Handles start at 1 and rise with each offer.
        handle = shared->next++;
        shared->offers[handle] = (*offer)->release;
      }
      settle(true, offer_json(**offer, shared->config, handle));
    }).detach();
    return;
  }
  auto args = platform::decode_args(cmd, payload, platform::arg<uint64_t>("handle"),
                                    platform::arg<std::string>("channel"));
  if (!args) return settle(false, json::to_json(args.error()));
  auto [handle, channel] = *args;
  Release release;
  {
    std::lock_guard lock(shared->mutex);
    auto it = shared->offers.find(handle);
    if (it == shared->offers.end()) {
      return settle(false, json::to_json(std::string("this update is no longer offered")));
    }
    // The flag is tested and set under the same lock as the handle lookup, so two install calls
    // cannot both pass. It is cleared once download_and_install returns, whether it succeeded or
    // failed.
    if (shared->installing) {
      return settle(false, json::to_json(std::string("an update is already being installed")));
    }
    shared->installing = true;
    release = it->second;
  }
  // The event callbacks capture emit and channel by reference. They are used only while
  // download_and_install runs inside this lambda.
  std::thread([shared, release, channel = channel, settle = std::move(settle), emit = std::move(emit)] {
    Events events{
        .started = [&](std::optional<uint64_t> size) {
          emit(progress_event, progress_json(channel, "started", "size", size));
        },
        .progress = [&](size_t bytes) {
          emit(progress_event, progress_json(channel, "progress", "bytes", bytes));
        },
        .finished = [&] { emit(progress_event, progress_json(channel, "finished", "", {})); },
    };
    auto done = download_and_install(shared->config, release, events);
    {
      std::lock_guard lock(shared->mutex);
      shared->installing = false;
    }
    if (!done.ok()) return settle(false, json::to_json(done.error()));
    settle(true, "null");
  }).detach();
}

}  // namespace corvale::updater
