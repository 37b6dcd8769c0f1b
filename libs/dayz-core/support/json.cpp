#include "dayz-core/support/json.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <simdjson.h>

namespace zora_veve::json {

namespace sj = simdjson;

static_assert(sizeof(sj::dom::element) <= 16);
static_assert(std::is_trivially_copyable_v<sj::dom::element>);

namespace {
Kind kind_of(sj::dom::element e) {
  switch (e.type()) {
    case sj::dom::element_type::ARRAY: return Kind::array;
    case sj::dom::element_type::OBJECT: return Kind::object;
    case sj::dom::element_type::INT64:
    case sj::dom::element_type::UINT64: return Kind::integer;
    case sj::dom::element_type::DOUBLE: return Kind::number;
    case sj::dom::element_type::STRING: return Kind::string;
    case sj::dom::element_type::BOOL: return Kind::boolean;
    case sj::dom::element_type::NULL_VALUE: return Kind::null;
  }
  return Kind::null;
}
}  // namespace

struct ValueAccess {
  static Value make(sj::dom::element e) {
    Value v;
    std::memcpy(v.storage_, static_cast<const void*>(&e), sizeof e);
    v.valid_ = true;
    v.kind_ = kind_of(e);
    return v;
  }
  static sj::dom::element get(const Value& v) {
    sj::dom::element e;
    std::memcpy(static_cast<void*>(&e), v.storage_, sizeof e);
    return e;
  }
  static bool valid(const Value& v) { return v.valid_; }
};

namespace {

std::string shortest(double v, bool is_float) {
  std::string s = is_float ? fmt::format("{}", static_cast<float>(v)) : fmt::format("{}", v);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  auto plus = s.find("e+");
  if (plus != std::string::npos) s.erase(plus + 1, 1);
  return s;
}

}  // namespace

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

// Parsers are costly to set up (their buffers are many times the document's size), so a few
// are kept for reuse across documents and threads.
class ParserPool {
 public:
  std::unique_ptr<sj::dom::parser> take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::make_unique<sj::dom::parser>();
    auto p = std::move(free_.back());
    free_.pop_back();
    return p;
  }
  void give(std::unique_ptr<sj::dom::parser> p) {
    std::lock_guard lock(mu_);
    if (free_.size() < kKept) free_.push_back(std::move(p));
  }

 private:
  static constexpr size_t kKept = 2;
  std::mutex mu_;
  std::vector<std::unique_ptr<sj::dom::parser>> free_;
};

ParserPool& parser_pool() {
  static ParserPool* pool = new ParserPool;  // never destroyed
  return *pool;
}

}  // namespace

struct Document::Impl {
  std::unique_ptr<sj::dom::parser> parser = parser_pool().take();
  sj::dom::element root;
  ~Impl() {
    if (parser) parser_pool().give(std::move(parser));
  }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string_view text, const Limits& limits) {
  if (text.size() > limits.max_bytes) {
    return fail(custom(fmt::format("document of {} bytes exceeds the limit of {} bytes",
                                   text.size(), limits.max_bytes)));
  }
  Document doc;
  auto& parser = *doc.impl_->parser;
  size_t depth = std::max<size_t>(limits.max_depth, 1);
  if (parser.capacity() < text.size() || parser.max_depth() != depth) {
    size_t capacity = std::max<size_t>(text.size(), 4096);
    if (auto err = parser.allocate(capacity, depth); err) {
      return fail(
          custom(fmt::format("could not prepare the JSON parser: {}", sj::error_message(err))));
    }
  }
  sj::dom::element root;
  auto err = parser.parse(text.data(), text.size(), true).get(root);
  if (err) {
    if (err == sj::DEPTH_ERROR) return fail(custom("invalid JSON: nested too deeply"));
    return fail(custom(fmt::format("invalid JSON: {}", sj::error_message(err))));
  }
  doc.impl_->root = root;
  return doc;
}

Value Document::root() const { return ValueAccess::make(impl_->root); }

// ---- Value ------------------------------------------------------------------------------


std::optional<bool> Value::as_bool() const {
  if (kind_ != Kind::boolean) return std::nullopt;
  bool b;
  if (ValueAccess::get(*this).get(b)) return std::nullopt;
  return b;
}

std::optional<int64_t> Value::as_i64() const {
  if (kind_ != Kind::integer) return std::nullopt;
  auto e = ValueAccess::get(*this);
  if (e.type() != sj::dom::element_type::INT64) return std::nullopt;
  int64_t v;
  if (e.get(v)) return std::nullopt;
  return v;
}

std::optional<uint64_t> Value::as_u64() const {
  if (kind_ != Kind::integer) return std::nullopt;
  auto e = ValueAccess::get(*this);
  uint64_t v;
  if (e.get(v)) return std::nullopt;
  return v;
}

bool Value::is_negative_integer() const {
  auto v = as_i64();
  return v && *v < 0;
}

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
  if (ValueAccess::get(*this).get(s)) return std::nullopt;
  return s;
}

size_t Value::size() const {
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
  for (auto field : o) {
    if (field.key == key) return ValueAccess::make(field.value);
  }
  return std::nullopt;
}

bool Value::visit_members(void* ctx, bool (*fn)(void*, std::string_view, Value)) const {
  if (!valid_) return true;
  sj::dom::object o;
  if (ValueAccess::get(*this).get(o)) return true;
  for (auto field : o) {
    if (!fn(ctx, field.key, ValueAccess::make(field.value))) return false;
  }
  return true;
}

bool Value::visit_elements(void* ctx, bool (*fn)(void*, Value)) const {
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
    case Kind::boolean: return fmt::format("boolean `{}`", *as_bool() ? "true" : "false");
    case Kind::integer: {
      if (auto i = as_i64()) return fmt::format("integer `{}`", *i);
      return fmt::format("integer `{}`", as_u64().value_or(0));
    }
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
  return sj::to_string(ValueAccess::get(*this));
}

// ---- Writer -----------------------------------------------------------------------------

void append_quoted(std::string& out, std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending unescaped run
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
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

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}
void Writer::integer(int64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}
void Writer::uinteger(uint64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}
void Writer::number(float v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  out_ += shortest(v, true);
}
void Writer::number(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  out_ += shortest(v, false);
}
void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}
void Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}
void Writer::key(std::string_view k) {
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
  append_quoted(out_, k);
  out_ += ':';
  after_key_ = true;
}
void Writer::end_object() {
  out_ += '}';
  if (!first_.empty()) first_.pop_back();
}
void Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}
void Writer::end_array() {
  out_ += ']';
  if (!first_.empty()) first_.pop_back();
}
void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

// ---- Codecs -----------------------------------------------------------------------------

Result<bool> Codec<bool>::read(Value v) {
  if (auto b = v.as_bool()) return *b;
  return fail(invalid_type(v.describe(), "a boolean"));
}

Result<std::string> Codec<std::string>::read(Value v) {
  if (auto s = v.as_string()) return std::string(*s);
  return fail(invalid_type(v.describe(), "a string"));
}

namespace detail {

Result<int64_t> read_signed(Value v, int64_t min, int64_t max, std::string_view expected) {
  if (v.kind() != Kind::integer) return fail(invalid_type(v.describe(), expected));
  auto i = v.as_i64();
  if (!i || *i < min || *i > max) return fail(invalid_value(v.describe(), expected));
  return *i;
}

Result<uint64_t> read_unsigned(Value v, uint64_t max, std::string_view expected) {
  if (v.kind() != Kind::integer) return fail(invalid_type(v.describe(), expected));
  auto u = v.as_u64();
  if (!u || *u > max) return fail(invalid_value(v.describe(), expected));
  return *u;
}

Result<double> read_number(Value v, std::string_view expected) {
  if (auto d = v.as_double()) return *d;
  return fail(invalid_type(v.describe(), expected));
}

}  // namespace detail
}  // namespace zora_veve::json
