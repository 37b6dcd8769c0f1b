/*
 * Handles UTF-8 text with ICU's decoding macros and property tables: validity checks and repair,
 * Unicode white-space trimming and splitting, and lower-casing. Invalid bytes never stop a scan:
 * trim and split_whitespace read them as U+FFFD through next_cp, and U+FFFD is not white space,
 * while to_valid_utf8 replaces each bad sequence as it goes. trim and split_whitespace return
 * views into the caller's text, so those results are valid only while that text lives.
 */
#include "dayz-core/support/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zora_veve::text {

bool is_valid_utf8(std::string_view s) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  // ICU indexes with int32_t, so text longer than INT32_MAX bytes is reported as invalid and never
  // scanned.
  if (s.size() > static_cast<size_t>(INT32_MAX)) return false;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  // Valid input is copied unchanged, without the per-character rebuild below.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // The UTF-8 encoding of U+FFFD, written once for each sequence the decoder rejects.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(s.data() + start, static_cast<size_t>(i - start));
  }
  return out;
}

namespace {
// Decodes the code point starting at byte i (invalid bytes read as U+FFFD, one byte).
UChar32 next_cp(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 0xFFFD : c;
}
}  // namespace

std::string_view trim(std::string_view s) {
  int32_t n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t j = begin;
    if (!u_hasBinaryProperty(next_cp(s, j), UCHAR_WHITE_SPACE)) break;
    begin = j;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t j = end;
    UChar32 c;
    // Steps back one code point without going below begin; an invalid sequence at the end stops
    // trimming and is kept.
    U8_PREV(s.data(), begin, j, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = j;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0, tok = -1;
  while (i < n) {
    int32_t start = i;
    bool ws = u_hasBinaryProperty(next_cp(s, i), UCHAR_WHITE_SPACE);
    if (ws) {
      // A token ends at the first byte of the white space, so multi-byte white space such as
      // U+3000 is never part of a token.
      if (tok >= 0) out.push_back(s.substr(tok, start - tok));
      tok = -1;
    } else if (tok < 0) {
      tok = start;
    }
  }
  if (tok >= 0) out.push_back(s.substr(tok));
  return out;
}

std::string to_lower(std::string_view s) {
  std::string valid = to_valid_utf8(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  // The root locale avoids language-specific rules, so the same input gives the same result in
  // every locale.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace zora_veve::text
