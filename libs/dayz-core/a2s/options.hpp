// How long a server query may take and how often it is tried.
#pragma once

#include <chrono>
#include <cstdint>

namespace zora_veve::a2s {

struct QueryOptions {
  // Limit of one request cycle: a request sent and its whole, possibly split, reply received.
  std::chrono::nanoseconds timeout = std::chrono::milliseconds(1500);
  // Further attempts after the first, each on a new socket.
  std::uint32_t retries = 1;
};

}  // namespace zora_veve::a2s
