/*
 * Reads a DayZ server's comma-separated keyword tags into Keywords and, for one range of server
 * versions, recomputes the first-person flag from those tags and the server's name. parse_keywords
 * cuts the text with for_each_piece and lower-cases each trimmed piece. It then matches the piece
 * as a flag word, as a prefix followed by a number (read by parse_float or parse_u16), or as an
 * hour:minute time. correct_perspective works only when the raw tags are not blank and
 * version_needs_correction accepts the version. It then looks for a literal no3rd piece, and for
 * first- and third-person markers among the name's words, which words_of splits and has_marker
 * matches.
 */
#include "dayz-core/a2s/dayz.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "dayz-core/support/number.hpp"
#include "dayz-core/support/text.hpp"

namespace zora_veve::a2s {

namespace {

using number::parse_unsigned;

// A decimal floating-point number: optional sign, digits with an optional fraction and
// exponent, or the words inf, infinity and nan. The text is already lower-cased.
std::optional<float> parse_float(std::string_view text) {
  // The sign is taken off first, so "-inf" and "+nan" reach the word checks below; sign() puts it
  // back on every result, NaN included.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto sign = [&](float v) { return negative ? -v : v; };
  if (text == "inf" || text == "infinity") return sign(std::numeric_limits<float>::infinity());
  if (text == "nan") return sign(std::numeric_limits<float>::quiet_NaN());
  // Mantissa digits with at most one point and at least one digit, then an optional exponent.
  size_t i = 0, digits = 0, int_digits = 0;
  // int_digits counts integer-part digits after leading zeros, so "00120.5" gives 3; it is used
  // only to tell overflow from underflow.
  bool point = false, leading = true;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (c != '0') leading = false;
      if (!point && !leading) ++int_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A lone "." or an empty text has no digit and is refused.
  if (digits == 0) return std::nullopt;
  long exponent = 0;
  if (i < text.size()) {
    // Anything after the mantissa other than an exponent refuses the whole text, e.g. "4x" or
    // "4e".
    if (text[i] != 'e') return std::nullopt;
    std::string_view e = text.substr(i + 1);
    bool e_negative = false;
    if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
      e_negative = e.front() == '-';
      e.remove_prefix(1);
    }
    if (e.empty()) return std::nullopt;
    for (char c : e) {
      if (c < '0' || c > '9') return std::nullopt;
      // Accumulation stops growing once the exponent reaches 100000, so a long run of exponent
      // digits cannot overflow long but stays large enough to decide overflow against underflow.
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (e_negative) exponent = -exponent;
  }
  float value = 0;
  // The scan above only validates and measures; from_chars reads the unsigned text again and must
  // consume all of it.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero, as a correctly rounded read would.
    bool huge = static_cast<long>(int_digits) + exponent > 0;
    return sign(huge ? std::numeric_limits<float>::infinity() : 0.0f);
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return sign(value);
}

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  // Values above 0xFFFF are refused, so the cast below never truncates.
  auto v = parse_unsigned(text, 0xFFFF);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

void apply_time(Keywords& k, std::string_view piece) {
  // Pieces without a colon are ignored; "9:41" sets 9 and 41, while "24:00" or "12:60" leave any
  // earlier time in place.
  size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return;
  auto hour = parse_unsigned(piece.substr(0, colon), 0xFF);
  auto minute = parse_unsigned(piece.substr(colon + 1), 0xFF);
  if (!hour || !minute || *hour > 23 || *minute > 59) return;
  k.time = GameClock{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute)};
}

template <class F>
void for_each_piece(std::string_view text, F&& f) {
  // Each piece is trimmed and empty ones skipped, so "a, ,b," calls f with "a" and "b" only; the
  // text after the last comma is still visited.
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view piece = text::trim(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) f(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

bool is_word_char(UChar32 c) {
  // Letters of any script and digit or number characters count as word characters; spaces,
  // punctuation and symbols split words.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string> words_of(std::string_view name) {
  std::string lower = text::to_lower(name);  // valid UTF-8 from here on
  std::vector<std::string> words;
  std::string current;
  auto n = static_cast<int32_t>(lower.size());
  int32_t i = 0;
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(lower.data(), i, n, c);
    // Each code point's bytes are copied as they are, so words stay UTF-8; "[EU] 1PP-Only" gives
    // "eu", "1pp", "only".
    if (c >= 0 && is_word_char(c)) {
      current.append(lower, static_cast<size_t>(start), static_cast<size_t>(i - start));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool has_marker(const std::vector<std::string>& words, std::initializer_list<std::string_view> one,
                std::initializer_list<std::pair<std::string_view, std::string_view>> two) {
  // Matches whole words only, so "fpp" matches but "fppserver" does not; a pair must be two
  // adjacent words in that order.
  for (size_t i = 0; i < words.size(); ++i) {
    for (auto w : one) {
      if (words[i] == w) return true;
    }
    if (i + 1 < words.size()) {
      for (auto [a, b] : two) {
        if (words[i] == a && words[i + 1] == b) return true;
      }
    }
  }
  return false;
}

bool version_needs_correction(std::string_view version) {
  version = text::trim(version);
  // "1.30.164100" passes; "1.30" stops at two numbers and "1.30.164100-beta" stops when its third
  // part fails to parse, so both fail the count check.
  std::uint64_t numbers[3] = {};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = version.find('.', start);
    auto part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                    : dot - start);
    auto v = parse_unsigned(part, 0xFFFFFFFFu);
    if (!v) break;
    if (count == 3) return false;  // a fourth number
    numbers[count++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return count == 3 && numbers[0] == 1 && numbers[1] == 30 && numbers[2] >= 164000 &&
         numbers[2] <= 164422;
}

}  // namespace

Keywords parse_keywords(std::string_view text) {
  Keywords k;
  // The text is kept as received, so correct_perspective can read the tags again.
  k.raw = std::string(text);
  for_each_piece(text, [&](std::string_view trimmed) {
    // Matching is ASCII case-insensitive; values read after a prefix, such as shard, keep the
    // lower-cased text.
    std::string piece = text::ascii_lower(trimmed);
    std::string_view p = piece;
    if (p == "mod") k.modded = true;
    else if (p == "no3rd") k.first_person_only = true;
    else if (p == "battleye") k.battleye = true;
    else if (p == "privhive") k.private_hive = true;
    else if (p == "external") k.external = true;
    else if (p == "publichive") k.private_hive = false;
    else if (p.starts_with("entm")) k.night_multiplier = parse_float(p.substr(4));
    else if (p.starts_with("etm")) k.day_multiplier = parse_float(p.substr(3));
    else if (p.starts_with("lqs")) k.queue_size = parse_u16(p.substr(3));
    else if (p.starts_with("shard")) k.shard = std::string(p.substr(5));
    else apply_time(k, p);
  });
  return k;
}

Keywords correct_perspective(Keywords keywords, std::string_view server_name,
                             std::string_view version) {
  // A blank tag text or a version outside the range returns the keywords unchanged.
  if (text::is_blank(keywords.raw) || !version_needs_correction(version)) return keywords;
  bool no3rd = false;
  for_each_piece(keywords.raw, [&](std::string_view piece) {
    if (text::ascii_iequals(piece, "no3rd")) no3rd = true;
  });
  auto words = words_of(server_name);
  bool first = has_marker(words, {"1pp", "fpp"}, {{"1", "pp"}, {"1st", "person"}, {"first", "person"}});
  bool third = has_marker(words, {"3pp", "tpp"}, {{"3", "pp"}, {"3rd", "person"}, {"third", "person"}});
  // When the name says first person, the flag stays true unless it also says third person and
  // no3rd is present; otherwise the flag is the opposite of no3rd. So "FPP/3PP" with no3rd gives
  // false, and a plain name without no3rd gives true.
  keywords.first_person_only = first ? !(no3rd && third) : !no3rd;
  return keywords;
}

}  // namespace zora_veve::a2s
