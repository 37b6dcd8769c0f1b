// What the core sees of the desktop shell once it runs: events to the page, the window, the
// shared records and the shell's services.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/deep_link.hpp"
#include "platform/records.hpp"
#include "platform/url_opener.hpp"

namespace corvale::shell {

inline constexpr std::string_view main_window = "main";

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event with a JSON payload to the page. Safe on any thread; a page that is not
  // listening simply misses it.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Unminimises, shows and focuses the window with this label; nothing when there is none.
  // Safe on any thread.
  virtual void focus_window(std::string_view label) = 0;
  virtual Records& records() = 0;
  virtual DeepLinks& deep_links() = 0;
  virtual UrlOpener& url_opener() = 0;
  // The application's cache folder ($XDG_CACHE_HOME/corvale).
  virtual const std::filesystem::path& cache_dir() const = 0;
};

}  // namespace corvale::shell
