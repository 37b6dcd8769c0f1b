// The GTK application: one GtkApplication that is the single instance on the session bus,
// the window "main" once it starts, second starts handed over, and restarts.
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dayz-core/support/log.hpp"
#include "platform/app.hpp"
#include "platform/exit.hpp"
#include "platform/linux/self_test.hpp"
#include "platform/linux/web_view.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/channel.hpp"
#include "platform/url_opener.hpp"

namespace corvale::platform {

namespace fs = std::filesystem;
using zora_veve::log::field;

struct Builder::State {
  std::vector<std::string> args;
  std::string exe;  // the program file, resolved at start-up
  int argc = 0;
  char** argv = nullptr;
  Records records;
  bool single_instance = false, deep_links = false, process = false, url_opener = false;
  SecondInstanceHandler on_second_instance;
  InvokeHandler invoke;
  SetupHook setup;
};

namespace gtk {
namespace {

constexpr std::string_view target = "corvale::platform::shell";

fs::path user_dir(const char* base) { return fs::path(base) / "corvale"; }

// Runs `fn` on the main thread: at once when called there while the main loop runs,
// otherwise queued to the main loop. Never on the calling thread of another: after the loop
// has ended (quit, or restart releasing the bus name) the function simply never runs.
void on_main_thread(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) return fn();
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, main);
  g_source_unref(source);
}

class GtkApp final : public App, public AppHandle {
 public:
  GtkApp(Builder::State& s, AppContext ctx, GtkApplication* gapp)
      : state_(s),
        ctx_(std::move(ctx)),
        gapp_(gapp),
        deep_links_(ctx_.deep_link_schemes),
        updater_(updater::config_for(ctx_, state_.exe)),
        channel_(shell::new_token(), channel_backend(), shell_commands(), state_.invoke),
        cache_dir_(user_dir(g_get_user_cache_dir())),
        data_dir_(user_dir(g_get_user_data_dir())) {
    if (state_.deep_links) deep_links_.start(state_.args);
    g_signal_connect(gapp_, "command-line", G_CALLBACK(&GtkApp::on_command_line), this);
    g_signal_connect(gapp_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkApp*>(self)->channel_.quit();
                     }),
                     this);
  }

  // ---- App ----------------------------------------------------------------------------

  int run() override {
    int status = g_application_run(G_APPLICATION(gapp_), state_.argc, state_.argv);
    channel_.quit();
    if (exit_code_) status = *exit_code_;
    if (restart_) restart();
    return status;
  }

  // ---- AppHandle ----------------------------------------------------------------------

  void emit(std::string_view event, std::string payload_json) override {
    channel_.emit(event, payload_json);
  }

  void focus_window(std::string_view label) override {
    if (label != main_window) return;
    on_main_thread([this] {
      if (window_) window_->focus();
    });
  }

  bool window_focused(std::string_view label) override {
    return label == main_window && main_active_.load();
  }

  Records& records() override { return state_.records; }
  DeepLinks& deep_links() override { return deep_links_; }
  UrlOpener& url_opener() override { return desktop_url_opener(); }
  const fs::path& cache_dir() const override { return cache_dir_; }

 private:
  shell::Channel::Backend channel_backend() {
    return {&on_main_thread, [this](const std::string& script) {
              if (window_) window_->run_script(script);
            }};
  }

  shell::ShellCommands shell_commands() {
    shell::ShellCommands::Services services;
    if (state_.url_opener) services.url_opener = &desktop_url_opener();
    if (state_.process) {
      services.exit = [this](int code) {
        exit_code_ = code;
        quit();
      };
      services.restart = [this] {
        restart_ = true;
        quit();
      };
    }
    shell::ShellCommands commands(ctx_.version.text, ctx_.capability, std::move(services));
    commands.add_updater(updater_, [this](std::string_view event, std::string payload) {
      channel_.emit(event, payload);
    });
    return commands;
  }

  void quit() {
    channel_.quit();
    g_application_quit(G_APPLICATION(gapp_));
  }

  // ---- Start and second starts --------------------------------------------------------

  static int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    if (!g_application_command_line_get_is_remote(cl)) {
      self->create_main_window();
      if (self->state_.setup) self->state_.setup(*self);
      return 0;
    }
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cl, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    ZV_LOG(debug, target, "second start handed over", field("args", args.size()));
    if (self->state_.on_second_instance) {
      self->state_.on_second_instance(*self, args, cwd ? cwd : "");
    }
    return 0;
  }

  void create_main_window() {
    MainWindow::Events events;
    events.message = [this](std::string_view text) { channel_.receive(*this, text); };
    events.page_committed = [this] { channel_.page_replaced(); };
    events.reply = [this](std::string_view uri) { return channel_.take_reply(uri); };
    // The focus, mirrored for other threads: GTK is read on this thread only.
    events.focus_changed = [this](bool active) { main_active_.store(active); };
#ifdef CORVALE_SELF_TEST_HOOK
    // The self-test's page gets every reply as a large one, so that they take both its roads.
    if (std::getenv("CORVALE_SELF_TEST")) channel_.send_every_reply_as_large();
    events.page_loaded = [this] { self_test::page_loaded(*window_); };
#endif
    window_ =
        std::make_unique<MainWindow>(gapp_, ctx_, channel_.token(), url_opener(),
                                     MainWindow::Folders{data_dir_, cache_dir_,
                                                         fs::path(state_.exe).parent_path()}, std::move(events));
  }

  // ---- Restart ------------------------------------------------------------------------

  // Frees the application's name on the session bus first, so that the new process becomes
  // the running instance instead of handing over to this one.
  void restart() {
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_))) {
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", ctx_.identifier.c_str()), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    std::fflush(stdout);
    // The path the program was started from, read at start-up: an update may have replaced
    // the file since, and the new program is the one to start.
    std::string exe = state_.exe.empty() ? std::string("/proc/self/exe") : state_.exe;
    char* argv[] = {state_.argv[0], nullptr};
    execv(exe.c_str(), argv);
    fatal("could not restart the application");
  }

  Builder::State& state_;
  AppContext ctx_;
  GtkApplication* gapp_;
  DeepLinks deep_links_;
  updater::Commands updater_;
  shell::Channel channel_;
  fs::path cache_dir_, data_dir_;
  std::unique_ptr<MainWindow> window_;
  std::atomic<bool> main_active_{false};
  std::optional<int> exit_code_;
  bool restart_ = false;
};

}  // namespace
}  // namespace gtk

namespace {

// The GPU's render node, found without starting a graphics driver: the first "renderD<N>" in
// /dev/dri (numbered from 128, so the names sort as their numbers do). Without one (no GPU)
// the first node's usual name, which does not exist: the web process then finds no device,
// as it would have by asking the driver.
std::string render_node() {
  std::error_code ec;
  std::string first;
  for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("renderD") && (first.empty() || name < first)) first = name;
  }
  return "/dev/dri/" + (first.empty() ? std::string("renderD128") : first);
}

}  // namespace

void prepare_toolkit_environment() {
  // The page is drawn by the CPU (see web_view.cpp), so the web view's DMA-BUF renderer has
  // nothing to do; starting it still set up the graphics stack in both processes, which
  // without a GPU held the page's first load back by some 0.3 s.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // A user who turned that renderer back on ("0") wants the GPU's way: GL stays as it was.
  if (std::string_view(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) == "0") return;
  // No OpenGL in this process: the window holds no GL drawing, and the web view's pixels come
  // from the CPU. Otherwise GTK's start probed GLX for its visuals, and the first page load
  // started the EGL driver to find the GPU's render node for the web process: each loaded the
  // driver and its shader compiler's libraries on the main thread, 0.1-0.2 s before the window
  // showed or the web process was started, and some 50 MB held for good. The web process keeps
  // its own EGL.
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", render_node().c_str(), FALSE);
}

Builder::Builder(int argc, char** argv) : state_(std::make_unique<State>()) {
  state_->argc = argc;
  state_->argv = argv;
  state_->args.assign(argv, argv + argc);
  std::error_code ec;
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

zora_veve::Result<std::unique_ptr<App>, std::string> Builder::build(AppContext context) {
  if (!g_application_id_is_valid(context.identifier.c_str())) {
    return zora_veve::fail("invalid application identifier \"" + context.identifier + "\"");
  }
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  auto flags =
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                     (state_->single_instance ? 0 : G_APPLICATION_NON_UNIQUE));
  GtkApplication* gapp = gtk_application_new(context.identifier.c_str(), flags);
  if (state_->single_instance) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(gapp), nullptr, &error)) {
      std::string why = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return zora_veve::fail("could not register the application: " + why);
    }
    if (g_application_get_is_remote(G_APPLICATION(gapp))) {
      // Another instance runs: hand it this command line and end with its answer.
      exit_now(g_application_run(G_APPLICATION(gapp), state_->argc, state_->argv));
    }
  }
  // The state outlives the builder: the application lives until the process ends.
  auto* state = state_.release();
  return std::unique_ptr<App>(new gtk::GtkApp(*state, std::move(context), gapp));
}

}  // namespace corvale::platform
