// The desktop shell on GTK 3 and WebKitGTK: the application builder with its services, the
// window "main" with its web view, the page served from the asset table over the
// application's own scheme, and the command bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "commands/dispatch.hpp"
#include "platform/app.hpp"
#include "platform/records.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::shell {

using InvokeHandler = std::function<bool(commands::Context&, std::string_view name,
                                         const commands::Payload&, commands::Settle)>;
using SetupHook = std::function<void(AppHandle&)>;
using SecondInstanceHandler =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop on the calling thread; returns the exit code when it ends.
  virtual int run() = 0;
};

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
  zora_veve::Result<std::unique_ptr<App>, std::string> build(config::AppContext context);

  struct State;  // defined with the shell

 private:
  std::unique_ptr<State> state_;
};

}  // namespace corvale::shell
