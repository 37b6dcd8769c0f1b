/*
 * Answers the page's "shell." commands without the core's dispatcher. Each call is first checked
 * against the names the window's capability grants. It is then dispatched by name to a service
 * that was added, or to the updater. A name that is not granted, or whose service is absent, gets
 * the same not-found refusal as an unknown name.
 */
#include "platform/shell/shell_commands.hpp"

#include <algorithm>

#include "dayz-core/support/log.hpp"
#include "platform/shell/url.hpp"

namespace corvale::shell {

namespace json = zora_veve::json;
using platform::arg;
using zora_veve::log::field;

namespace {
constexpr std::string_view target = "corvale::platform::shell";
}

ShellCommands::ShellCommands(std::string version, Capability capability, Services services)
    : version_(std::move(version)),
      capability_(std::move(capability)),
      services_(std::move(services)) {}

void ShellCommands::add_updater(updater::Commands& updater, updater::Commands::Emit emit) {
  updater_ = &updater;
  emit_ = std::move(emit);
}

bool ShellCommands::owns(std::string_view name) { return name.starts_with("shell."); }

bool ShellCommands::granted(std::string_view name) const {
  return std::find(capability_.shell_commands.begin(), capability_.shell_commands.end(), name) !=
         capability_.shell_commands.end();
}

void ShellCommands::run(std::string_view name, const platform::Payload& payload,
                        const platform::Settle& settle) const {
  auto refuse = [&](const std::string& text) { settle(false, json::to_json(text)); };
  if (!granted(name)) return refuse(platform::not_found(name));

  if (name == cmd_app_version) {
    settle(true, json::to_json(version_));
  } else if (name == cmd_open_url && services_.url_opener) {
    auto url = platform::decode_or_refuse(name, payload, settle, arg<std::string>("url"));
    if (!url) return;
    auto& [text] = *url;
    if (!scheme_allowed(text, capability_.opener_schemes)) {
      return refuse("opening this kind of address is not allowed");
    }
    auto opened = services_.url_opener->open(text);
    if (!opened) return refuse(opened.error());
    settle(true, "null");
  } else if (name == cmd_exit && services_.exit) {
    auto code = platform::decode_or_refuse(name, payload, settle, arg<int32_t>("code"));
    if (!code) return;
    ZV_LOG(info, target, "exit requested by the page", field("code", std::get<0>(*code)));
    // The call is settled before exit runs, so the page gets its answer before the event loop
    // ends. The same order holds for restart.
    settle(true, "null");
    services_.exit(std::get<0>(*code));
  } else if (name == cmd_restart && services_.restart) {
    ZV_LOG(info, target, "restart requested by the page");
    settle(true, "null");
    services_.restart();
  } else if (updater::Commands::handles(name) && updater_) {
    updater_->call(name, payload, settle, emit_);
  } else {
    refuse(platform::not_found(name));
  }
}

}  // namespace corvale::shell
