#include "platform/signals.hpp"

#include <signal.h>

namespace corvale::platform {

// A handler that does nothing, not SIG_IGN: an ignored signal would stay ignored in the
// programs started from here, a handled one is reset by exec.
void survive_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace corvale::platform
