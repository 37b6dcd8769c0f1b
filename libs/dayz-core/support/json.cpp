/*
 * Parses JSON text with simdjson's DOM parser and reads typed values from the result. It also
 * writes numbers and escaped strings for the Writer, builds the reader's error messages, and scans
 * raw text to split a large top-level array or find one array member without building a document.
 * A Document owns a parser taken from a small shared pool, and every Value taken from it points
 * into that parser's tape, so a Value must not outlive its Document. When the Document goes, the
 * parser goes back to the pool. A parse that fails on a number is retried once after integers too
 * large for 64 bits are rewritten as fractions.
 */
#include "dayz-core/support/json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/compile.h>
#include <fmt/format.h>
#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dayz-core/support/json_fast.hpp"

namespace zora_veve::json {

namespace sj = simdjson;

// Document::parse_in_place uses kPadding to decide whether a buffer has enough spare bytes after
// its end, so kPadding must equal the padding simdjson expects; the build fails if the two differ.
static_assert(kPadding == sj::SIMDJSON_PADDING);

namespace {

// The shortest form that reads back as the same value, always with a fraction or an exponent
// ("1.0", "1e-7", "1e20"), appended to `out` without a temporary string.
template <class F>
void append_shortest(std::string& out, F v) {
  char buf[64];
  // Whole and half numbers below 1000 (game multipliers mostly), whose shortest form is plainly
  // the integer part and ".0" or ".5"; zero keeps its sign through the general path.
  double d = static_cast<double>(v);
  double magnitude = d < 0 ? -d : d;
  // magnitude * 2 being whole picks out x.0 and x.5. For 2.5, 5 == floor(5), so "2.5" is written
  // here, while 2.25 gives 4.5 and takes the general path. Below 1000 the integer part has at most
  // three digits, so buf + 8 leaves room.
  if (magnitude < 1000 && d != 0 && magnitude * 2 == std::floor(magnitude * 2)) {
    char* at = buf;
    if (d < 0) *at++ = '-';
    // Converting to unsigned cuts off the fraction; comparing the result with magnitude then
    // chooses '0' or '5'. For -7.5 this writes '-', "7" and ".5".
    auto whole = static_cast<unsigned>(magnitude);
    at = std::to_chars(at, buf + 8, whole).ptr;
    *at++ = '.';
    *at++ = magnitude == whole ? '0' : '5';
    out.append(buf, static_cast<size_t>(at - buf));
    return;
  }
  // With "{}", fmt writes the shortest form that reads back as the same value of type F, and the
  // count is capped below the buffer's size.
  char* end = fmt::format_to_n(buf, sizeof buf - 3, FMT_COMPILE("{}"), v).out;
  std::string_view s(buf, static_cast<size_t>(end - buf));
  auto plus = s.find("e+");
  // An exponent written with "e+" loses its plus sign, so "1e+20" is appended as "1e20".
  if (plus != std::string_view::npos) {
    out.append(s.substr(0, plus + 1));
    out.append(s.substr(plus + 2));
    return;
  }
  out.append(s);
  // A result with no '.', 'e' or 'n' (the 'n' covers "nan" and "inf") is a whole number and gets
  // ".0" so it reads back as a fraction. For example, 1234.0 is formatted as "1234" and appended
  // as "1234.0".
  if (s.find_first_of(".en") == std::string_view::npos) out += ".0";
}

// Narrowing to float first when is_float is set makes the text float's shortest form rather than
// double's.
std::string shortest(double v, bool is_float) {
  std::string s;
  if (is_float) append_shortest(s, static_cast<float>(v));
  else append_shortest(s, v);
  return s;
}

}  // namespace

// These build the messages that the codecs and record readers return, and describe() supplies the
// unexpected part. For example, invalid_type("map", "a string") gives "invalid type: map, expected
// a string".
Error invalid_type(std::string_view unexpected, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", unexpected, expected)};
}
Error invalid_value(std::string_view unexpected, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", unexpected, expected)};
}
Error invalid_length(size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}
Error missing_field(std::string_view name) { return {fmt::format("missing field `{}`", name)}; }
Error duplicate_field(std::string_view name) {
  return {fmt::format("duplicate field `{}`", name)};
}
Error custom(std::string_view message) { return {std::string(message)}; }

// ---- Document ---------------------------------------------------------------------------

namespace {

// Parsers are costly to set up, so a few are kept for reuse across documents and threads;
// only small ones: a parser's buffers are many times its largest document's size, and a
// parser that has read a roster gives them back when its document goes.
class ParserPool {
 public:
  // Hands out a pooled parser when one is free, else a new one without buffers; parse_text
  // allocates those on first use. The lock guards only the vector.
  std::unique_ptr<sj::dom::parser> take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::make_unique<sj::dom::parser>();
    auto p = std::move(free_.back());
    free_.pop_back();
    return p;
  }
  void give(std::unique_ptr<sj::dom::parser> p) {
    // A parser above 1 MiB of capacity is not kept and is freed when p goes out of scope, and at
    // most kKept parsers are held. The capacity check needs no lock because p is owned here.
    if (p->capacity() > kPooledCapacity) return;
    std::lock_guard lock(mu_);
    if (free_.size() < kKept) free_.push_back(std::move(p));
  }

 private:
  static constexpr size_t kKept = 2;
  static constexpr size_t kPooledCapacity = 1u << 20;
  std::mutex mu_;
  std::vector<std::unique_ptr<sj::dom::parser>> free_;
};

ParserPool& parser_pool() {
  // The static is initialised once, even with several threads. Because it is never deleted, a
  // Document destroyed during program exit can still give its parser back.
  static ParserPool* pool = new ParserPool;  // never destroyed
  return *pool;
}

// The text with every integer that fits no 64-bit type written as a fraction ("1e30" style
// numbers parse as doubles; such integers would fail the whole document). Strings are kept.
std::string widen_big_integers(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // A string is copied whole, so digits inside it stay unchanged. A backslash skips the byte
    // after it, so an escaped quote does not end the string. An unclosed string is copied to the
    // end of the text.
    if (c == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    // A run of digits, after an optional '-', is one token. If a '.', 'e' or 'E' follows, the
    // token is already read as a double and is left as it is.
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      std::string_view token = text.substr(i, j - i);
      bool fraction = j < text.size() && (text[j] == '.' || text[j] == 'e' || text[j] == 'E');
      out.append(token);
      // A lone '-' is passed through. For example, 18446744073709551616 does not fit uint64_t and
      // becomes "18446744073709551616.0", while -9223372036854775808 fits int64_t and is kept.
      if (!fraction && token != "-") {
        bool fits;
        if (c == '-') {
          int64_t v;
          fits = std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc{};
        } else {
          uint64_t v;
          fits = std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc{};
        }
        // The added ".0" makes the text longer, which is how parse_text tells that something was
        // widened.
        if (!fits) out += ".0";
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

Error parse_error(sj::error_code err) {
  // A depth error gets a fixed message naming its cause; any other error carries simdjson's own
  // text.
  if (err == sj::DEPTH_ERROR) return custom("invalid JSON: nested too deeply");
  return custom(fmt::format("invalid JSON: {}", sj::error_message(err)));
}

}  // namespace

// Holds the parser whose tape backs root and every Value read from it. The parser is taken from
// the pool when the Impl is built.
struct Document::Impl {
  std::unique_ptr<sj::dom::parser> parser = parser_pool().take();
  sj::dom::element root;
  ~Impl() {
    // Once the parser is back in the pool, root and any Value still pointing into its tape no
    // longer refer to this document.
    if (parser) parser_pool().give(std::move(parser));
  }
};

// The constructor is private, so each Document is built by parse or parse_in_place.
Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

// The document is taken by value along with references into its Impl. Impl lives on the heap, so
// those references stay valid after doc is moved in, and the same document is returned on success.
Result<Document> parse_text(std::string_view text, bool padded, const Limits& limits,
                            Document doc, sj::dom::parser& parser, sj::dom::element& root) {
  if (text.size() > limits.max_bytes) {
    return fail(custom(fmt::format("document of {} bytes exceeds the limit of {} bytes",
                                   text.size(), limits.max_bytes)));
  }
  // A depth of 0 is raised to 1. The parser is reallocated when it is too small or was set up for
  // another depth, because simdjson fixes the depth when it allocates.
  size_t depth = std::max<size_t>(limits.max_depth, 1);
  if (parser.capacity() < text.size() || parser.max_depth() != depth) {
    // Some room above this text, so that the next one a little longer (the pieces of a long
    // array vary by an element) can reuse the buffers.
    size_t capacity = std::max<size_t>(text.size() + text.size() / 8, 4096);
    // For example, a 100000-byte text allocates 112500 bytes, and a 100-byte text gets the
    // 4096-byte floor.
    if (auto err = parser.allocate(capacity, depth); err) {
      return fail(
          custom(fmt::format("could not prepare the JSON parser: {}", sj::error_message(err))));
    }
  }
  // Passing !padded asks simdjson to copy the text into padded memory when the caller's buffer
  // lacks the spare bytes. get(root) fills root on success and returns the error code.
  auto err = parser.parse(text.data(), text.size(), !padded).get(root);
  if (err == sj::NUMBER_ERROR) {
    // Either a malformed number, or an integer beyond 64 bits that reads as a double.
    std::string widened = widen_big_integers(text);
    // If the size is unchanged, nothing was widened: the error came from a malformed number and is
    // reported as it is.
    if (widened.size() != text.size()) {
      // Any failure on the retry (the size limit, allocation or the parse itself) is reported as
      // the original number error.
      if (widened.size() > limits.max_bytes) return fail(parse_error(err));
      if (parser.capacity() < widened.size()) {
        if (auto e = parser.allocate(widened.size(), depth); e) return fail(parse_error(err));
      }
      // Passing true makes simdjson copy the widened text, since this local string is freed on
      // return. On success, root points into the parser's own buffers.
      if (!parser.parse(widened.data(), widened.size(), true).get(root)) return doc;
    }
  }
  if (err) return fail(parse_error(err));
  return doc;
}

}  // namespace

// padded is false, so simdjson always copies the text into padded memory before parsing.
Result<Document> Document::parse(std::string_view text, const Limits& limits) {
  Document doc;
  auto& impl = *doc.impl_;
  return parse_text(text, false, limits, std::move(doc), *impl.parser, impl.root);
}

Result<Document> Document::parse_in_place(const std::string& text, const Limits& limits) {
  Document doc;
  auto& impl = *doc.impl_;
  // Unused capacity past the string's end counts as padding. For example, size 100 with capacity
  // 200 leaves 100 spare bytes, enough to parse without a copy.
  bool padded = text.capacity() - text.size() >= kPadding;
  return parse_text(text, padded, limits, std::move(doc), *impl.parser, impl.root);
}

// The returned Value points into this document's tape and is usable only while the document lives.
Value Document::root() const { return ValueAccess::make(impl_->root); }

// ---- Scans for the direct reader --------------------------------------------------------

namespace fast {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// The index just past the string that opens at `i`, or npos when it never closes.
size_t skip_string(std::string_view text, size_t i) {
  for (size_t j = i + 1; j < text.size(); ++j) {
    // A backslash skips the byte after it, so \" does not close the string; i must point at the
    // opening quote.
    if (text[j] == '\\') ++j;
    else if (text[j] == '"') return j + 1;
  }
  return std::string_view::npos;
}

// The index just past the array or object that opens at `i`, or npos.
size_t skip_container(std::string_view text, size_t i) {
  // Brackets of both kinds share one counter, and their pairing is not checked, since only the end
  // position is wanted. Strings are skipped, so brackets inside them do not count.
  size_t depth = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

// Splits a top-level array into pieces of about target bytes at its top-level commas, and counts
// its elements. It returns false when the text is not a single array. For "[1,2,3]" with target 1,
// the commas at 2 and 4 each close a 1-byte piece, giving bounds {0,2,4,6} and 3 elements.
bool cut_array_bytewise(std::string_view text, size_t target, ArrayCuts& out) {
  out.bounds.clear();
  out.elements = 0;
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '[') return false;
  out.bounds.push_back(i);  // each piece runs from just after one bound to the next
  size_t depth = 1, piece_start = i + 1;
  // content becomes true at the first non-space byte inside the array and stays true, so the last
  // element counts only when the array is not empty: "[]" gives 0 elements and "[ 5 ]" gives 1.
  bool content = false;
  ++i;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      if (i == std::string_view::npos) return false;
      content = true;
      continue;
    }
    switch (c) {
      case '[':
      case '{':
        ++depth;
        content = true;
        break;
      case ']':
      case '}':
        if (--depth == 0) {
          // The bracket that closes the outermost level must be ']'.
          if (c != ']') return false;
          if (content) out.elements += 1;
          out.bounds.push_back(i);
          // Only whitespace may follow the array.
          return skip_space(text, i + 1) == text.size();
        }
        break;
      case ',':
        content = true;
        if (depth == 1) {
          out.elements += 1;
          // A cut is made at the first top-level comma once the current piece spans target bytes
          // or more, so a piece can exceed target by up to one element.
          if (i - piece_start >= target) {
            out.bounds.push_back(i);
            piece_start = i + 1;
          }
        }
        break;
      default:
        if (!is_space(c)) content = true;
    }
    ++i;
  }
  return false;
}

namespace {

// One bit per byte of a 64-byte block, bit k for byte k.
struct BlockMasks {
  uint64_t quote = 0, backslash = 0, open = 0, close = 0, comma = 0;
};

#if defined(__SSE2__)
inline BlockMasks block_masks(const char* p) {
  BlockMasks m;
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
  const __m128i comma = _mm_set1_epi8(','), lower = _mm_set1_epi8(0x20);
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Only '[' and '{' give '{' when ORed with 0x20, and likewise only ']' and '}' give '}', so
    // folding adds no false matches.
    __m128i folded = _mm_or_si128(v, lower);  // '[' and ']' fold onto '{' and '}'
    auto bits = [k](__m128i eq) {
      // movemask gives one bit per byte of the 16-byte lane, shifted to that lane's place in the
      // 64-bit mask.
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(eq)) & 0xFFFFu)
             << (16 * k);
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, quote));
    m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
    m.open |= bits(_mm_cmpeq_epi8(folded, open));
    m.close |= bits(_mm_cmpeq_epi8(folded, close));
    m.comma |= bits(_mm_cmpeq_epi8(v, comma));
  }
  return m;
}
#else
// Builds the same masks one byte at a time when SSE2 is not available.
inline BlockMasks block_masks(const char* p) {
  BlockMasks m;
  for (int k = 0; k < 64; ++k) {
    uint64_t bit = uint64_t{1} << k;
    switch (p[k]) {
      case '"': m.quote |= bit; break;
      case '\\': m.backslash |= bit; break;
      case '[':
      case '{': m.open |= bit; break;
      case ']':
      case '}': m.close |= bit; break;
      case ',': m.comma |= bit; break;
      default: break;
    }
  }
  return m;
}
#endif

// The bytes escaped by a backslash: the one after each run of an odd number of backslashes.
// `carry` says the block's first byte is escaped by the run that ended the block before, and
// is set for the next block the same way.
inline uint64_t escaped_bytes(uint64_t backslash, uint64_t& carry) {
  // The mask is worked through run by run, and a run of odd length escapes the byte after it.
  // Backslashes at bits 0..1 escape nothing, while a run at bits 3..5 escapes bit 6. A byte
  // escaped through carry cannot start a run, so it is first removed from the backslash mask.
  uint64_t escaped = carry;
  backslash &= ~carry;
  carry = 0;
  while (backslash) {
    int start = std::countr_zero(backslash);
    uint64_t run = backslash >> start;
    int length = run == ~uint64_t{0} ? 64 : std::countr_one(run);
    // A run that reaches bit 63 escapes a byte in the next block, so only the parity of its length
    // is carried.
    if (start + length >= 64) {
      carry = length & 1;
      break;
    }
    if (length & 1) escaped |= uint64_t{1} << (start + length);
    // Clears the run just handled; the shift stays below 64 because start + length < 64 here.
    backslash &= ~(((uint64_t{1} << length) - 1) << start);
  }
  return escaped;
}

// Bit k set when an odd number of bits at k or below are set: with the real quotes as input,
// the bytes inside strings (opening quote included, closing quote not).
inline uint64_t prefix_xor(uint64_t x) {
  // Each shift folds in twice as many lower bits, so after six steps bit k is the XOR of bits
  // 0..k. For example, quotes at bits 2 and 5 leave bits 2, 3 and 4 set.
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace

// The same scan as cut_array_bytewise, 64 bytes at a time: masks of quotes, brackets and
// commas, the strings worked out from the quotes, and a walk over the brackets alone (the
// commas between two brackets are counted together).
bool cut_array(std::string_view text, size_t target, ArrayCuts& out) {
  out.bounds.clear();
  out.elements = 0;
  size_t start = skip_space(text, 0);
  if (start >= text.size() || text[start] != '[') return false;
  out.bounds.push_back(start);
  size_t first = skip_space(text, start + 1);
  // The count is taken as commas + 1, so an empty array has to be detected here beforehand.
  bool empty = first < text.size() && text[first] == ']';
  size_t depth = 1, piece_start = start + 1, commas = 0;
  // These two values link each block to the one before: carry holds an escape left pending at the
  // end, and in_string_before is all ones when the previous block ended inside a string.
  uint64_t carry = 0, in_string_before = 0;
  // Takes the commas of `mask` (of the block at `base`), all at depth 1, cutting where a
  // piece has reached `target` bytes.
  auto take = [&](uint64_t mask, size_t base) {
    commas += static_cast<size_t>(std::popcount(mask));
    while (mask) {
      // When target exceeds the text's size, no piece can reach it and no cut is made; this also
      // keeps piece_start + target from overflowing.
      size_t threshold = target > text.size() ? SIZE_MAX : piece_start + target;
      if (threshold >= base + 64) return;
      // Keeps only the commas at or after threshold, the same rule as the bytewise scan. For
      // example, piece_start 10, target 100 and base 65 give threshold 110, so commas from bit 45
      // on qualify.
      uint64_t eligible = threshold <= base ? mask : mask & (~uint64_t{0} << (threshold - base));
      if (!eligible) return;
      int bit = std::countr_zero(eligible);
      out.bounds.push_back(base + static_cast<size_t>(bit));
      piece_start = base + static_cast<size_t>(bit) + 1;
      // At bit 63 the shift would be 64, so the mask is cleared directly instead.
      mask = bit == 63 ? 0 : mask & (~uint64_t{0} << (bit + 1));
    }
  };
  char tail[64];
  for (size_t base = start + 1; base < text.size(); base += 64) {
    const char* p = text.data() + base;
    // The last partial block is copied into tail and filled out with spaces, so each 64-byte load
    // stays in bounds; spaces set no mask bits.
    if (size_t left = text.size() - base; left < 64) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, p, left);
      p = tail;
    }
    BlockMasks m = block_masks(p);
    // Escaped quotes are dropped before prefix_xor, so \" inside a string does not flip the
    // in-string state.
    uint64_t quotes = m.quote & ~escaped_bytes(m.backslash, carry);
    uint64_t in_string = prefix_xor(quotes) ^ in_string_before;
    // The arithmetic shift copies bit 63 into every bit, giving all ones when the block ends
    // inside a string and zero otherwise.
    in_string_before = static_cast<uint64_t>(static_cast<int64_t>(in_string) >> 63);
    uint64_t comma = m.comma & ~in_string;
    uint64_t brackets = (m.open | m.close) & ~in_string;
    // Brackets are handled in order, and the commas before each one sit at the depth in force up
    // to that bracket. They are taken only when that depth is 1, and cleared in either case.
    while (brackets) {
      int bit = std::countr_zero(brackets);
      uint64_t below = (uint64_t{1} << bit) - 1;
      if (depth == 1) take(comma & below, base);
      comma &= ~below;
      if ((m.open >> bit) & 1) {
        ++depth;
      } else if (--depth == 0) {
        size_t at = base + static_cast<size_t>(bit);
        // As in the bytewise scan, the bracket that closes the outermost level must be ']'.
        if (text[at] != ']') return false;
        out.elements = empty ? 0 : commas + 1;
        out.bounds.push_back(at);
        return skip_space(text, at + 1) == text.size();
      }
      brackets &= brackets - 1;
    }
    // Commas after the block's last bracket are taken when the block ends at depth 1.
    if (depth == 1) take(comma, base);
  }
  return false;
}

// Returns the [start, end) offsets of key's value in a top-level object, but only when that value
// is an array and the key occurs once. A malformed shape, a duplicate key or an escaped key gives
// nullopt, and so does an absent key.
std::optional<std::pair<size_t, size_t>> find_array_member(std::string_view text,
                                                           std::string_view key) {
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  std::optional<std::pair<size_t, size_t>> found;
  while (true) {
    i = skip_space(text, i);
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '}') break;
    if (text[i] != '"') return std::nullopt;
    size_t key_end = skip_string(text, i);
    if (key_end == std::string_view::npos) return std::nullopt;
    std::string_view raw = text.substr(i + 1, key_end - i - 2);
    if (raw.find('\\') != std::string_view::npos) return std::nullopt;  // cannot tell
    i = skip_space(text, key_end);
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    i = skip_space(text, i + 1);
    if (i >= text.size()) return std::nullopt;
    size_t value_end;
    if (text[i] == '"') value_end = skip_string(text, i);
    else if (text[i] == '[' || text[i] == '{') value_end = skip_container(text, i);
    else {
      // A scalar ends at the next comma, closing brace or whitespace; its content is not checked.
      value_end = i;
      while (value_end < text.size() && text[value_end] != ',' && text[value_end] != '}' &&
             !is_space(text[value_end])) {
        ++value_end;
      }
    }
    if (value_end == std::string_view::npos) return std::nullopt;
    if (raw == key) {
      // A second occurrence of the key, or a value that is not an array, ends the search with no
      // result.
      if (found || text[i] != '[') return std::nullopt;
      found = std::pair{i, value_end};
    }
    i = skip_space(text, value_end);
    if (i >= text.size()) return std::nullopt;
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (text[i] != '}') return std::nullopt;
    break;
  }
  // Only whitespace may follow the closing brace.
  if (skip_space(text, i + 1) != text.size()) return std::nullopt;
  return found;
}

}  // namespace fast

// ---- Value ------------------------------------------------------------------------------


std::optional<bool> Value::as_bool() const {
  // kind_ is checked first, so a value of another kind returns nullopt without touching the
  // element.
  if (kind_ != Kind::boolean) return std::nullopt;
  bool b;
  if (ValueAccess::get(*this).get(b)) return std::nullopt;
  return b;
}

std::optional<int64_t> Value::as_i64() const {
  if (kind_ != Kind::integer) return std::nullopt;
  auto e = ValueAccess::get(*this);
  // A UINT64 element (one above int64's range) is refused here; as_u64 reads it.
  if (e.type() != sj::dom::element_type::INT64) return std::nullopt;
  int64_t v;
  if (e.get(v)) return std::nullopt;
  return v;
}

std::optional<uint64_t> Value::as_u64() const {
  if (kind_ != Kind::integer) return std::nullopt;
  auto e = ValueAccess::get(*this);
  uint64_t v;
  // simdjson refuses a negative INT64 element when asked for uint64_t, so negative integers give
  // nullopt.
  if (e.get(v)) return std::nullopt;
  return v;
}

bool Value::is_negative_integer() const {
  auto v = as_i64();
  return v && *v < 0;
}

// Integers become the nearest double, so precision is lost above 2^53; for example,
// 9007199254740993 reads as 9007199254740992.
std::optional<double> Value::as_double() const {
  if (kind_ != Kind::integer && kind_ != Kind::number) return std::nullopt;
  auto e = ValueAccess::get(*this);
  switch (e.type()) {
    case sj::dom::element_type::INT64: {
      int64_t v = 0;
      if (e.get(v)) return std::nullopt;
      return static_cast<double>(v);
    }
    case sj::dom::element_type::UINT64: {
      uint64_t v = 0;
      if (e.get(v)) return std::nullopt;
      return static_cast<double>(v);
    }
    case sj::dom::element_type::DOUBLE: {
      double v = 0;
      if (e.get(v)) return std::nullopt;
      return v;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string_view> Value::as_string() const {
  if (kind_ != Kind::string) return std::nullopt;
  std::string_view s;
  // The view points into the parser's string buffer and is usable only while the Document lives.
  if (ValueAccess::get(*this).get(s)) return std::nullopt;
  return s;
}

size_t Value::size() const {
  // A default-built Value, like any scalar, has size 0.
  if (!valid_) return 0;
  auto e = ValueAccess::get(*this);
  if (e.type() == sj::dom::element_type::ARRAY) {
    sj::dom::array a;
    if (e.get(a)) return 0;
    size_t n = a.size();
    if (n == 0xFFFFFF) {  // the tape saturates its count: walk it
      n = 0;
      for ([[maybe_unused]] auto x : a) ++n;
    }
    return n;
  }
  if (e.type() == sj::dom::element_type::OBJECT) {
    sj::dom::object o;
    if (e.get(o)) return 0;
    size_t n = o.size();
    if (n == 0xFFFFFF) {
      n = 0;
      for ([[maybe_unused]] auto x : o) ++n;
    }
    return n;
  }
  return 0;
}

std::optional<Value> Value::find(std::string_view key) const {
  if (!valid_) return std::nullopt;
  sj::dom::object o;
  if (ValueAccess::get(*this).get(o)) return std::nullopt;
  // The search is linear and in document order, so with duplicate keys the first match wins.
  for (auto field : o) {
    if (field.key == key) return ValueAccess::make(field.value);
  }
  return std::nullopt;
}

bool Value::visit_members(void* ctx, bool (*fn)(void*, std::string_view, Value)) const {
  // An invalid value or a non-object visits nothing and counts as completed, returning true.
  if (!valid_) return true;
  sj::dom::object o;
  if (ValueAccess::get(*this).get(o)) return true;
  for (auto field : o) {
    if (!fn(ctx, field.key, ValueAccess::make(field.value))) return false;
  }
  return true;
}

bool Value::visit_elements(void* ctx, bool (*fn)(void*, Value)) const {
  // An invalid value or a non-array visits nothing and counts as completed, returning true.
  if (!valid_) return true;
  sj::dom::array a;
  if (ValueAccess::get(*this).get(a)) return true;
  for (auto e : a) {
    if (!fn(ctx, ValueAccess::make(e))) return false;
  }
  return true;
}

std::string Value::describe() const {
  switch (kind()) {
    case Kind::null: return "null";
    // These dereferences rely on kind() having matched the accessor, so each as_ call returns a
    // value.
    case Kind::boolean: return fmt::format("boolean `{}`", *as_bool() ? "true" : "false");
    case Kind::integer: {
      if (auto i = as_i64()) return fmt::format("integer `{}`", *i);
      // An integer above int64's range is printed through as_u64.
      return fmt::format("integer `{}`", as_u64().value_or(0));
    }
    // Fractional numbers use the writer's shortest form, so 2.5 is shown as "floating point
    // `2.5`".
    case Kind::number: return fmt::format("floating point `{}`", shortest(*as_double(), false));
    case Kind::string: {
      std::string out = "string ";
      append_quoted(out, *as_string());
      return out;
    }
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

std::string Value::to_text() const {
  if (!valid_) return "null";
  // simdjson's to_string gives the element as minified JSON text.
  return sj::to_string(ValueAccess::get(*this));
}

// ---- Writer -----------------------------------------------------------------------------

void append_quoted(std::string& out, std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Bytes that need no escape are appended in runs, and run marks where the current run began.
  size_t run = 0;  // start of the pending unescaped run
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    // Bytes 0x80 and up are copied unchanged, so UTF-8 text passes as it is. Only control bytes,
    // the quote and the backslash are escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(v.data() + run, v.size() - run);
  out += '"';
}

void Writer::number(float v) {
  // before_value places any comma first. NaN and infinities have no JSON form, so null is written
  // in their place.
  before_value();
  if (!std::isfinite(v)) {
    out_.append("null", 4);
    return;
  }
  append_shortest(out_, v);
}
void Writer::number(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_.append("null", 4);
    return;
  }
  append_shortest(out_, v);
}

namespace detail {
// Builds the quoted key and its colon once per record field, for Writer::encoded_key to append as
// it stands.
std::string encode_key(std::string_view key) {
  std::string out;
  append_quoted(out, key);
  out += ':';
  return out;
}
}  // namespace detail

// ---- Codecs -----------------------------------------------------------------------------

Result<bool> Codec<bool>::read(Value v) {
  if (auto b = v.as_bool()) return *b;
  // describe names the value actually found, as in "invalid type: integer `1`, expected a
  // boolean".
  return fail(invalid_type(v.describe(), "a boolean"));
}

Result<std::string> Codec<std::string>::read(Value v) {
  if (auto s = v.as_string()) return std::string(*s);
  return fail(invalid_type(v.describe(), "a string"));
}

namespace detail {

Result<int64_t> read_signed(Value v, int64_t min, int64_t max, std::string_view expected) {
  // A non-integer kind is a type error, and an integer out of range is a value error. For example,
  // 70000 read as i16 gives "invalid value: integer `70000`, expected i16". An integer beyond
  // int64 fails as_i64 and is also a value error.
  if (v.kind() != Kind::integer) return fail(invalid_type(v.describe(), expected));
  auto i = v.as_i64();
  if (!i || *i < min || *i > max) return fail(invalid_value(v.describe(), expected));
  return *i;
}

Result<uint64_t> read_unsigned(Value v, uint64_t max, std::string_view expected) {
  if (v.kind() != Kind::integer) return fail(invalid_type(v.describe(), expected));
  // A negative integer fails as_u64 and is reported as an invalid value, as in "invalid value:
  // integer `-1`, expected u8".
  auto u = v.as_u64();
  if (!u || *u > max) return fail(invalid_value(v.describe(), expected));
  return *u;
}

Result<double> read_number(Value v, std::string_view expected) {
  // Integers are accepted too and converted by as_double; strings and all other kinds give a type
  // error.
  if (auto d = v.as_double()) return *d;
  return fail(invalid_type(v.describe(), expected));
}

}  // namespace detail
}  // namespace zora_veve::json
