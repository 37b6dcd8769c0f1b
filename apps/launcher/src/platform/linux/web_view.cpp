/*
 * Builds a GTK window around a WebKit view and ties the page to the rest of the program. The
 * constructor makes a web context (storage folders, web process module, app scheme, download
 * refusal) and a content manager (bridge script, message handler), starts the page load, and then
 * builds and shows the window. Bridge messages from the app origin go as text to events_.message,
 * navigation is settled by shell::decide_navigation, and load stages reach events_ callbacks. The
 * destroy handler clears window_ and view_, after which run_script and focus do nothing.
 */
#include "platform/linux/web_view.hpp"

#include <vector>

#include "dayz-core/support/log.hpp"
#include "platform/app.hpp"
#include "platform/exit.hpp"
#include "platform/linux/scheme_handler.hpp"
#include "platform/linux/self_test.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/navigation.hpp"

namespace corvale::platform::gtk {

namespace fs = std::filesystem;
using zora_veve::log::field;

namespace {

constexpr std::string_view target = "corvale::platform::shell";

// The script message handler the bridge script posts to, and the transport expression that
// reaches it.
constexpr std::string_view message_handler = "corvale";
// Must name the same handler as message_handler, since this is the path the bridge script is given
// for posting.
constexpr std::string_view transport = "window.webkit.messageHandlers.corvale";

// The folder of the program's module for the web process (web_process/extension.cpp): beside
// the program, else where it is installed; none when neither holds it, and the web process
// then runs without it.
constexpr std::string_view web_process_module = "corvale_web_process.so";

// Tried in order: the web-process folder beside the program (skipped when the program's folder is
// unknown), then the installed folder. WebKit is given the folder, not the module file.
std::optional<fs::path> web_process_folder(const fs::path& program) {
  std::vector<fs::path> candidates;
  if (!program.empty()) candidates.push_back(program / "web-process");
  candidates.emplace_back(CORVALE_WEB_PROCESS_DIR);
  for (const fs::path& folder : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(folder / web_process_module, ec)) return folder;
  }
  return std::nullopt;
}

// Context-menu entries that would write to the user's folders.
bool saves_or_downloads(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Items are removed while the list is walked, so a copy of the list is walked; g_list_free frees
  // only the copy's links, not the items.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    if (saves_or_downloads(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return FALSE;  // show what is left
}

// Every download is refused: they bypass the navigation policy.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
  ZV_LOG(warn, target, "download refused");
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const AppContext& ctx, std::string_view token,
                       UrlOpener& opener, Folders folders, Events events)
    : ctx_(ctx), opener_(opener), events_(std::move(events)) {
  const WindowConfig* wc = ctx_.window(main_window);
  if (!wc) fatal("the configuration has no window \"main\"");

  WebKitWebContext* web = new_web_context(*wc, folders);
  WebKitUserContentManager* content = new_content_manager(token);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Drawn by the CPU: a list page gains nothing from the GPU's compositing, which without a
  // GPU runs on a software renderer that takes seconds to draw the first frame and holds
  // some 150 MB more in the web process.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // web-context and user-content-manager can only be set at construction, hence g_object_new.
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                   content, "settings", settings, nullptr));
  // The view keeps its own references, so the ones from creation are released here.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  // Returning null means no new view is ever made; new-window requests are still decided in
  // on_decide_policy.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&on_context_menu), nullptr);

  // The page first: its load starts the web process, the longest step before the page shows,
  // and the window is built and shown while that process starts.
  std::string start = std::string(shell::app_origin) + "/" + wc->page;
  // The URL is app_origin, a slash and the configured page, so a page of index.html loads
  // app_origin followed by /index.html.
  webkit_web_view_load_uri(view_, start.c_str());

  // A GTK setting for the whole process, not only this window.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               wc->dark_theme ? TRUE : FALSE, nullptr);

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, wc->title.c_str());
  gtk_window_set_default_size(window_, wc->width, wc->height);
  GdkGeometry geometry{};
  geometry.min_width = wc->min_width;
  geometry.min_height = wc->min_height;
  // Only the minimum size is set; GDK_HINT_MIN_SIZE makes the other geometry fields, left at zero,
  // be ignored.
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, wc->resizable);
  gtk_window_set_deletable(window_, wc->closable);
  gtk_window_set_decorated(window_, wc->decorations);
  // set_icon needs window_, so it comes after the window is created.
  set_icon();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Clears window_ and view_ so that later calls find them gone, and reports focus lost, since the
  // window can no longer be active.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self_ptr) {
                     auto* self = static_cast<MainWindow*>(self_ptr);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     if (self->events_.focus_changed) self->events_.focus_changed(false);
                   }),
                   this);
  g_signal_connect(window_, "notify::is-active",
                   G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer self_ptr) {
                     auto* self = static_cast<MainWindow*>(self_ptr);
                     if (self->events_.focus_changed) {
                       self->events_.focus_changed(gtk_window_is_active(GTK_WINDOW(window)) !=
                                                   FALSE);
                     }
                   }),
                   this);

  gtk_widget_show_all(GTK_WIDGET(window_));
  if (wc->maximized) gtk_window_maximize(window_);
  if (wc->focus) gtk_window_present(window_);
  ZV_LOG(debug, target, "window created", field("label", wc->label));
}

WebKitWebContext* MainWindow::new_web_context(const WindowConfig& wc, const Folders& folders) {
  std::error_code ec;
  fs::create_directories(folders.data, ec);
  fs::create_directories(folders.cache, ec);
  std::string webview_cache = (folders.cache / "webview").string();
  // Incognito uses an ephemeral store with no folders; otherwise site data goes under the data
  // folder and WebKit's cache goes under cache/webview.
  WebKitWebsiteDataManager* data =
      wc.incognito
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                            "base-cache-directory", webview_cache.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (auto folder = web_process_folder(folders.program)) {
    webkit_web_context_set_web_extensions_directory(web, folder->c_str());
  } else {
    ZV_LOG(warn, target, "the web process module is missing; the page's freed memory stays with it",
           field("module", web_process_module));
  }
  // The scheme handler gets the address of view_, not its value: view_ is still null here, since
  // the view is built from this context later.
  register_app_scheme(web, ctx_, events_.reply, &view_);
  // Connected on the context, so downloads from any view of it are cancelled.
  g_signal_connect(web, "download-started", G_CALLBACK(&on_download_started), nullptr);
  return web;
}

WebKitUserContentManager* MainWindow::new_content_manager(std::string_view token) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // User scripts are injected only into pages whose URL matches app_origin followed by any path;
  // the list ends with the null entry WebKit expects.
  std::string allow = std::string(shell::app_origin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  std::string script = shell::bridge_script(token, transport);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
#ifdef CORVALE_SELF_TEST_HOOK
  // The self-test script reads window.__corvale at document start, so it is added after the bridge
  // script.
  self_test::add_start_script(content, allow_list);
#endif
  std::string handler(message_handler);
  // The detailed signal name fires only for messages sent to this handler.
  std::string signal = "script-message-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&MainWindow::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
  return content;
}

void MainWindow::set_icon() {
  const Icon& icon = ctx_.default_icon;
  if (icon.rgba.empty()) return;
  // The RGBA bytes are not copied: the pixbuf reads ctx_.default_icon's buffer, which must outlive
  // it. Rows are width × 4 bytes, so a 64-pixel-wide icon has 256-byte rows.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  // The default icon also applies to windows created later; both calls take their own references,
  // so the local one is released.
  gtk_window_set_default_icon(pixbuf);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
}

void MainWindow::run_script(const std::string& script) {
  if (!view_) return;
  // The length is passed, so the script need not be NUL-terminated; the result is neither awaited
  // nor checked.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::focus() {
  if (!window_) return;
  // Deiconify, show, then present, so a minimised or hidden window is brought forward.
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // The origin is judged by the view's current URI, and a missing view counts as another origin.
  const gchar* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!page || !shell::is_app_uri(page)) {
    ZV_LOG(warn, target, "bridge message from another origin dropped");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only a JavaScript string is passed on; an object posted without JSON.stringify is dropped
  // here.
  if (!jsc_value_is_string(value)) {
    ZV_LOG(warn, target, "malformed bridge message dropped", field("reason", "not a string"));
    return;
  }
  gchar* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  if (self->events_.message) self->events_.message(text);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A response the view cannot show would become a download.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Returning FALSE leaves a response the view can show to WebKit's default handling.
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    webkit_policy_decision_ignore(decision);
    ZV_LOG(warn, target, "download refused");
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = webkit_uri_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  // NEW_WINDOW_ACTION marks requests for a new window; every other navigation decision is treated
  // as an ordinary navigation.
  auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                  ? shell::NavigationKind::new_window
                  : shell::NavigationKind::navigation;
  switch (shell::decide_navigation(kind, u, self->ctx_.capability.opener_schemes)) {
    case shell::NavigationDecision::allow:
      webkit_policy_decision_use(decision);
      break;
    case shell::NavigationDecision::open_outside:
      // The address goes to the desktop handler, and a failure to open it is not reported to the
      // page.
      webkit_policy_decision_ignore(decision);
      (void)self->opener_.open(u);
      break;
    case shell::NavigationDecision::refuse:
      webkit_policy_decision_ignore(decision);
      shell::log_refused_navigation(u);
      break;
  }
  // Every navigation decision is made above, so WebKit's default never runs for them.
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // Indexed by the event value, which the range check keeps within the four names.
  static constexpr const char* names[] = {"started", "redirected", "committed", "finished"};
  if (event >= WEBKIT_LOAD_STARTED && event <= WEBKIT_LOAD_FINISHED) {
    ZV_LOG(debug, target, "page load", field("stage", names[event]));
  }
  // page_committed fires when the new document is committed, before it has finished loading;
  // page_loaded fires once loading finishes.
  if (event == WEBKIT_LOAD_COMMITTED && self->events_.page_committed)
    self->events_.page_committed();
  if (event == WEBKIT_LOAD_FINISHED && self->events_.page_loaded) self->events_.page_loaded();
}

}  // namespace corvale::platform::gtk
