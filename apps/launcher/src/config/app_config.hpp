// The application's configuration and the generated context the shell is built from:
// identity, the window, the content security policy, the capability that gates the shell's
// own commands, the deep-link and updater settings, the default icon and the page files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/csp.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::config {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string text;
};
// Semantic version 2.0.0: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading zeros.
zora_veve::Result<Version, std::string> parse_version(std::string_view text);

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, maximized = false, fullscreen = false;
  bool decorations = true, dark_theme = true, zoom_hotkeys = false;
  bool incognito = false;  // the profile is kept between runs
};

// Which of the shell's own commands the page of a window may call, and the URL schemes the
// opener accepts from it.
struct Capability {
  std::string window;
  std::vector<std::string> shell_commands;
  std::vector<std::string> opener_schemes;
};

struct Updater {
  std::vector<std::string> endpoints;  // empty: no update host configured
  std::string public_key;
  std::string windows_install_mode;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

struct AppContext {
  std::string product_name;
  Version version;
  std::string identifier;
  std::string dev_url;        // the development server; the shell serves the embedded page
  std::string frontend_dist;  // the folder compiled into the asset table
  std::vector<WindowConfig> windows;
  std::vector<shell::CspDirective> csp;
  Capability capability;
  std::vector<std::string> deep_link_schemes;
  Updater updater;
  Icon default_icon;
  const shell::AssetTable* assets = nullptr;

  const WindowConfig* window(std::string_view label) const;
};

// The shell's own commands the page may call.
inline constexpr std::string_view cmd_app_version = "shell.app_version";
inline constexpr std::string_view cmd_open_url = "shell.open_url";
inline constexpr std::string_view cmd_exit = "shell.exit";
inline constexpr std::string_view cmd_restart = "shell.restart";

zora_veve::Result<AppContext, std::string> build_app_context(const shell::AssetTable& assets);

// Builds the context on a thread with an 8 MiB stack and waits for it. A failure to create
// the thread is fatal; a failed build ends the process with status 101.
AppContext build_app_context_on_thread(const shell::AssetTable& assets);
// The same with any builder (tests).
AppContext build_on_context_thread(
    const std::function<zora_veve::Result<AppContext, std::string>()>& build);

// The 256 x 256 RGBA default window icon.
Icon default_icon();

}  // namespace corvale::config
