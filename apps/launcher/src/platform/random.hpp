// Random bytes from the operating system's generator, for secrets such as the bridge's token.
#pragma once

#include <cstdint>
#include <span>

namespace corvale::platform {

// Fills `out`. A generator that cannot be read is fatal: nothing may run on a guessable secret.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace corvale::platform
