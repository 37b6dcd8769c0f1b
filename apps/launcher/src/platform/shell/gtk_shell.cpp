/*
 * Runs the application on GTK, with one WebKit web view showing the page. Builder gathers options
 * into a State that build() hands to a GtkApp, which lives until the process ends. GtkApp serves
 * the page's files through its own URI scheme and injects the bridge script. It keeps navigation
 * on the application's origin and turns each posted message into a shell command or a call to the
 * invoke handler. Replies and events return as scripts run on the main thread through
 * on_main_thread. A generation counter, bumped at each committed load, drops replies meant for an
 * earlier document, and g_quitting drops all work once quitting has begun.
 */
#include "platform/shell/gtk_shell.hpp"
#include "platform/updater_commands.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "fatal.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/csp.hpp"
#include "platform/shell/url.hpp"
#include "platform/shell/url_opener.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace corvale::shell {

namespace fs = std::filesystem;
namespace json = zora_veve::json;
using zora_veve::log::field;

namespace {

constexpr std::string_view target = "corvale::platform::shell";

// A folder named "corvale" under an XDG base folder; for example, ~/.cache gives ~/.cache/corvale.
fs::path user_dir(const char* base) { return fs::path(base) / "corvale"; }

// The thread that runs the main loop, and whether the application has begun to quit.
std::thread::id g_main_thread;
// A global rather than a member, so that the capture-free idle callback below can read it. It is
// set when the main loop returns, and by the exit and restart commands just before they quit.
std::atomic<bool> g_quitting{false};

// Runs `fn` on the main thread: at once when called there, otherwise queued to the main
// context, so that WebKit is never touched from another thread, even when the loop is not
// running. Once quitting has begun, late replies and events are dropped.
template <class F>
void on_main_thread(F fn) {
  // Checked before queueing, so that nothing new is queued once quitting has begun.
  if (g_quitting.load()) return;
  // g_main_thread is recorded in GtkApp's constructor. Until then, no thread matches, and every
  // call is queued.
  if (std::this_thread::get_id() == g_main_thread) {
    fn();
    return;
  }
  GSource* source = g_idle_source_new();
  // Raised from the usual idle priority to G_PRIORITY_DEFAULT, so that replies are dispatched
  // alongside ordinary events rather than only when nothing else is pending.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        // Checked again at dispatch, because quitting may have begun while the work waited in the
        // queue. G_SOURCE_REMOVE makes each queued call run at most once.
        if (!g_quitting.load()) (*static_cast<F*>(p))();
        return G_SOURCE_REMOVE;
      },
      new F(std::move(fn)), [](gpointer p) { delete static_cast<F*>(p); });
  g_source_attach(source, g_main_context_default());
  // The context holds its own reference once the source is attached, so dropping ours leaves the
  // context in charge of it.
  g_source_unref(source);
}

// Whether a context-menu entry would save or download something to the user's folders.
bool saves_to_disk(WebKitContextMenuAction action) {
  // Only these four download actions count; every other entry, copy and paste among them, is kept.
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

class GtkApp;

}  // namespace

// Everything the Builder gathered. After build() releases it, it stays alive for the rest of the
// process. args is a copy of the command line, while argc and argv stay raw for g_application_run
// and the restart.
struct Builder::State {
  std::vector<std::string> args;
  std::string exe;  // the program file, resolved at start-up
  int argc = 0;
  char** argv = nullptr;
  Records records;
  // Each flag is set by an add_ call. process gates the exit and restart commands, and url_opener
  // gates open_url.
  bool single_instance = false, deep_links = false, process = false, url_opener = false;
  SecondInstanceHandler on_second_instance;
  InvokeHandler invoke;
  SetupHook setup;
};

namespace {

// Both the runnable application and the handle given to commands. Commands reach the window,
// events and paths through the AppHandle side.
class GtkApp final : public App, public AppHandle {
 public:
  // Must be constructed on the thread that will run the main loop, since this is where
  // g_main_thread is recorded. A new token is made for each run, and deep links start with the
  // process's own arguments when they were enabled.
  GtkApp(Builder::State& s, config::AppContext ctx, GtkApplication* gapp)
      : state_(s),
        ctx_(std::move(ctx)),
        gapp_(gapp),
        deep_links_(ctx_.deep_link_schemes),
        token_(new_token()),
        cache_dir_(user_dir(g_get_user_cache_dir())),
        data_dir_(user_dir(g_get_user_data_dir())) {
    g_main_thread = std::this_thread::get_id();
    if (state_.deep_links) deep_links_.start(state_.args);
    // The application handles its command line itself, so the window is created from this signal,
    // not here.
    g_signal_connect(gapp_, "command-line", G_CALLBACK(&GtkApp::on_command_line), this);
  }

  // ---- App ----------------------------------------------------------------------------

  int run() override {
    // Blocks until the application quits. g_quitting is set afterwards, so that work still queued
    // is dropped rather than run against a finished loop.
    int status = g_application_run(G_APPLICATION(gapp_), state_.argc, state_.argv);
    g_quitting.store(true);
    // An exit code the page asked for through the exit command replaces the loop's status.
    if (exit_code_) status = *exit_code_;
    // On success, execv replaces the process, so this return is reached only without a restart.
    if (restart_) restart();
    return status;
  }

  // ---- AppHandle ----------------------------------------------------------------------

  void emit(std::string_view event, std::string payload_json) override {
    // The script is built on the calling thread and run on the main thread.
    on_main_thread([this, script = event_script(event, payload_json)] { run_script(script); });
  }

  void focus_window(std::string_view label) override {
    // Only the main window has a label the shell knows; any other label is ignored.
    if (label != main_window) return;
    on_main_thread([this] {
      // The window may have been destroyed between queueing and running.
      if (!window_) return;
      gtk_window_deiconify(window_);
      gtk_widget_show(GTK_WIDGET(window_));
      gtk_window_present(window_);
    });
  }

  bool window_focused(std::string_view label) override {
    // Reads the atomic mirror kept by the notify::is-active handler, so this answers on any thread
    // without touching GTK.
    return label == main_window && main_active_.load();
  }

  Records& records() override { return state_.records; }
  DeepLinks& deep_links() override { return deep_links_; }
  UrlOpener& url_opener() override { return desktop_url_opener(); }
  const fs::path& cache_dir() const override { return cache_dir_; }

 private:
  // ---- Start and second starts --------------------------------------------------------

  static int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // A local command line is this process's own start, which creates the window and then runs the
    // setup hook. A remote one is a later start handed over by the single-instance mechanism.
    if (!g_application_command_line_get_is_remote(cl)) {
      self->create_main_window();
      if (self->state_.setup) self->state_.setup(*self);
      return 0;
    }
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cl, &argc);
    // The arguments are copied into strings before the GLib array is freed.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    ZV_LOG(debug, target, "second start handed over", field("args", args.size()));
    if (self->state_.on_second_instance) {
      // The handler receives an empty string when the remote start gave no working folder.
      self->state_.on_second_instance(*self, args, cwd ? cwd : "");
    }
    return 0;
  }

  // ---- The window ---------------------------------------------------------------------

  void create_main_window() {
    const config::WindowConfig* wc = ctx_.window(main_window);
    // fatal ends the process; a configuration without a main window cannot start.
    if (!wc) fatal("the configuration has no window \"main\"");

    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 wc->dark_theme ? TRUE : FALSE, nullptr);

    std::error_code ec;
    // Failures are ignored through ec; WebKit reports its own errors if the folders stay missing.
    fs::create_directories(data_dir_, ec);
    fs::create_directories(cache_dir_, ec);
    std::string webview_cache = (cache_dir_ / "webview").string();
    // An incognito window keeps nothing between runs. Otherwise, site data goes under data_dir_
    // and WebKit's cache under cache_dir_/webview, for example ~/.cache/corvale/webview.
    WebKitWebsiteDataManager* data =
        wc->incognito ? webkit_website_data_manager_new_ephemeral()
                      : webkit_website_data_manager_new(
                            "base-data-directory", data_dir_.c_str(), "base-cache-directory",
                            webview_cache.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    // The web context keeps its own reference to the data manager, so ours is dropped.
    g_object_unref(data);
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(app_scheme);
    // Every request on the application's scheme is answered by on_scheme_request, with this GtkApp
    // as its user data.
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), &GtkApp::on_scheme_request, this,
                                           nullptr);
    // Each download is cancelled as soon as it starts, whatever started it.
    g_signal_connect(web, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       ZV_LOG(warn, target, "download refused");
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // The scheme is registered as secure and CORS-enabled, so that WebKit treats the page's origin
    // as a secure one and permits cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string allow = std::string(app_origin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    // The script carries this run's token, which parse_message requires in every message.
    std::string script = bridge_script(token_);
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
#ifdef CORVALE_SELF_TEST_HOOK
    add_self_test_script(content, allow_list);
#endif
    // The signal is detailed with the handler's name, and it is connected before the handler is
    // registered, so the first message already has a receiver.
    std::string handler(message_handler);
    std::string signal = "script-message-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkApp::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());

    // JavaScript stays on. Developer tools, automatic window opening and swipe navigation are
    // turned off.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
    // The view holds its own references to the settings, content manager and context, so ours are
    // released.
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
    // Returning null refuses every new web view. Links meant for new windows are still seen by
    // decide-policy, which may open them outside.
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                                     gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), this);
    // Nothing the page shows is ever saved to the user's folders: downloads are refused and
    // the menu entries that save or download are removed (copy and paste stay).
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean {
                       // A copy is iterated, because removing items changes the menu's own list.
                       GList* items = g_list_copy(webkit_context_menu_get_items(menu));
                       for (GList* i = items; i; i = i->next) {
                         auto* item = static_cast<WebKitContextMenuItem*>(i->data);
                         if (saves_to_disk(webkit_context_menu_item_get_stock_action(item))) {
                           webkit_context_menu_remove(menu, item);
                         }
                       }
                       g_list_free(items);
                       // FALSE lets WebKit show the menu with the entries that remain.
                       return FALSE;
                     }),
                     nullptr);

    window_ = GTK_WINDOW(gtk_application_window_new(gapp_));
    gtk_window_set_title(window_, wc->title.c_str());
    gtk_window_set_default_size(window_, wc->width, wc->height);
    GdkGeometry geometry{};
    geometry.min_width = wc->min_width;
    geometry.min_height = wc->min_height;
    // Only the minimum size is applied from the geometry, for example min_width 800 by min_height
    // 600.
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, wc->resizable);
    gtk_window_set_deletable(window_, wc->closable);
    gtk_window_set_decorated(window_, wc->decorations);
    set_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Clearing the pointers makes later run_script and focus_window calls do nothing instead of
    // touching a destroyed widget.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkApp*>(self)->window_ = nullptr;
                       static_cast<GtkApp*>(self)->view_ = nullptr;
                       static_cast<GtkApp*>(self)->main_active_ = false;
                     }),
                     this);
    // The focus, mirrored for other threads: GTK is read on this thread only.
    g_signal_connect(window_, "notify::is-active",
                     G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer self) {
                       // Kept current on every change of focus, so that window_focused can answer
                       // from other threads.
                       static_cast<GtkApp*>(self)->main_active_ =
                           gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
                     }),
                     this);

    std::string start = std::string(app_origin) + "/" + wc->page;
    webkit_web_view_load_uri(view_, start.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (wc->maximized) gtk_window_maximize(window_);
    if (wc->focus) gtk_window_present(window_);
    ZV_LOG(debug, target, "window created", field("label", wc->label));
  }

  void set_icon() {
    const config::Icon& icon = ctx_.default_icon;
    if (icon.rgba.empty()) return;
    // The bytes are not copied: icon.rgba belongs to ctx_, a member that lives as long as this
    // GtkApp and therefore the process.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    // 8-bit RGBA with alpha, so each row is width * 4 bytes; a 64-pixel-wide icon has 256 bytes
    // per row.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }

  void run_script(const std::string& script) {
    // After the window is destroyed, scripts are silently dropped.
    if (!view_) return;
    // Fire-and-forget: there is no callback, and the length is passed explicitly rather than found
    // by scanning for a null.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // ---- Serving the page ---------------------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    // A request off the application's origin, or one with no asset set to serve from, is answered
    // as not found.
    if (!uri || !is_app_uri(uri) || !self->ctx_.assets) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // An empty path is resolved as "/".
    const Asset* asset = self->ctx_.assets->resolve(path && *path ? path : "/");
    auto body = asset ? decompress(*asset) : zora_veve::fail(std::string("no document"));
    if (!body) {
      ZV_LOG(error, target, "could not serve a page file", field("error", body.error()));
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, body.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The body moves to the heap and is owned by the GBytes, which deletes it when its last
    // reference goes. The stream therefore reads the text without a copy.
    auto* text = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The stream keeps its own reference to the bytes.
    g_bytes_unref(bytes);
    // asset is not null here: without an asset, body held an error and the request ended above.
    std::string type(asset->media_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // Only HTML answers carry the policy, with the hashes of the scripts listed for that asset
    // added to script-src.
    if (type.starts_with("text/html")) {
      auto hashes = self->ctx_.assets->hashes_for(asset->key);
      std::string policy = policy_text(self->ctx_.csp, hashes);
      soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // ---- Navigation ---------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // FALSE on response decisions leaves them to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    std::string_view u = uri ? uri : "";
    // Only a navigation in the view to the application's own origin is allowed.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(u)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Everything else is ignored in the view. A new-window request whose scheme the capability
    // allows is handed to the desktop opener, and the opener's result is discarded.
    webkit_policy_decision_ignore(decision);
    // A link the page opens in a new window goes to the user's default program when its
    // scheme is one the page may open.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        scheme_allowed(u, self->ctx_.capability.opener_schemes)) {
      (void)self->url_opener().open(u);
      return TRUE;
    }
    // Only the scheme is logged, never the full address; "?" is logged when the address cannot be
    // normalised.
    auto normal = normalise_url(u);
    ZV_LOG(warn, target, "navigation away from the application's page refused",
           field("scheme", normal ? std::string(url_scheme(*normal)) : std::string("?")));
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // Each committed document starts a new generation, so settle_call drops replies to calls made
    // by the one before it.
    if (event == WEBKIT_LOAD_COMMITTED) self->generation_.fetch_add(1);
#ifdef CORVALE_SELF_TEST_HOOK
    if (event == WEBKIT_LOAD_FINISHED) self->maybe_run_self_test();
#endif
  }

  // ---- The bridge ---------------------------------------------------------------------

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // The sender is judged by the view's current address. Messages while the view is gone, or off
    // the origin, get no answer.
    const gchar* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!page || !is_app_uri(page)) {
      ZV_LOG(warn, target, "bridge message from another origin dropped");
      return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A non-string message has no readable id, so it is dropped with no reply.
    if (!jsc_value_is_string(value)) {
      ZV_LOG(warn, target, "malformed bridge message dropped", field("reason", "not a string"));
      return;
    }
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    auto message = parse_message(text, self->token_);
    if (!message) {
      const auto& err = message.error();
      ZV_LOG(warn, target, "malformed bridge message dropped", field("reason", err.reason));
      // The call is settled at once when its id could be read. This runs on the main thread, so
      // the current generation is the document that sent it.
      if (err.id) {
        self->settle_call(self->generation_.load(), *err.id, false,
                          json::to_json("invalid command call: " + err.reason));
      }
      return;
    }
    self->dispatch(std::move(*message));
  }

  // The generation is captured when the call arrives. A reply settled on any thread later is moved
  // to the main thread and checked against it there.
  commands::Settle settler(uint64_t id) {
    uint64_t generation = generation_.load();
    return [this, generation, id](bool ok, std::string reply) {
      on_main_thread([this, generation, id, ok, reply = std::move(reply)] {
        settle_call(generation, id, ok, reply);
      });
    };
  }

  // Settles a call of the document that made it; a reloaded page never sees older replies.
  void settle_call(uint64_t generation, uint64_t id, bool ok, const std::string& reply) {
    if (generation != generation_.load()) return;
    run_script(reply_script(id, ok, reply));
  }

  void dispatch(Message message) {
    commands::Settle settle = settler(message.id);
    // Names with the "shell." prefix go to the shell's own commands. Every other name goes to the
    // invoke handler, and a missing handler or a false return is answered as not found.
    if (message.cmd.starts_with("shell.")) {
      shell_command(message, settle);
      return;
    }
    commands::Context context{*this};
    if (!state_.invoke || !state_.invoke(context, message.cmd, message.payload, settle)) {
      ZV_LOG(debug, target, "unknown command", field("command", message.cmd));
      settle(false, json::to_json(commands::not_found(message.cmd)));
    }
  }

  // The shell's own commands, each only when the capability of the window grants it.
  void shell_command(const Message& message, const commands::Settle& settle) {
    const auto& cap = ctx_.capability;
    bool granted = false;
    // Any match in the capability's list grants the command. A command that is not granted looks
    // to the page exactly like an unknown one.
    for (const auto& c : cap.shell_commands) granted = granted || c == message.cmd;
    if (!granted) {
      settle(false, json::to_json(commands::not_found(message.cmd)));
      return;
    }
    if (message.cmd == config::cmd_app_version) {
      settle(true, json::to_json(ctx_.version.text));
    } else if (message.cmd == config::cmd_open_url && state_.url_opener) {
      auto url = commands::decode_args(message.cmd, message.payload,
                                       commands::arg<std::string>("url"));
      if (!url) return settle(false, json::to_json(url.error()));
      auto& [text] = *url;
      // The scheme is checked here too: a URL from the page is opened only for schemes the
      // capability lists.
      if (!scheme_allowed(text, cap.opener_schemes)) {
        return settle(false, json::to_json(std::string("opening this kind of address is not allowed")));
      }
      auto opened = url_opener().open(text);
      if (!opened) return settle(false, json::to_json(opened.error()));
      // "null" is the JSON text of an empty successful reply.
      settle(true, "null");
    } else if (message.cmd == config::cmd_exit && state_.process) {
      auto code = commands::decode_args(message.cmd, message.payload,
                                        commands::arg<int32_t>("code"));
      if (!code) return settle(false, json::to_json(code.error()));
      ZV_LOG(info, target, "exit requested by the page", field("code", std::get<0>(*code)));
      // On the main thread, settle's script runs at once. The reply therefore reaches the page
      // before g_quitting starts dropping work, and run() returns this code.
      exit_code_ = std::get<0>(*code);
      settle(true, "null");
      g_quitting.store(true);
      g_application_quit(G_APPLICATION(gapp_));
    } else if (message.cmd == config::cmd_restart && state_.process) {
      ZV_LOG(info, target, "restart requested by the page");
      // Read by run() after the loop ends, which then re-executes the program.
      restart_ = true;
      settle(true, "null");
      g_quitting.store(true);
      g_application_quit(G_APPLICATION(gapp_));
    } else if (updater::Commands::handles(message.cmd)) {
      // Updater commands settle through the same settler, and the events they raise go to the page
      // through emit.
      updater_.call(message.cmd, message.payload, settle,
                    [this](std::string_view e, std::string p) { emit(e, std::move(p)); });
    } else {
      settle(false, json::to_json(commands::not_found(message.cmd)));
    }
  }

  // ---- Restart ------------------------------------------------------------------------

  // Frees the application's name on the session bus first, so that the new process becomes
  // the running instance instead of handing over to this one.
  void restart() {
    // A five-second synchronous call to the bus. Its result is ignored, and the restart goes ahead
    // even if the name was not released.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_))) {
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", ctx_.identifier.c_str()), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    // Buffered output would be lost when execv replaces the process.
    std::fflush(stdout);
    // The path the program was started from, read at start-up: an update may have replaced
    // the file since, and the new program is the one to start.
    std::string exe = state_.exe.empty() ? std::string("/proc/self/exe") : state_.exe;
    // Only the program name is passed; the new process starts without the original arguments.
    char* argv[] = {state_.argv[0], nullptr};
    execv(exe.c_str(), argv);
    // execv returns only when it failed.
    fatal("could not restart the application");
  }

#ifdef CORVALE_SELF_TEST_HOOK
  // Test support in development builds: with CORVALE_SELF_TEST set, a fixed script checks the
  // page through the bridge and logs what it saw ("page": then exit; "join": then wait for a
  // join link, take it and exit; "alert": the same, reporting the alerts received too;
  // "restart": restart once, then exit; "password": see run_password_check).
  void maybe_run_self_test() {
    // The mode comes from the environment, and later loads in the same process do not start the
    // test again.
    const char* mode = std::getenv("CORVALE_SELF_TEST");
    if (!mode || self_test_started_) return;
    self_test_started_ = true;
    // The body of an async function run in the page. It collects what the page and the bridge
    // answered, including deliberately malformed posts and refused calls, and returns them as JSON
    // text.
    std::string body = R"JS(
const c = window.__corvale;
const out = { origin: location.origin, root: document.getElementById('root') !== null };
out.start_link = await window.__corvaleSelfTest.start;
out.restarted = localStorage.getItem('corvale-self-test-restart') === '1';
out.stored = localStorage.getItem('corvale-self-test');
localStorage.setItem('corvale-self-test', 'kept');
try {
  const r = await fetch('/no/such/file');
  out.fallback_type = r.headers.get('content-type');
  out.csp = r.headers.get('content-security-policy');
} catch (e) { out.fetch_error = String(e); }
const rejected = async (cmd, args) => { try { await c.invoke(cmd, args); return null; } catch (e) { return e; } };
const h = window.webkit.messageHandlers.corvale;
h.postMessage({ id: 1, cmd: 'take_join_link' });
h.postMessage('not json');
h.postMessage(JSON.stringify({ id: 1, cmd: 'take_join_link', args: {} }));
out.reply = await c.invoke('take_join_link', {});
out.watch = await c.invoke('watch_server', { queryAddr: '127.0.0.1:2303', gamePort: 2302, name: 'x', standing: 'full' });
out.unknown = await rejected('no_such_command', {});
out.bad_args = await rejected('watch_server', {});
out.version = await c.invoke('shell.app_version', {});
out.refused_url = await rejected('shell.open_url', { url: 'file:///etc/passwd' });
return JSON.stringify(out);
)JS";
    call_self_test(body, [this, m = std::string(mode)](const std::string& result) {
      ZV_LOG(info, target, "self-test page", field("result", result));
      // On the first run of "restart", a flag is stored in the page's storage and a restart is
      // requested. The run after it sees restarted true and goes on to quit.
      if (m == "restart" && result.find("\"restarted\":false") != std::string::npos) {
        return run_script(
            "localStorage.setItem('corvale-self-test-restart', '1');"
            "window.__corvale.invoke('shell.restart', {});");
      }
      if (m == "password") return run_password_check();
      // Modes other than join, alert and password quit once the first result is logged.
      if (m != "join" && m != "alert") return quit_self_test();
      // "alert": the link comes from a click on an alert's notification; the alerts the page
      // received are reported with it.
      std::string wait = m == "join" ? R"JS(
return JSON.stringify({ joined: await window.__corvaleSelfTest.joined });
)JS"
                                     : R"JS(
const joined = await window.__corvaleSelfTest.joined;
return JSON.stringify({ joined, alerts: window.__corvaleSelfTest.alerts });
)JS";
      call_self_test(wait, [this](const std::string& joined) {
        ZV_LOG(info, target, "self-test join", field("result", joined));
        quit_self_test();
      });
    });
  }

  // "password": the first run types a password into the page's password dialog for the
  // protected server 127.0.0.1:27016 and joins, waits until the keyring holds it and restarts;
  // the run after the restart reads it back through secret_get. Each run logs what it saw.
  void run_password_check() {
    // The script returns only the step it reached and booleans about the stored secret, never the
    // typed text itself.
    static constexpr const char* script = R"JS(
const c = window.__corvale;
const addr = '127.0.0.1:27016';
const typed = '  e2e-pass w0rd ';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (f, ms) => {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const v = await f();
    if (v) return v;
  }
  return null;
};
const local = () => Object.keys(localStorage).some((k) => (localStorage.getItem(k) || '').includes('e2e-pass'));
if (localStorage.getItem('corvale-self-test-password') === '1') {
  const read = await c.invoke('secret_get', { queryAddr: addr });
  // Only whether it matched is reported: the log never holds the password.
  return JSON.stringify({ step: 'read', matched: read === typed.trim(), available: await c.invoke('secret_available', {}), local: local() });
}
const row = await until(() => {
  const r = document.querySelector(`[role=row][data-query-addr="${addr}"]`);
  return r && r.querySelector('[aria-label="Password required"]') ? r : null;
}, 90000);
if (!row) return JSON.stringify({ step: 'save', error: 'no protected row' });
row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
const field = await until(() => document.querySelector('[role=dialog] input[type=password]'), 20000);
if (!field) return JSON.stringify({ step: 'save', error: 'no password dialog' });
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, typed);
field.dispatchEvent(new Event('input', { bubbles: true }));
const join = [...field.closest('[role=dialog]').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Join');
if (!join || !(await until(() => !join.disabled, 5000))) return JSON.stringify({ step: 'save', error: 'no Join button' });
join.click();
const kept = await until(async () => (await c.invoke('secret_get', { queryAddr: addr })) === typed.trim(), 30000);
const shown = document.body.textContent.includes('e2e-pass');
localStorage.setItem('corvale-self-test-password', '1');
return JSON.stringify({ step: 'save', kept: kept === true, shown, local: local() });
)JS";
    call_self_test(script, [this](const std::string& result) {
      ZV_LOG(info, target, "self-test password", field("result", result));
      // A restart follows only a save step that found the secret kept. A failed save, or the read
      // step after the restart, ends the test.
      if (result.find("\"step\":\"save\"") != std::string::npos &&
          result.find("\"kept\":true") != std::string::npos) {
        return run_script("window.__corvale.invoke('shell.restart', {});");
      }
      quit_self_test();
    });
  }

  // Runs before the page's own script, so that its calls come first: it takes the start-up
  // join link and the first link announced by "join-link".
  void add_self_test_script(WebKitUserContentManager* content, const gchar* const* allow_list) {
    if (!std::getenv("CORVALE_SELF_TEST")) return;
    static constexpr const char* script = R"JS((() => {
  const c = window.__corvale;
  const start = c.invoke('take_join_link', {});
  const joined = new Promise((resolve) => {
    const off = c.listen('join-link', async () => { off(); resolve(await c.invoke('take_join_link', {})); });
  });
  const alerts = [];
  c.listen('alert', (payload) => alerts.push(payload));
  Object.defineProperty(window, '__corvaleSelfTest', { value: Object.freeze({ start, joined, alerts }) });
})();)JS";
    // Added after the bridge script and injected at document start, so it runs with
    // window.__corvale in place and before the page's own scripts.
    WebKitUserScript* s = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 allow_list, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
  }

  void quit_self_test() {
    // The test ends through the bridge's exit command, which goes through the same command path as
    // a real one, with code 0.
    run_script("window.__corvale.invoke('shell.exit', { code: 0 });");
  }

  template <class F>
  void call_self_test(const std::string& body, F done) {
    // The callback goes to the heap for the C callback, which takes it back into a unique_ptr so
    // it is deleted after running.
    auto* boxed = new F(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer p) {
          std::unique_ptr<F> f(static_cast<F*>(p));
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), res, &error);
          std::string text;
          if (v) {
            gchar* s = jsc_value_to_string(v);
            text = s ? s : "";
            g_free(s);
            g_object_unref(v);
          } else {
            // A failed call still reaches done, as text starting with "error: ".
            text = std::string("error: ") + (error ? error->message : "?");
            if (error) g_error_free(error);
          }
          (*f)(text);
        },
        boxed);
  }

  bool self_test_started_ = false;
#endif

  Builder::State& state_;
  config::AppContext ctx_;
  GtkApplication* gapp_;
  DeepLinks deep_links_;
  std::string token_;
  fs::path cache_dir_, data_dir_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Counts committed documents; it is bumped on the main thread and read wherever a settler is
  // made.
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> main_active_{false};
  std::optional<int> exit_code_;
  bool restart_ = false;
  // Declared after state_ and ctx_, so both are initialised by the time the updater's
  // configuration is built from them.
  updater::Commands updater_{updater::config_for(ctx_, state_.exe)};
};

}  // namespace

Builder::Builder(int argc, char** argv) : state_(std::make_unique<State>()) {
  state_->argc = argc;
  state_->argv = argv;
  state_->args.assign(argv, argv + argc);
  std::error_code ec;
  // The resolved program path, read now so that a restart can start the file at this path even if
  // it has since been replaced. On failure it stays empty, and restart falls back to
  // /proc/self/exe.
  state_->exe = fs::read_symlink("/proc/self/exe", ec).string();
}

Builder::~Builder() = default;

void Builder::add_single_instance(SecondInstanceHandler on_second_instance) {
  state_->single_instance = true;
  state_->on_second_instance = std::move(on_second_instance);
}
void Builder::add_deep_links() { state_->deep_links = true; }
void Builder::add_process() { state_->process = true; }
void Builder::add_url_opener() { state_->url_opener = true; }
Records& Builder::records() { return state_->records; }
void Builder::set_invoke_handler(InvokeHandler handler) { state_->invoke = std::move(handler); }
void Builder::set_setup(SetupHook hook) { state_->setup = std::move(hook); }

zora_veve::Result<std::unique_ptr<App>, std::string> Builder::build(config::AppContext context) {
  // GApplication rejects invalid identifiers, so this returns a failure instead of creating the
  // application.
  if (!g_application_id_is_valid(context.identifier.c_str())) {
    return zora_veve::fail("invalid application identifier \"" + context.identifier + "\"");
  }
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  // Without single-instance mode, every start is its own independent application.
  auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_COMMAND_LINE |
      (state_->single_instance ? 0 : G_APPLICATION_NON_UNIQUE));
  GtkApplication* gapp = gtk_application_new(context.identifier.c_str(), flags);
  if (state_->single_instance) {
    GError* error = nullptr;
    // Registering tells this process whether another instance already owns the name.
    if (!g_application_register(G_APPLICATION(gapp), nullptr, &error)) {
      std::string why = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return zora_veve::fail("could not register the application: " + why);
    }
    if (g_application_get_is_remote(G_APPLICATION(gapp))) {
      // Another instance runs: hand it this command line and end with its answer.
      int status = g_application_run(G_APPLICATION(gapp), state_->argc, state_->argv);
      std::fflush(stdout);
      _exit(status);
    }
  }
  // The state outlives the builder: the application lives until the process ends.
  auto* state = state_.release();
  return std::unique_ptr<App>(new GtkApp(*state, std::move(context), gapp));
}

}  // namespace corvale::shell
