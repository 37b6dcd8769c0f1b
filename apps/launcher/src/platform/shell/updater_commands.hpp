// The page's updater commands on top of the updater: "shell.updater_check" answers null or an
// offer {version, notes, current_version, date, handle, blocked, download_page}; "shell.updater_install"
// {handle, channel} downloads, verifies and installs that offer, sending "updater-progress"
// events {channel, event: "started"|"progress"|"finished", size|bytes}. Both run on a
// thread of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/call.hpp"
#include "platform/updater.hpp"

namespace corvale::platform {
struct AppContext;
}

namespace corvale::updater {

inline constexpr std::string_view progress_event = "updater-progress";

class Commands {
 public:
  using Emit = std::function<void(std::string_view event, std::string payload_json)>;
  explicit Commands(Config config);

  static bool handles(std::string_view cmd) { return cmd == cmd_check || cmd == cmd_install; }
  void call(std::string_view cmd, const platform::Payload& payload, platform::Settle settle,
            Emit emit);

 private:
  struct Shared {
    Config config;
    std::mutex mutex;
    uint64_t next = 1;
    std::map<uint64_t, Release> offers;  // by handle, for the page's install call
    bool installing = false;
  };
  std::shared_ptr<Shared> shared_;
};

// The updater's settings from the application's context; `program` is the running file.
Config config_for(const platform::AppContext& context, const std::string& program);

}  // namespace corvale::updater
