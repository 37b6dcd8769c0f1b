// The shell's own commands ("shell.app_version", "shell.open_url", "shell.exit",
// "shell.restart", the updater's "shell.updater_check" and "shell.updater_install"): answered by the shell itself, each only when the window's capability
// grants it and the service it needs was added; never seen by the core's dispatcher.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call.hpp"
#include "platform/shell/updater_commands.hpp"
#include "platform/url_opener.hpp"

namespace corvale::shell {

inline constexpr std::string_view cmd_app_version = "shell.app_version";
inline constexpr std::string_view cmd_open_url = "shell.open_url";
inline constexpr std::string_view cmd_exit = "shell.exit";
inline constexpr std::string_view cmd_restart = "shell.restart";
inline constexpr std::string_view cmd_updater_check = updater::cmd_check;
inline constexpr std::string_view cmd_updater_install = updater::cmd_install;

// Which of the shell's own commands the page of a window may call, and the URL schemes the
// opener accepts from it.
struct Capability {
  std::string window;
  std::vector<std::string> shell_commands;
  std::vector<std::string> opener_schemes;
};

class ShellCommands {
 public:
  // What the commands act on; an empty member is a service the builder did not add, and its
  // command is then unknown. The actions run on the main thread.
  struct Services {
    platform::UrlOpener* url_opener = nullptr;
    std::function<void(int code)> exit;  // ends the event loop; the process ends with `code`
    std::function<void()> restart;       // ends the event loop; the program then starts anew
  };

  ShellCommands(std::string version, Capability capability, Services services);
  // Answers "shell.updater_check" and "shell.updater_install" with `updater`, which must
  // outlive this; `emit` sends its progress events to the page.
  void add_updater(updater::Commands& updater, updater::Commands::Emit emit);

  // Whether the name is the shell's to answer (it begins with "shell.").
  static bool owns(std::string_view name);
  // Answers one call of a command the shell owns.
  void run(std::string_view name, const platform::Payload& payload,
           const platform::Settle& settle) const;

  const Capability& capability() const { return capability_; }

 private:
  bool granted(std::string_view name) const;

  std::string version_;
  Capability capability_;
  Services services_;
  updater::Commands* updater_ = nullptr;
  updater::Commands::Emit emit_;
};

}  // namespace corvale::shell
