// The direct reader behind FastReader specialisations: it walks the parsed document with the
// same rules as json::read<T> (see json.hpp) but builds no error and no intermediate value.
// It answers only "read" or "not read"; the caller then asks json::read<T> for the error, so
// both can never disagree on what is accepted. Types with only a Codec are read through it.
//
// Include only in the source files that define a FastReader: this header brings in simdjson.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <bitset>
#include <cstring>

#include "dayz-core/support/json.hpp"

namespace zora_veve::json {

namespace sjd = simdjson::dom;

static_assert(sizeof(sjd::element) <= 16);
static_assert(std::is_trivially_copyable_v<sjd::element>);

inline Kind kind_of(sjd::element e) {
  switch (e.type()) {
    case sjd::element_type::ARRAY: return Kind::array;
    case sjd::element_type::OBJECT: return Kind::object;
    case sjd::element_type::INT64:
    case sjd::element_type::UINT64: return Kind::integer;
    case sjd::element_type::DOUBLE: return Kind::number;
    case sjd::element_type::STRING: return Kind::string;
    case sjd::element_type::BOOL: return Kind::boolean;
    case sjd::element_type::NULL_VALUE: return Kind::null;
  }
  return Kind::null;
}

struct ValueAccess {
  static Value make(sjd::element e) {
    Value v;
    std::memcpy(v.storage_, static_cast<const void*>(&e), sizeof e);
    v.valid_ = true;
    v.kind_ = kind_of(e);
    return v;
  }
  static sjd::element get(const Value& v) {
    sjd::element e;
    std::memcpy(static_cast<void*>(&e), v.storage_, sizeof e);
    return e;
  }
  static bool valid(const Value& v) { return v.valid_; }
};

namespace fast {

template <class T>
bool read(sjd::element e, T& out);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

// One field's value into its member. A record member is read into a fresh record, as
// read<T> does, so that the enclosing record's initialiser of it never shows through.
template <class C, class F>
inline bool read_field(const F& f, sjd::element value, C& out) {
  auto& member = out.*(f.member);
  using M = std::remove_reference_t<decltype(member)>;
  if (f.null_is_default && value.is_null()) return true;
  if constexpr (is_record<M>::value) {
    M fresh{};
    if (!read(value, fresh)) return false;
    member = std::move(fresh);
    return true;
  } else {
    return read(value, member);
  }
}

template <class T, size_t... I>
bool read_record_object(sjd::object object, T& out, std::index_sequence<I...>) {
  constexpr auto& fields = Record<T>::fields;
  constexpr size_t n = sizeof...(I);
  static constexpr std::string_view keys[] = {std::get<I>(fields).key...};
  static constexpr bool required[] = {std::get<I>(fields).required...};
  std::bitset<n> seen;
  size_t next = 0;  // keys mostly come in declaration order: try the one after the last first
  for (auto member : object) {
    std::string_view key = member.key;
    size_t index = n;
    if (next < n && keys[next] == key) {
      index = next;
    } else {
      for (size_t j = 0; j < n; ++j) {
        if (keys[j] == key) {
          index = j;
          break;
        }
      }
      if (index == n) continue;  // unknown: skipped, whatever it holds
    }
    if (seen[index]) return false;
    seen[index] = true;
    next = index + 1;
    bool ok = false;
    (void)((I == index ? (ok = read_field(std::get<I>(fields), member.value, out), true)
                       : false) ||
           ...);
    if (!ok) return false;
  }
  for (size_t j = 0; j < n; ++j) {
    if (required[j] && !seen[j]) return false;
  }
  return true;
}

template <class T, size_t... I>
bool read_record_array(sjd::array array, T& out, std::index_sequence<I...>) {
  constexpr auto& fields = Record<T>::fields;
  constexpr size_t n = sizeof...(I);
  sjd::element items[n == 0 ? 1 : n];
  size_t count = 0;
  for (auto e : array) {
    if (count == n) return false;  // more elements than fields
    items[count++] = e;
  }
  bool ok = true;
  auto take = [&](const auto& f, size_t index) {
    if (!ok) return;
    if (index >= count) {
      if (f.required) ok = false;
      return;
    }
    ok = read_field(f, items[index], out);
  };
  (take(std::get<I>(fields), I), ...);
  return ok;
}

template <class T>
bool read(sjd::element e, T& out) {
  using sjd::element_type;
  if constexpr (is_record<T>::value) {
    constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
    if (e.type() == element_type::OBJECT) {
      sjd::object o;
      if (e.get(o)) return false;
      return read_record_object(o, out, std::make_index_sequence<n>{});
    }
    if (e.type() == element_type::ARRAY) {
      sjd::array a;
      if (e.get(a)) return false;
      return read_record_array(a, out, std::make_index_sequence<n>{});
    }
    return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    return !e.get(out);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_unsigned_v<T>) {
      uint64_t v;
      if (e.get(v) || v > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(v);
    } else {
      if (e.type() != element_type::INT64) return false;
      int64_t v;
      if (e.get(v) || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        return false;
      }
      out = static_cast<T>(v);
    }
    return true;
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    double d;
    switch (e.type()) {
      case element_type::INT64: {
        int64_t v;
        if (e.get(v)) return false;
        d = static_cast<double>(v);
        break;
      }
      case element_type::UINT64: {
        uint64_t v;
        if (e.get(v)) return false;
        d = static_cast<double>(v);
        break;
      }
      case element_type::DOUBLE:
        if (e.get(d)) return false;
        break;
      default: return false;
    }
    if constexpr (std::is_same_v<T, float>) out = detail::to_float(d);
    else out = d;
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view s;
    if (e.get(s)) return false;
    out.assign(s.data(), s.size());
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (e.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return read(e, *out);
  } else if constexpr (is_vector<T>::value) {
    sjd::array a;
    if (e.get(a)) return false;
    out.clear();
    size_t size = a.size();
    if (size < 0xFFFFFF) out.reserve(size);  // the tape saturates its count
    for (auto item : a) {
      if (!read(item, out.emplace_back())) return false;
    }
    return true;
  } else if constexpr (is_string_map<T>::value) {
    sjd::object o;
    if (e.get(o)) return false;
    out.clear();
    for (auto member : o) {
      typename T::mapped_type value{};
      if (!read(member.value, value)) return false;
      if (!out.emplace(std::string(member.key), std::move(value)).second) return false;
    }
    return true;
  } else {
    auto r = Codec<T>::read(ValueAccess::make(e));
    if (!r) return false;
    out = std::move(*r);
    return true;
  }
}

}  // namespace fast

namespace fast {

// Where the pieces of a long array begin and end: piece k is the text between bounds[k] and
// bounds[k + 1] (its opening bracket or a comma between two elements, and the next such comma
// or its closing bracket).
struct ArrayCuts {
  std::vector<size_t> bounds;
  size_t elements = 0;
};

// Cuts the one array that `text` holds at commas between its elements, every `target` bytes
// or so. False when a scan of its brackets, strings and commas shows it is not one array; the
// pieces themselves are checked when they are parsed.
bool cut_array(std::string_view text, size_t target, ArrayCuts& out);
// The same answer from a plain scan byte by byte: slower, and simple enough to check the
// other against (for any valid JSON text both give the same cuts).
bool cut_array_bytewise(std::string_view text, size_t target, ArrayCuts& out);

// The span of the value of member `key` of the one object that `text` holds, when that value
// is an array and the key is given once; none when the object's shape cannot be told by a
// scan or the key is absent, given twice or holds something else.
std::optional<std::pair<size_t, size_t>> find_array_member(std::string_view text,
                                                           std::string_view key);

inline constexpr size_t kPieceBytes = 128u << 10;

}  // namespace fast

// read(v, out) with the direct reader.
template <class T>
bool fast_read(Value v, T& out) {
  if (!ValueAccess::valid(v)) return false;
  return fast::read(ValueAccess::get(v), out);
}

// The whole text as one document, read directly.
template <class T>
bool fast_read_document(std::string_view text, const Limits& limits, T& out) {
  auto doc = Document::parse(text, limits);
  return doc && fast_read(doc->root(), out);
}

// An array of records read piece by piece with a small parser, so that a long list never
// needs parser buffers many times its size. Each piece is parsed as an array of its own with
// all the checks of a whole document; the pieces together are the array, so the whole is
// accepted exactly when every piece is. `depth_used`: the levels of nesting above the array.
template <class T>
bool fast_read_array(std::string_view text, const Limits& limits, size_t depth_used,
                     std::vector<T>& out, size_t piece_bytes = fast::kPieceBytes) {
  size_t depth = std::max<size_t>(limits.max_depth, 1);
  if (depth <= depth_used) return false;
  fast::ArrayCuts cuts;
  if (!fast::cut_array(text, piece_bytes, cuts)) return false;
  out.clear();
  out.reserve(cuts.elements);
  Limits piece_limits;
  piece_limits.max_bytes = std::numeric_limits<size_t>::max();
  piece_limits.max_depth = depth - depth_used;
  std::string buffer;
  for (size_t k = 0; k + 1 < cuts.bounds.size(); ++k) {
    std::string_view piece = text.substr(cuts.bounds[k] + 1, cuts.bounds[k + 1] - cuts.bounds[k] - 1);
    buffer.clear();
    buffer.reserve(piece.size() + 2 + kPadding);
    buffer += '[';
    buffer += piece;
    buffer += ']';
    auto doc = Document::parse_in_place(buffer, piece_limits);
    if (!doc) return false;
    sjd::array items;
    if (ValueAccess::get(doc->root()).get(items)) return false;
    for (auto item : items) {
      if (!fast::read(item, out.emplace_back())) return false;
    }
  }
  return out.size() == cuts.elements;
}

// A record whose member `key` holds the long array: the rest of the record is read from the
// text with that array left empty, then the array piece by piece.
template <class T, class E>
bool fast_read_with_array(std::string_view text, const Limits& limits, std::string_view key,
                          std::vector<E> T::*member, T& out,
                          size_t piece_bytes = fast::kPieceBytes) {
  auto span = fast::find_array_member(text, key);
  if (!span) return false;
  std::string rest;
  rest.reserve(text.size() - (span->second - span->first) + 2 + kPadding);
  rest.append(text.substr(0, span->first));
  rest += "[]";
  rest.append(text.substr(span->second));
  auto doc = Document::parse_in_place(rest, limits);
  if (!doc || !fast_read(doc->root(), out)) return false;
  return fast_read_array(text.substr(span->first, span->second - span->first), limits, 1,
                         out.*member, piece_bytes);
}

}  // namespace zora_veve::json
