// The desktop toolkit's own log messages (on Linux: GTK, WebKitGTK and GIO through GLib) go
// through the program's log filter and output, under the target "glib::" and their domain.
#pragma once

namespace corvale::platform {

// Call once, after the program's logger is installed.
void forward_toolkit_log();

}  // namespace corvale::platform
