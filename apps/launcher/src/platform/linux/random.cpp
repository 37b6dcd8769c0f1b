/*
 * Fills the buffer from the kernel's getrandom, looping over short reads and interrupted calls,
 * and ends the process through fatal on any other failure.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/exit.hpp"

namespace corvale::platform {

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      fatal("the system's random generator is unavailable");
  }
}

}  // namespace corvale::platform
