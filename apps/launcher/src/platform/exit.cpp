/*
 * Writes a message to standard error, then either aborts or ends through exit_now.
 */
#include "platform/exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvale::platform {

namespace {
void write_stderr(std::string_view message) {
  // Standard output is flushed first so that earlier output appears before the message.
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace

void fatal(std::string_view message) {
  write_stderr(message);
  std::abort();
}

void exit_with_message(std::string_view message, int status) {
  write_stderr(message);
  exit_now(status);
}

}  // namespace corvale::platform
