// Desktop notifications with a click action: the platform's notification service shows a
// title and an optional body; a click on the notification (its default action) calls the
// handler given with it, on the notifier's own thread, however much later that is.
//
//   auto shown = platform::desktop_notifier().show({"It's back up", name}, [] { ... });
//   if (!shown) log(shown.error());
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dayz-core/support/result.hpp"

namespace corvale::platform {

struct NotificationText {
  std::string title;
  std::string body;  // plain text; empty: a notification with a title only
};

using ClickHandler = std::function<void()>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification. Safe on any thread; blocks the caller at most for the notifier's
  // time limit. The error is a sentence for the log.
  virtual zora_veve::Result<void, std::string> show(const NotificationText& text,
                                                    ClickHandler on_click) = 0;
};

struct DesktopNotifierOptions {
  std::string app_name;       // empty: the application's name
  std::string desktop_entry;  // empty: the program's name (the application identifier)
  std::chrono::milliseconds time_limit{5000};  // for one notification to be handed over
};

// The notifier of the desktop session (freedesktop notifications on the session bus).
std::unique_ptr<Notifier> make_desktop_notifier(DesktopNotifierOptions options);
// The process's notifier, created on first use, never destroyed.
Notifier& desktop_notifier();

// Text with the markup characters of the notification service's body escaped.
std::string escape_body_markup(std::string_view text);

}  // namespace corvale::platform
