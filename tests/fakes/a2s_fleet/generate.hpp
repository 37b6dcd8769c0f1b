// Realistic DayZ servers for the fleet program, the benchmarks and the demo.
#pragma once

#include <cstdint>
#include <random>

#include "fleet.hpp"

namespace corvale::fakes::a2s {

struct GenerateOptions {
  double faulty = 0;         // share of servers given a fault, silence or a long delay
  int info_challenges = 0;   // challenge replies before an info answer
  int other_challenges = 1;  // before a player or rules answer (real servers always ask)
  int max_delay_ms = 0;      // each server answers after 0 to this many milliseconds
  bool password = false;     // every server asks for a password (else one in twenty)
};

// Server number `index` of a fleet; the same seed and index give the same server.
ServerScript realistic_server(std::uint64_t seed, unsigned index, const GenerateOptions& options);

}  // namespace corvale::fakes::a2s
