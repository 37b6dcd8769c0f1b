// The application as the platform runs it. The core sees AppHandle: events to the page, the
// window, the shared records and the platform's services. Start-up configures a Builder and
// runs the App it builds; the platform's own files (platform/linux/ here) implement both.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dayz-core/support/result.hpp"
#include "platform/app_context.hpp"
#include "platform/call.hpp"
#include "platform/deep_link.hpp"
#include "platform/records.hpp"
#include "platform/url_opener.hpp"

namespace corvale::platform {

inline constexpr std::string_view main_window = "main";

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event with a JSON payload to the page. Safe on any thread; a page that is not
  // listening simply misses it, and once the application is quitting nothing is sent.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Unminimises, shows and focuses the window with this label; nothing when there is none.
  // Safe on any thread.
  virtual void focus_window(std::string_view label) = 0;
  // Whether the window with this label has the input focus; false when there is none.
  // Safe on any thread.
  virtual bool window_focused(std::string_view label) {
    (void)label;
    return false;
  }
  virtual Records& records() = 0;
  virtual DeepLinks& deep_links() = 0;
  virtual UrlOpener& url_opener() = 0;
  // The application's cache folder ($XDG_CACHE_HOME/corvale).
  virtual const std::filesystem::path& cache_dir() const = 0;
};

using SetupHook = std::function<void(AppHandle&)>;
using SecondInstanceHandler =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop on the calling thread; returns the exit code when it ends.
  virtual int run() = 0;
};

// Sets what the window toolkit reads from the process environment at its start, unless the
// user has set it. Call before any thread exists: the environment is not safe to change later.
void prepare_toolkit_environment();

class Builder {
 public:
  Builder(int argc, char** argv);
  ~Builder();

  // Services, started by build() in the order added.
  void add_single_instance(SecondInstanceHandler on_second_instance);
  void add_deep_links();
  void add_process();
  void add_url_opener();

  Records& records();
  void set_invoke_handler(InvokeHandler handler);
  void set_setup(SetupHook hook);

  // Builds the application. In a second start the single-instance service hands the command
  // line to the running instance and ends the process here with that instance's answer (0).
  zora_veve::Result<std::unique_ptr<App>, std::string> build(AppContext context);

  struct State;  // defined by the platform's implementation

 private:
  std::unique_ptr<State> state_;
};

}  // namespace corvale::platform
