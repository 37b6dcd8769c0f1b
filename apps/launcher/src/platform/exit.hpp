// Ending the whole process at once, without unwinding or clean-up: the exit code of the event
// loop, a fatal error, a failed start-up.
#pragma once

#include <string_view>

namespace corvale::platform {

// Flushes standard output and standard error, then ends the process with `status`.
[[noreturn]] void exit_now(int status);
// Writes `message` and a line feed to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);
// Writes `message` and a line feed to standard error and ends the process with `status`.
[[noreturn]] void exit_with_message(std::string_view message, int status);

}  // namespace corvale::platform
