// What the platform builds the application from: identity, the window, the content security
// policy, the capability that gates the shell's own commands, the deep-link and updater
// settings, the default icon and the page files. config/ fills it in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/csp.hpp"
#include "platform/shell/shell_commands.hpp"

namespace corvale::platform {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string text;
};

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
  shell::Capability capability;
  std::vector<std::string> deep_link_schemes;
  Updater updater;
  Icon default_icon;
  const shell::AssetTable* assets = nullptr;

  const WindowConfig* window(std::string_view label) const {
    for (const auto& w : windows) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }
};

}  // namespace corvale::platform
