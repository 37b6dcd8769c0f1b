// The application's configuration: the values of the context the platform builds the
// application from (platform/app_context.hpp), the version they carry and the default icon.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dayz-core/support/result.hpp"
#include "platform/app_context.hpp"

namespace corvale::config {

// Semantic version 2.0.0: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading zeros.
zora_veve::Result<platform::Version, std::string> parse_version(std::string_view text);

zora_veve::Result<platform::AppContext, std::string> build_app_context(
    const shell::AssetTable& assets);

// Builds the context on a thread with an 8 MiB stack and waits for it. A failure to create
// the thread is fatal; a failed build ends the process with status 101.
platform::AppContext build_app_context_on_thread(const shell::AssetTable& assets);
// The same with any builder (tests).
platform::AppContext build_on_context_thread(
    const std::function<zora_veve::Result<platform::AppContext, std::string>()>& build);

// The 256 x 256 RGBA default window icon.
platform::Icon default_icon();

}  // namespace corvale::config
