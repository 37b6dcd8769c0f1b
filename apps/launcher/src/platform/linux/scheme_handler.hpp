// The application's own URL scheme on WebKitGTK: every request of "corvale://app/..." is
// answered from the embedded asset table (the neutral part is shell/serve.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_context.hpp"

namespace corvale::platform::gtk {

// A large reply's body for its one-time address, once; none when it is not waiting.
using ReplyTaker = std::function<std::optional<std::string>(std::string_view uri)>;

// Registers the scheme with `web` as secure and CORS-enabled. `ctx` must outlive `web`.
// Addresses of large replies are answered by `take_reply`, for `view` only.
void register_app_scheme(WebKitWebContext* web, const AppContext& ctx, ReplyTaker take_reply,
                         WebKitWebView** view);

}  // namespace corvale::platform::gtk
