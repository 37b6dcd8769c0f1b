// The application's own URL scheme on WebKitGTK: every request of "corvale://app/..." is
// answered from the embedded asset table (the neutral part is shell/serve.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/app_context.hpp"

namespace corvale::platform::gtk {

// Registers the scheme with `web` as secure and CORS-enabled. `ctx` must outlive `web`.
void register_app_scheme(WebKitWebContext* web, const AppContext& ctx);

}  // namespace corvale::platform::gtk
