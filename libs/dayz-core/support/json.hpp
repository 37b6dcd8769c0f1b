// The strict JSON layer: a bounded reader over a parsed document, a compact writer, and
// record descriptors that give every record one reading and one writing rule.
//
// Reading rules for records: keys in any order, unknown keys skipped with their whole value,
// a field's key given twice refused, the first missing required field (in declaration order)
// named, an absent optional field taking its default, null only where the field's type is
// optional. A record may also be given as an array of its field values in declaration order.
// Writing: compact, keys in declaration order, fields omitted only where their rule says so.
//
//   template <> struct json::Record<GameClock> {
//     static constexpr std::string_view name = "GameClock";
//     static constexpr auto fields = std::make_tuple(json::req("hour", &GameClock::hour),
//                                                    json::req("minute", &GameClock::minute));
//   };
//   auto clock = json::from_json<GameClock>(R"({"hour":3,"minute":4})");
//   std::string text = json::to_json(*clock);
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dayz-core/support/result.hpp"

namespace zora_veve::json {

// The reader's error; its text is passed on inside the callers' own errors.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = zora_veve::Result<T, Error>;

Error invalid_type(std::string_view unexpected, std::string_view expected);
Error invalid_value(std::string_view unexpected, std::string_view expected);
Error invalid_length(size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error custom(std::string_view message);

struct Limits {
  size_t max_bytes = 64u << 20;  // a larger document is refused before parsing
  size_t max_depth = 64;         // nesting of arrays and objects
};

// Spare capacity a text's buffer needs after its end for the parser to read it in place.
inline constexpr size_t kPadding = 64;

class Value;
struct ValueAccess;

// A parsed document. Values borrow from it: keep the document alive while reading.
class Document {
 public:
  static Result<Document> parse(std::string_view text, const Limits& limits = {});
  // The same, without copying `text` first when its buffer has kPadding bytes to spare.
  static Result<Document> parse_in_place(const std::string& text, const Limits& limits = {});
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  Value root() const;

 private:
  Document();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class Kind { null, boolean, integer, number, string, array, object };

// A view of one value of a parsed document.
class Value {
 public:
  Value() = default;
  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }

  std::optional<bool> as_bool() const;
  // Only JSON integers (no fraction, no exponent) in range of the target type.
  std::optional<int64_t> as_i64() const;
  std::optional<uint64_t> as_u64() const;
  bool is_negative_integer() const;  // a JSON integer below zero
  std::optional<double> as_double() const;  // any JSON number
  std::optional<std::string_view> as_string() const;

  size_t size() const;  // members of an object, elements of an array, else 0

  // Looks up the first member with this key of an object (none for other kinds).
  std::optional<Value> find(std::string_view key) const;

  // Calls f(key, value) for every member in document order, duplicates included.
  // f returns false to stop; the result is false when stopped early.
  template <class F>
  bool for_each_member(F&& f) const {
    return visit_members(&f, [](void* ctx, std::string_view k, Value v) {
      return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(ctx))(k, v));
    });
  }
  template <class F>
  bool for_each_element(F&& f) const {
    return visit_elements(&f, [](void* ctx, Value v) {
      return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(ctx))(v));
    });
  }

  // How an error names this value: "integer `70000`", "string \"x\"", "map", ...
  std::string describe() const;
  // The value as compact JSON text (for passing through a piece of a document).
  std::string to_text() const;

 private:
  friend struct ValueAccess;
  bool visit_members(void* ctx, bool (*fn)(void*, std::string_view, Value)) const;
  bool visit_elements(void* ctx, bool (*fn)(void*, Value)) const;
  alignas(8) unsigned char storage_[16] = {};
  bool valid_ = false;
  Kind kind_ = Kind::null;  // read once from the document
};

// Appends `v` as a JSON string literal with the standard escapes.
void append_quoted(std::string& out, std::string_view v);

// Compact JSON writer. Commas are placed automatically.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void null() {
    before_value();
    out_.append("null", 4);
  }
  void boolean(bool v) {
    before_value();
    if (v) out_.append("true", 4);
    else out_.append("false", 5);
  }
  void integer(int64_t v) {
    before_value();
    append_integer(v);
  }
  void uinteger(uint64_t v) {
    before_value();
    append_integer(v);
  }
  void number(float v);   // shortest form that reads back as the same float; NaN/inf: null
  void number(double v);  // shortest form; NaN/inf: null
  void string(std::string_view v) {
    before_value();
    append_quoted(out_, v);
  }
  void begin_object() {
    before_value();
    out_ += '{';
    open();
  }
  void key(std::string_view k) {
    comma();
    append_quoted(out_, k);
    out_ += ':';
    after_key_ = true;
  }
  // A key in its written form already, quotes and colon included: "\"name\":".
  void encoded_key(std::string_view k) {
    comma();
    out_.append(k.data(), k.size());
    after_key_ = true;
  }
  void end_object() {
    out_ += '}';
    close();
  }
  void begin_array() {
    before_value();
    out_ += '[';
    open();
  }
  void end_array() {
    out_ += ']';
    close();
  }
  void raw(std::string_view json) {
    before_value();
    out_ += json;
  }
  // An array of integers, or of optional integers with null for none, in one go.
  template <class I>
  void integer_array(const I* v, size_t n);

  std::string& out() { return out_; }

 private:
  // A value inside a container is preceded by a comma unless it is the container's first or
  // follows its key; each value (a closed container too) makes the next one need a comma.
  void comma() {
    if (need_comma_ && depth_ > 0) out_ += ',';
    need_comma_ = true;
  }
  void before_value() {
    if (after_key_) after_key_ = false;
    else comma();
  }
  void open() {
    ++depth_;
    need_comma_ = false;
  }
  void close() {
    if (depth_ > 0) --depth_;
    need_comma_ = true;
  }
  template <class I>
  void append_integer(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, static_cast<size_t>(r.ptr - buf));
  }
  std::string& out_;
  size_t depth_ = 0;
  bool need_comma_ = false;
  bool after_key_ = false;
};

template <class I>
void Writer::integer_array(const I* v, size_t n) {
  before_value();
  char buf[512];
  size_t len = 0;
  buf[len++] = '[';
  for (size_t i = 0; i < n; ++i) {
    if (len > sizeof buf - 32) {  // room for a comma, the longest integer and the bracket
      out_.append(buf, len);
      len = 0;
    }
    if (i) buf[len++] = ',';
    if constexpr (std::is_integral_v<I>) {
      len = static_cast<size_t>(std::to_chars(buf + len, buf + sizeof buf, v[i]).ptr - buf);
    } else if (v[i]) {
      len = static_cast<size_t>(std::to_chars(buf + len, buf + sizeof buf, *v[i]).ptr - buf);
    } else {
      std::memcpy(buf + len, "null", 4);
      len += 4;
    }
  }
  buf[len++] = ']';
  out_.append(buf, len);
}

// ---- Codecs ---------------------------------------------------------------------------

template <class T, class = void>
struct Codec;  // static Result<T> read(Value); static void write(Writer&, const T&);

template <class T>
struct Record;  // name and fields, see the header comment

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T>
Result<T> read(Value v);
template <class T>
void write(Writer& w, const T& v);

// A type may have a reader that does the same as from_json<T> without building any error: it
// answers false where from_json<T> fails (and may where it would not), and from_json<T> then
// reads the text again to give the value or the error.
//   template <> struct FastReader<T> {
//     static bool read(std::string_view text, const Limits& limits, T& out);
//   };
template <class T, class = void>
struct FastReader;

template <class T, class = void>
struct has_fast_reader : std::false_type {};
template <class T>
struct has_fast_reader<T, std::void_t<decltype(FastReader<T>::read(
                              std::declval<std::string_view>(), std::declval<const Limits&>(),
                              std::declval<T&>()))>> : std::true_type {};

template <class T>
Result<T> from_json(std::string_view text, const Limits& limits = {}) {
  if constexpr (has_fast_reader<T>::value) {
    if (text.size() <= limits.max_bytes) {
      T out{};
      if (FastReader<T>::read(text, limits, out)) return out;
    }
  }
  auto doc = Document::parse(text, limits);
  if (!doc) return fail(std::move(doc).error());
  return read<T>(doc->root());
}

// from_json without a copy of the text where its buffer has kPadding bytes to spare.
template <class T>
Result<T> from_json_in_place(const std::string& text, const Limits& limits = {}) {
  if constexpr (has_fast_reader<T>::value) {
    if (text.size() <= limits.max_bytes) {
      T out{};
      if (FastReader<T>::read(text, limits, out)) return out;
    }
  }
  auto doc = Document::parse_in_place(text, limits);
  if (!doc) return fail(std::move(doc).error());
  return read<T>(doc->root());
}

template <class T>
std::string to_json(const T& v) {
  std::string out;
  Writer w(out);
  write(w, v);
  return out;
}

template <class T>
void append_json(std::string& out, const T& v) {
  Writer w(out);
  write(w, v);
}

// An already-encoded JSON value, written as it stands (a reply built straight into its text).
struct RawJson {
  std::string text;
};

template <>
struct Codec<RawJson> {
  static Result<RawJson> read(Value v) { return RawJson{v.to_text()}; }
  static void write(Writer& w, const RawJson& v) { w.raw(v.text); }
};

template <>
struct Codec<bool> {
  static Result<bool> read(Value v);
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(Value v);
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

namespace detail {
// A double as the nearest float; beyond the float range, infinity of its sign.
inline float to_float(double d) {
  if (d > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::numeric_limits<float>::infinity();
  }
  if (d < -static_cast<double>(std::numeric_limits<float>::max())) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

Result<int64_t> read_signed(Value v, int64_t min, int64_t max, std::string_view expected);
Result<uint64_t> read_unsigned(Value v, uint64_t max, std::string_view expected);
Result<double> read_number(Value v, std::string_view expected);

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Result<T> read(Value v) {
    if constexpr (std::is_unsigned_v<T>) {
      auto r = detail::read_unsigned(v, std::numeric_limits<T>::max(), detail::int_name<T>());
      if (!r) return fail(std::move(r).error());
      return static_cast<T>(*r);
    } else {
      auto r = detail::read_signed(v, std::numeric_limits<T>::min(),
                                   std::numeric_limits<T>::max(), detail::int_name<T>());
      if (!r) return fail(std::move(r).error());
      return static_cast<T>(*r);
    }
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_unsigned_v<T>) w.uinteger(v);
    else w.integer(v);
  }
};

template <>
struct Codec<float> {
  static Result<float> read(Value v) {
    auto r = detail::read_number(v, "f32");
    if (!r) return fail(std::move(r).error());
    return detail::to_float(*r);
  }
  static void write(Writer& w, float v) { w.number(v); }
};

template <>
struct Codec<double> {
  static Result<double> read(Value v) { return detail::read_number(v, "f64"); }
  static void write(Writer& w, double v) { w.number(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(Value v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = json::read<T>(v);
    if (!r) return fail(std::move(r).error());
    return std::optional<T>(std::move(*r));
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) json::write(w, *v);
    else w.null();
  }
};

namespace detail {
template <class T>
constexpr bool is_integer() {
  return std::is_integral_v<T> && !std::is_same_v<T, bool>;
}
template <class T>
struct optional_of {
  using type = void;
};
template <class T>
struct optional_of<std::optional<T>> {
  using type = T;
};
}  // namespace detail

template <class T>
constexpr bool is_integer_or_optional_integer() {
  return detail::is_integer<T>() || detail::is_integer<typename detail::optional_of<T>::type>();
}

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(Value v) {
    if (v.kind() != Kind::array) return fail(invalid_type(v.describe(), "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    std::optional<Error> err;
    v.for_each_element([&](Value e) {
      auto r = json::read<T>(e);
      if (!r) {
        err = std::move(r).error();
        return false;
      }
      out.push_back(std::move(*r));
      return true;
    });
    if (err) return fail(std::move(*err));
    return out;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    if constexpr (is_integer_or_optional_integer<T>()) {
      w.integer_array(v.data(), v.size());
    } else {
      w.begin_array();
      for (auto& e : v) json::write(w, e);
      w.end_array();
    }
  }
};

// Text-keyed maps are objects; a key given twice is refused.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(Value v) {
    if (v.kind() != Kind::object) return fail(invalid_type(v.describe(), "a map"));
    std::map<std::string, T> out;
    std::optional<Error> err;
    v.for_each_member([&](std::string_view k, Value e) {
      auto r = json::read<T>(e);
      if (!r) {
        err = std::move(r).error();
        return false;
      }
      if (!out.emplace(std::string(k), std::move(*r)).second) {
        err = custom("duplicate key `" + std::string(k) + "`");
        return false;
      }
      return true;
    });
    if (err) return fail(std::move(*err));
    return out;
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (auto& [k, e] : v) {
      w.key(k);
      json::write(w, e);
    }
    w.end_object();
  }
};

// ---- Record descriptors ---------------------------------------------------------------

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  bool required = true;
  bool (*skip)(const M&) = nullptr;  // writing leaves the key out when this says so
  bool written = true;               // false: read only, never written
  bool null_is_default = false;      // null reads as the default (for defaulted fields)

  constexpr Field skip_if(bool (*pred)(const M&)) const {
    Field f = *this;
    f.skip = pred;
    return f;
  }
  constexpr Field no_write() const {
    Field f = *this;
    f.written = false;
    return f;
  }
  constexpr Field null_as_default() const {
    Field f = *this;
    f.null_is_default = true;
    return f;
  }
};

// A required field: absent fails with the missing-field error.
template <class C, class M>
constexpr Field<C, M> req(std::string_view key, M C::*member) {
  return Field<C, M>{key, member, true};
}
// A field with a default: absent leaves the member's default value.
template <class C, class M>
constexpr Field<C, M> opt(std::string_view key, M C::*member) {
  return Field<C, M>{key, member, false};
}

// Common omission rules.
template <class M>
constexpr bool is_empty(const M& v) {
  return v.empty();
}
template <class M>
constexpr bool is_none(const M& v) {
  return !v.has_value();
}
constexpr bool is_false(const bool& v) { return !v; }

namespace detail {

template <class T, size_t... I>
Result<T> read_record_object(Value v, std::index_sequence<I...>) {
  constexpr auto& fields = Record<T>::fields;
  constexpr size_t n = sizeof...(I);
  T out{};
  bool seen[n == 0 ? 1 : n] = {};
  std::optional<Error> err;
  v.for_each_member([&](std::string_view key, Value value) {
    bool matched = false;
    auto try_field = [&](auto& f, size_t index) {
      if (matched || err || f.key != key) return;
      matched = true;
      if (seen[index]) {
        err = duplicate_field(f.key);
        return;
      }
      seen[index] = true;
      using M = std::remove_reference_t<decltype(out.*(f.member))>;
      if (f.null_is_default && value.is_null()) return;
      auto r = json::read<M>(value);
      if (!r) {
        err = std::move(r).error();
        return;
      }
      out.*(f.member) = std::move(*r);
    };
    (try_field(std::get<I>(fields), I), ...);
    return !err.has_value();
  });
  if (err) return fail(std::move(*err));
  std::optional<Error> missing;
  auto check = [&](auto& f, size_t index) {
    if (!missing && f.required && !seen[index]) missing = missing_field(f.key);
  };
  (check(std::get<I>(fields), I), ...);
  if (missing) return fail(std::move(*missing));
  return out;
}

template <class T, size_t... I>
Result<T> read_record_array(Value v, std::index_sequence<I...>) {
  constexpr auto& fields = Record<T>::fields;
  constexpr size_t n = sizeof...(I);
  std::string expected =
      "struct " + std::string(Record<T>::name) + " with " + std::to_string(n) + " elements";
  if (v.size() > n) return fail(invalid_length(v.size(), expected));
  std::vector<Value> items;
  items.reserve(v.size());
  v.for_each_element([&](Value e) {
    items.push_back(e);
    return true;
  });
  T out{};
  std::optional<Error> err;
  auto take = [&](auto& f, size_t index) {
    if (err) return;
    if (index >= items.size()) {
      if (f.required) err = invalid_length(items.size(), expected);
      return;
    }
    using M = std::remove_reference_t<decltype(out.*(f.member))>;
    if (f.null_is_default && items[index].is_null()) return;
    auto r = json::read<M>(items[index]);
    if (!r) {
      err = std::move(r).error();
      return;
    }
    out.*(f.member) = std::move(*r);
  };
  (take(std::get<I>(fields), I), ...);
  if (err) return fail(std::move(*err));
  return out;
}

std::string encode_key(std::string_view key);

// The record's keys as written, quotes and colon included, made once.
template <class T, size_t... I>
const std::string* encoded_keys(std::index_sequence<I...>) {
  static const std::string keys[] = {encode_key(std::get<I>(Record<T>::fields).key)..., {}};
  return keys;
}

template <class T, size_t... I>
void write_record(Writer& w, const T& v, std::index_sequence<I...> seq) {
  constexpr auto& fields = Record<T>::fields;
  const std::string* keys = encoded_keys<T>(seq);
  w.begin_object();
  auto put = [&](auto& f, size_t index) {
    if (!f.written) return;
    const auto& m = v.*(f.member);
    if (f.skip && f.skip(m)) return;
    w.encoded_key(keys[index]);
    json::write(w, m);
  };
  (put(std::get<I>(fields), I), ...);
  w.end_object();
}

}  // namespace detail

template <class T>
Result<T> read(Value v) {
  if constexpr (is_record<T>::value) {
    constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
    Kind k = v.kind();
    if (k == Kind::object) return detail::read_record_object<T>(v, std::make_index_sequence<n>{});
    if (k == Kind::array) return detail::read_record_array<T>(v, std::make_index_sequence<n>{});
    return fail(invalid_type(v.describe(), "struct " + std::string(Record<T>::name)));
  } else {
    return Codec<T>::read(v);
  }
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (is_record<T>::value) {
    constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
    detail::write_record(w, v, std::make_index_sequence<n>{});
  } else {
    Codec<T>::write(w, v);
  }
}

}  // namespace zora_veve::json
