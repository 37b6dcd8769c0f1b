/*
 * Turns the page's launch options into game arguments, dropping custom tokens whose key the
 * launcher sets itself and logging each drop with any password value masked.
 */
#include "settings.hpp"

#include <algorithm>

#include "launch.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale {

namespace text = zora_veve::text;

namespace {

constexpr std::string_view kTarget = "corvale::settings";

// The token as it may be logged: a password's value is never written.
std::string loggable_token(std::string_view token, std::string_view key) {
  // Only a password token is masked; one without '=' has no value and is logged as given. Example:
  // "--Password=abc" has key "password" and is logged as "--Password=" followed by kPasswordMask.
  if (key != "password") return std::string(token);
  auto eq = token.find('=');
  if (eq == std::string_view::npos) return std::string(token);
  return std::string(token.substr(0, eq + 1)) + std::string(kPasswordMask);
}

}  // namespace

std::string custom_arg_key(std::string_view token) {
  // Every leading '-' is skipped, so "--Port=1" gives "port"; a token made only of dashes gives an
  // empty key, which is never reserved.
  auto start = token.find_first_not_of('-');
  if (start == std::string_view::npos) return {};
  std::string_view rest = token.substr(start);
  return text::ascii_lower(rest.substr(0, rest.find('=')));
}

std::vector<std::string> settings_args(const LaunchSettings& settings) {
  std::vector<std::string> out;
  std::string_view nickname = text::trim(settings.nickname);
  if (!nickname.empty()) out.push_back("-name=" + std::string(nickname));
  if (settings.windowed) out.emplace_back("-window");
  if (settings.no_splash) out.emplace_back("-nosplash");
  if (settings.no_pause) out.emplace_back("-noPause");
  if (settings.file_patching) out.emplace_back("-filePatching");
  if (settings.do_logs) out.emplace_back("-dologs");
  // A limit of zero is treated like no limit and adds no argument.
  if (settings.limit_fps && *settings.limit_fps != 0) {
    out.push_back("-limitFPS=" + std::to_string(*settings.limit_fps));
  }
  for (std::string_view token : text::split_whitespace(settings.custom_args)) {
    std::string key = custom_arg_key(token);
    bool reserved = !key.empty() && std::find(kReservedArgKeys.begin(), kReservedArgKeys.end(),
                                              key) != kReservedArgKeys.end();
    if (reserved) {
      ZV_LOG(warn, kTarget, "ignoring custom argument reserved by the launcher",
             zora_veve::log::field("token", loggable_token(token, key)));
      continue;
    }
    out.emplace_back(token);
  }
  return out;
}

}  // namespace corvale
