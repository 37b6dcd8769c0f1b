// The program's entry: start-up in order, then the shell's event loop.
#pragma once

namespace corvale {

// Installs logging, builds the application state, configures and builds the desktop shell,
// runs its event loop and ends the process with the loop's exit code. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace corvale
