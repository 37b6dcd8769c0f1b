// Freedesktop notifications through libnotify. libnotify is used from one thread only, the
// notifier's own, which runs a GLib main context of its own: the notification service's
// signals (a click, a close) arrive there, and neither the window's thread nor the caller's
// ever waits for the session bus.
#include "platform/notify.hpp"

#include <glib.h>
#include <libnotify/notify.h>

#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "dayz-core/support/text.hpp"

namespace corvale::platform {

namespace {

using zora_veve::fail;
using ShowResult = zora_veve::Result<void, std::string>;

// Notifications kept alive for their click; the oldest are let go beyond this.
constexpr size_t max_live = 64;

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(DesktopNotifierOptions options) : options_(std::move(options)) {
    if (options_.app_name.empty()) {
      const char* name = g_get_application_name();
      options_.app_name = name ? name : "Corvale";
    }
    if (options_.desktop_entry.empty()) {
      const char* prg = g_get_prgname();
      options_.desktop_entry = prg ? prg : "";
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      for (NotifyNotification* n : live_) g_object_unref(n);
      live_.clear();
      // libnotify keeps its connection to the service bound to this thread's context.
      if (notify_is_initted()) notify_uninit();
      g_main_context_pop_thread_default(context_);
    });
  }

  ~LibnotifyNotifier() override {
    invoke([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  ShowResult show(const NotificationText& text, ClickHandler on_click) override {
    auto done = std::make_shared<std::promise<ShowResult>>();
    auto result = done->get_future();
    invoke([this, text, on_click = std::move(on_click), done]() mutable {
      done->set_value(show_here(text, std::move(on_click)));
    });
    if (result.wait_for(options_.time_limit) != std::future_status::ready) {
      return fail(std::string("the notification service did not answer in time"));
    }
    return result.get();
  }

 private:
  template <class F>
  void invoke(F fn) {
    auto* boxed = new F(std::move(fn));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<F*>(p))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<F*>(p); });
  }

  // On the notifier's thread.
  ShowResult show_here(const NotificationText& text, ClickHandler on_click) {
    if (!notify_is_initted() && !notify_init(options_.app_name.c_str())) {
      return fail(std::string("the notification library could not start"));
    }
    // The service requires valid UTF-8; the body may be read as markup.
    std::string title = zora_veve::text::to_valid_utf8(text.title);
    std::string body = escape_body_markup(zora_veve::text::to_valid_utf8(text.body));
    NotifyNotification* n =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    if (!options_.desktop_entry.empty()) {
      notify_notification_set_hint(n, "desktop-entry",
                                   g_variant_new_string(options_.desktop_entry.c_str()));
    }
    notify_notification_add_action(
        n, "default", "Join",
        [](NotifyNotification*, char*, gpointer handler) {
          auto& click = *static_cast<ClickHandler*>(handler);
          if (click) click();
        },
        new ClickHandler(std::move(on_click)),
        [](gpointer handler) { delete static_cast<ClickHandler*>(handler); });
    g_signal_connect(n, "closed", G_CALLBACK(&LibnotifyNotifier::on_closed), this);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      std::string why = error ? error->message : "the notification service refused it";
      if (error) g_error_free(error);
      g_object_unref(n);
      return fail(std::move(why));
    }
    live_.push_back(n);
    if (live_.size() > max_live) {
      g_object_unref(live_.front());
      live_.pop_front();
    }
    return {};
  }

  // A closed notification is let go once its signal has been handled.
  static void on_closed(NotifyNotification* n, gpointer self_ptr) {
    auto* self = static_cast<LibnotifyNotifier*>(self_ptr);
    for (auto it = self->live_.begin(); it != self->live_.end(); ++it) {
      if (*it != n) continue;
      self->live_.erase(it);
      self->invoke([n] { g_object_unref(n); });
      return;
    }
  }

  DesktopNotifierOptions options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::deque<NotifyNotification*> live_;  // the notifier's thread only
  std::thread thread_;
};

}  // namespace

std::string escape_body_markup(std::string_view text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

std::unique_ptr<Notifier> make_desktop_notifier(DesktopNotifierOptions options) {
  return std::make_unique<LibnotifyNotifier>(std::move(options));
}

Notifier& desktop_notifier() {
  static Notifier* notifier = make_desktop_notifier({}).release();
  return *notifier;
}

}  // namespace corvale::platform
