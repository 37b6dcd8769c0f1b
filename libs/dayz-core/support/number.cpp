/*
 * Reads unsigned decimal text against a caller's upper bound; parse_unsigned only drops one
 * leading '+' before the digit check.
 */
#include "dayz-core/support/number.hpp"

namespace zora_veve::number {

std::optional<std::uint64_t> parse_digits(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying so the value never passes max or wraps: with max 255, "256" fails
    // at its last digit because 25 > (255-6)/10 = 24.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text, max);
}

}  // namespace zora_veve::number
