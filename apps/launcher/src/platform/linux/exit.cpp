/*
 * _exit skips atexit handlers and stdio flushing, hence the flushes first.
 */
#include <unistd.h>

#include <cstdio>

#include "platform/exit.hpp"

namespace corvale::platform {

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace corvale::platform
