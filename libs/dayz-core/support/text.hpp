// Text helpers shared by the library: UTF-8 validity, Unicode white space and case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zora_veve::text {

bool is_valid_utf8(std::string_view s);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Trims characters with the Unicode White_Space property from both ends.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// Splits at runs of Unicode white space; no empty tokens.
std::vector<std::string_view> split_whitespace(std::string_view s);

// Full Unicode lower-casing (invalid UTF-8 is replaced first).
std::string to_lower(std::string_view s);
// 'A' to 'Z' become 'a' to 'z'; every other byte stays.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);

}  // namespace zora_veve::text
