// The window "main" and its WebKitGTK view: the profile under the user's data folder, the
// application's scheme, the bridge script with WebKit's message handler as its transport, the
// navigation policy, downloads refused and the context menu without its save and download
// entries (copy and paste stay).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_context.hpp"
#include "platform/url_opener.hpp"

namespace corvale::platform::gtk {

class MainWindow {
 public:
  struct Events {
    // A text the application's page posted to the bridge.
    std::function<void(std::string_view text)> message;
    // The view committed a new document.
    std::function<void()> page_committed;
    // The view finished loading its document.
    std::function<void()> page_loaded;
    // The window gained or lost the input focus (lost too when it is destroyed).
    std::function<void(bool active)> focus_changed;
    // A large reply's body for its one-time address, once (main thread).
    std::function<std::optional<std::string>(std::string_view uri)> reply;
  };

  struct Folders {
    std::filesystem::path data;   // the web view's profile
    std::filesystem::path cache;  // its cache goes into "webview" below
    std::filesystem::path program;  // the program's own folder (empty: not known)
  };

  // Creates and shows the window; a context without the window "main" is fatal. `ctx` and
  // `opener` must outlive the window.
  MainWindow(GtkApplication* app, const AppContext& ctx, std::string_view token, UrlOpener& opener,
             Folders folders, Events events);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs a script in the page; nothing once the window is gone. Main thread only.
  void run_script(const std::string& script);
  // Unminimises, shows and focuses the window. Main thread only.
  void focus();
  // The view, or null once the window is gone.
  WebKitWebView* view() const { return view_; }

 private:
  WebKitWebContext* new_web_context(const WindowConfig& wc, const Folders& folders);
  WebKitUserContentManager* new_content_manager(std::string_view token);
  void set_icon();

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  const AppContext& ctx_;
  UrlOpener& opener_;
  Events events_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace corvale::platform::gtk
