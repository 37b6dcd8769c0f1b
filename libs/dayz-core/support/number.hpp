// Strict readers of unsigned decimal numbers in text: ASCII digits only, no spaces, in range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zora_veve::number {

// At least one digit, leading zeros allowed, the value at most `max`.
std::optional<std::uint64_t> parse_digits(std::string_view text, std::uint64_t max);
// The same after an optional '+', as the game servers write numbers in their texts.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace zora_veve::number
