#include "platform/shell/bridge.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "dayz-core/support/text.hpp"
#include "platform/random.hpp"

namespace corvale::shell {

namespace json = zora_veve::json;

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(app_origin)) return false;
  auto rest = uri.substr(app_origin.size());
  return rest.empty() || rest.front() == '/';
}

std::string js_string(std::string_view text) {
  std::string valid = zora_veve::text::to_valid_utf8(text);
  std::string out = "\"";
  for (size_t i = 0; i < valid.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c == 0xe2 && i + 2 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(valid[i + 2]) == 0xa9)) {
          // U+2028 and U+2029 end a line in older script grammars.
          out += static_cast<unsigned char>(valid[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string reply_script(uint64_t id, bool ok, std::string_view json_text) {
  return "window.__corvale&&window.__corvale.__reply(" + std::to_string(id) + "," +
         (ok ? "true" : "false") + "," + js_string(json_text) + ");";
}

std::string reply_at_script(uint64_t id, bool ok, std::string_view path, bool gzipped) {
  return "window.__corvale&&window.__corvale.__replyAt(" + std::to_string(id) + "," +
         (ok ? "true" : "false") + "," + js_string(path) + (gzipped ? ",\"gzip\"" : "") + ");";
}

namespace {

// Appends `\uXXXX` for one UTF-16 code unit.
void append_unit(std::string& out, unsigned unit) {
  static constexpr char hex[] = "0123456789abcdef";
  char esc[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                 hex[unit & 0xF]};
  out.append(esc, sizeof esc);
}

// The code point of the UTF-8 sequence at `text[i]` and its length, or U+FFFD for one byte that
// does not start a valid sequence (as a UTF-8 decoder reads it).
std::pair<unsigned, size_t> decode_utf8(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned c = byte(i);
  size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
  if (c >= 0xf5) len = 0;
  if (len == 0 || i + len > text.size()) return {0xfffd, 1};
  unsigned cp = c & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return {0xfffd, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0xfffd, 1};
  return {cp, len};
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Brackets nested deeper than this send the reply by its address.
constexpr size_t max_literal_depth = 256;

// Where a JSON text's sliced member lies: the first array member of its top-level object
// longer than two slices, cut into slices of whole elements.
struct Layout {
  std::string_view key;  // the member's name as written, quotes included; empty: none
  size_t open = 0, close = 0;  // the array's brackets
  std::vector<LiteralReply::Slice> slices;
};

// Byte classes for the scan: characters that go as they are inside a string, and those of
// numbers and of true, false and null.
struct Classes {
  bool plain[256] = {};
  bool value[256] = {};
  constexpr Classes() {
    for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
    for (char c : std::string_view("0123456789-+.eEtrufalsn")) value[static_cast<unsigned char>(c)] = true;
  }
};
constexpr Classes classes;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number, true, false or null that starts at `json[i]`, read as far as the
// grammar goes; none when none starts there. The caller checks that no further character of
// a value follows, so that only a whole run of such characters that is one scalar passes.
std::optional<size_t> scalar_end(std::string_view json, size_t i) {
  const size_t n = json.size();
  auto at = [&](size_t k) { return k < n ? static_cast<unsigned char>(json[k]) : 0; };
  for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
    if (json[i] == word[0]) {
      if (json.compare(i, word.size(), word) != 0) return std::nullopt;
      return i + word.size();
    }
  }
  auto digits = [&] {
    const size_t from = i;
    while (is_digit(at(i))) ++i;
    return i > from;
  };
  if (at(i) == '-') ++i;
  if (at(i) == '0') {
    ++i;
  } else if (!digits()) {
    return std::nullopt;
  }
  if (at(i) == '.' && (++i, !digits())) return std::nullopt;
  if (at(i) == 'e' || at(i) == 'E') {
    ++i;
    if (at(i) == '+' || at(i) == '-') ++i;
    if (!digits()) return std::nullopt;
  }
  return i;
}

// The offset of the first byte from `i` on that ends a string's plain run: a quote, a
// backslash, a control character, or the end of the text. Eight bytes at a time while none
// is among them.
size_t plain_run_end(std::string_view json, size_t i) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const size_t n = json.size();
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, json.data() + i, 8);
    // A byte is zero in `q` (`b`) where `w` holds a quote (backslash); the usual test for a
    // zero byte, and for a byte below 0x20, may also mark a byte above a real one, never
    // when there is none.
    const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
    const std::uint64_t special =
        ((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w);
    if ((special & highs) != 0) break;
    i += 8;
  }
  while (i < n && classes.plain[static_cast<unsigned char>(json[i])]) ++i;
  return i;
}

// Checks that `json` is one JSON value and finds its layout, handing each slice to `ready` (when
// given) as soon as the scan has passed it. None when it is not, or when it could name a
// `__proto__` member; slices handed over by then stay handed over.
std::optional<Layout> scan_literal(std::string_view json, size_t slice_bytes,
                                   const LiteralReply::OnSlice& ready) {
  static constexpr std::string_view proto = "__proto__";
  if (memmem(json.data(), json.size(), proto.data(), proto.size()) != nullptr) {
    return std::nullopt;
  }
  Layout layout;
  // The top-level array member being read while none is sliced yet: its slices so far, and
  // where its next one starts. Once it is longer than two slices it is the sliced member.
  Layout here;
  size_t from = 0;
  bool sliced = false;
  std::string open;  // the brackets not yet closed
  bool in_member = false;  // directly inside an array member of the top-level object
  bool reading = false;    // in `here`, or in the sliced member
  // The end of one of the member's elements at `end`, and whether the member closes there.
  auto element_end = [&](size_t end, bool closing) {
    if (end - from < slice_bytes && !closing) return;
    here.slices.emplace_back(from, end);
    from = end + 1;
    if (sliced) {
      if (ready) ready(here.slices.back());
    } else if (end - here.open > 2 * slice_bytes) {
      sliced = true;
      if (ready) for (const auto& slice : here.slices) ready(slice);
    }
  };
  // What comes next: a value, a member's name, the colon after it, or a comma or the end of
  // the innermost container (`after`).
  enum class Next { value, value_or_close, key, key_or_close, colon, after } next = Next::value;
  size_t key_start = 0, key_end = 0;
  const size_t n = json.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(json[k]); };
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = at(i);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') {
      const bool key = next == Next::key || next == Next::key_or_close;
      if (!key && next != Next::value && next != Next::value_or_close) return std::nullopt;
      const bool top_key = key && open.size() == 1;
      if (top_key) key_start = i;
      // The string, to its closing quote.
      for (++i;; ++i) {
        i = plain_run_end(json, i);
        if (i >= n || at(i) < 0x20) return std::nullopt;
        if (at(i) == '"') break;
        if (++i >= n) return std::nullopt;
        const char e = json[i];
        if (e == 'u') {
          if (i + 5 > n || !std::all_of(json.begin() + i + 1, json.begin() + i + 5, is_hex)) {
            return std::nullopt;
          }
          // An escaped printable ASCII character could spell `__proto__`; the writer never
          // escapes one.
          if (json.compare(i + 1, 2, "00") == 0 && json[i + 3] >= '2' && json[i + 3] <= '7' &&
              !(json[i + 3] == '7' && (json[i + 4] == 'f' || json[i + 4] == 'F'))) {
            return std::nullopt;
          }
          i += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return std::nullopt;
        }
      }
      if (top_key) key_end = i + 1;
      next = key ? Next::colon : Next::after;
      continue;
    }
    if (classes.value[c]) {
      if (next != Next::value && next != Next::value_or_close) return std::nullopt;
      const auto end = scalar_end(json, i);
      if (!end || (*end < n && classes.value[at(*end)])) return std::nullopt;
      i = *end - 1;
      next = Next::after;
      continue;
    }
    switch (c) {
      case '[':
      case '{':
        if (next != Next::value && next != Next::value_or_close) return std::nullopt;
        if (open.size() >= max_literal_depth) return std::nullopt;
        open += static_cast<char>(c);
        next = c == '[' ? Next::value_or_close : Next::key_or_close;
        in_member = open.size() == 2 && open[0] == '{' && c == '[';
        if (in_member && !sliced) {
          reading = true;
          here = {json.substr(key_start, key_end - key_start), i, 0, {}};
          from = i + 1;
        }
        break;
      case ']':
      case '}':
        if (open.empty() || open.back() != (c == ']' ? '[' : '{')) return std::nullopt;
        if (next != Next::after && next != (c == ']' ? Next::value_or_close : Next::key_or_close)) {
          return std::nullopt;
        }
        if (in_member && reading) {
          // An empty member has no element to end.
          if (next == Next::after) element_end(i, true);
          here.close = i;
          if (sliced) layout = std::move(here);
          here = {};
          reading = false;
        }
        open.pop_back();
        in_member = open.size() == 2 && open[0] == '{' && open[1] == '[';
        next = Next::after;
        break;
      case ',':
        if (next != Next::after || open.empty()) return std::nullopt;
        if (in_member && reading) element_end(i, false);
        next = open.back() == '[' ? Next::value : Next::key;
        break;
      case ':':
        if (next != Next::colon) return std::nullopt;
        next = Next::value;
        break;
      default:
        return std::nullopt;
    }
  }
  if (!open.empty() || next != Next::after) return std::nullopt;
  return layout;
}

// Appends `text` with every character outside ASCII as \u escapes (only strings hold them).
void append_ascii(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
    // Eight bytes at a time while none is outside ASCII.
    std::uint64_t word;
    if (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    auto [cp, len] = decode_utf8(text, i);
    if (cp >= 0x10000) {
      append_unit(out, 0xd800 + ((cp - 0x10000) >> 10));
      append_unit(out, 0xdc00 + ((cp - 0x10000) & 0x3ff));
    } else {
      append_unit(out, cp);
    }
    i += len;
    run = i;
  }
  out.append(text.substr(run));
}

}  // namespace

std::optional<LiteralReply> LiteralReply::make(uint64_t id, bool ok,
                                               std::shared_ptr<const std::string> json,
                                               size_t slice_bytes, const OnSlice& ready) {
  auto layout = scan_literal(*json, slice_bytes, ready);
  if (!layout) return std::nullopt;
  LiteralReply reply;
  reply.id_ = id;
  reply.ok_ = ok;
  if (!layout->slices.empty()) {
    reply.slices_ = std::move(layout->slices);
    reply.open_ = layout->open;
    reply.close_ = layout->close;
    reply.key_ = {static_cast<size_t>(layout->key.data() - json->data()), layout->key.size()};
  }
  reply.json_ = std::move(json);
  return reply;
}

std::optional<LiteralReply> LiteralReply::make(uint64_t id, bool ok, std::string& json,
                                               size_t slice_bytes) {
  auto text = std::make_shared<std::string>(std::move(json));
  auto reply = make(id, ok, text, slice_bytes, {});
  // Nothing else holds the text when it cannot go in scripts.
  if (!reply) json = std::move(*text);
  return reply;
}

void LiteralReply::part_script(uint64_t id, std::string_view json, Slice slice, std::string& out) {
  const auto [from, end] = slice;
  out.clear();
  out.reserve(end - from + 64);
  out += "window.__corvale.__part([" + std::to_string(id) + ",[";
  append_ascii(out, json.substr(from, end - from));
  out += "]])";
}

void LiteralReply::script(size_t k, std::string& out) const {
  const std::string_view json = *json_;
  if (k < slices_.size()) return part_script(id_, json, slices_[k], out);
  out.clear();
  out += "window.__corvale.__take([" + std::to_string(id_) + (ok_ ? ",true," : ",false,");
  if (!slices_.empty()) {
    // The rest of the value, the member an empty array the slices fill.
    append_ascii(out, json.substr(0, open_));
    out += "[]";
    append_ascii(out, json.substr(close_ + 1));
    out += ',';
    append_ascii(out, json.substr(key_.first, key_.second));
  } else {
    out.reserve(out.size() + json.size() + json.size() / 16 + 2);
    append_ascii(out, json);
  }
  out += "])";
}

std::optional<std::vector<std::string>> reply_literal_scripts(uint64_t id, bool ok,
                                                              std::string json,
                                                              size_t slice_bytes) {
  auto reply = LiteralReply::make(id, ok, json, slice_bytes);
  if (!reply) return std::nullopt;
  std::vector<std::string> scripts(reply->size());
  for (size_t k = 0; k < scripts.size(); ++k) reply->script(k, scripts[k]);
  return scripts;
}

std::string event_script(std::string_view event, std::string_view json_text) {
  return "window.__corvale&&window.__corvale.__event(" + js_string(event) + "," +
         js_string(json_text) + ");";
}

std::string bridge_script(std::string_view token, std::string_view transport) {
  std::string script = R"JS((() => {
  if (window.__corvale) return;
  const token = @TOKEN@;
  const transport = @TRANSPORT@;
  // Taken now, before the page's own script runs.
  const fetchReply = typeof window.fetch === "function" ? window.fetch.bind(window) : null;
  const Unzip = typeof DecompressionStream === "function" ? DecompressionStream : null;
  const Body = typeof Response === "function" ? Response : null;
  const maxBytes = @MAX_BYTES@;
  const pending = new Map();
  // The slices of large replies still arriving, by call (see __part).
  const parts = new Map();
  const listeners = new Map();
  let nextId = 1;
  const api = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        const message = { token, id, cmd: String(cmd) };
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = true;
        else message.args = args === undefined || args === null ? {} : args;
        let text;
        try {
          text = JSON.stringify(message);
        } catch (e) {
          reject(String(e));
          return;
        }
        if (text.length > maxBytes) {
          reject("invalid command call: the call's arguments are larger than the limit of " + maxBytes + " bytes");
          return;
        }
        pending.set(id, { resolve, reject });
        transport.postMessage(text);
      });
    },
    listen(event, callback) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = { callback };
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
  };
  Object.defineProperty(api, "__reply", {
    value(id, ok, text) {
      parts.delete(id);
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      let value;
      try {
        value = JSON.parse(text);
      } catch (e) {
        call.reject(String(e));
        return;
      }
      if (ok) call.resolve(value);
      else call.reject(value);
    },
  });
  // A large reply: fetched once from its address on the page's origin and read by the web
  // view's JSON reader, never carried inside a script; a "gzip" one is uncompressed on the way.
  Object.defineProperty(api, "__replyAt", {
    value(id, ok, path, encoding) {
      // Slices sent before the reply was found unfit for its scripts.
      parts.delete(id);
      const call = pending.get(id);
      pending.delete(id);
      const fetched = fetchReply
        ? fetchReply(String(path), { cache: "no-store" })
        : Promise.reject(new Error("the reply could not be read"));
      fetched
        .then((r) => {
          if (!r.ok) throw new Error("the reply could not be read");
          if (encoding !== "gzip") return r.json();
          if (!Unzip || !Body || !r.body) throw new Error("the reply could not be read");
          return new Body(r.body.pipeThrough(new Unzip("gzip"))).json();
        })
        .then(
          (value) => {
            if (call) (ok ? call.resolve : call.reject)(value);
          },
          (e) => {
            if (call) call.reject(String(e));
          },
        );
    },
  });
  // A large reply, carried as the JSON values of the scripts that bring it: slices of its
  // first long array member first, [id, [elements]], then [id, ok, value, member?], where the
  // named member of the value is the empty array the slices fill.
  Object.defineProperty(api, "__part", {
    value(message) {
      if (!Array.isArray(message) || !Array.isArray(message[1]) || !pending.has(message[0])) return;
      let got = parts.get(message[0]);
      if (!got) parts.set(message[0], (got = []));
      for (const item of message[1]) got.push(item);
    },
  });
  Object.defineProperty(api, "__take", {
    value(message) {
      if (!Array.isArray(message)) return;
      const [id, ok, value, member] = message;
      const got = parts.get(id);
      parts.delete(id);
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (typeof member === "string" && value !== null && typeof value === "object") value[member] = got || [];
      (ok === true ? call.resolve : call.reject)(value);
    },
  });
  Object.defineProperty(api, "__event", {
    value(name, text) {
      const set = listeners.get(name);
      if (!set) return;
      let payload;
      try {
        payload = JSON.parse(text);
      } catch (e) {
        return;
      }
      for (const entry of [...set]) {
        try {
          entry.callback(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, "__corvale", { value: api });
})();
)JS";
  auto replace = [&](std::string_view key, const std::string& value) {
    for (auto at = script.find(key); at != std::string::npos; at = script.find(key, at)) {
      script.replace(at, key.size(), value);
      at += value.size();
    }
  };
  replace("@TOKEN@", js_string(token));
  replace("@TRANSPORT@", std::string(transport));
  replace("@MAX_BYTES@", std::to_string(max_message_bytes));
  return script;
}

namespace {

// The call id of an oversized message, read from its start without parsing the whole text:
// the page writes `{"token":"...","id":N,` first.
std::optional<uint64_t> leading_id(std::string_view text) {
  auto head = text.substr(0, 256);
  auto at = head.find(",\"id\":");
  if (at == std::string_view::npos) return std::nullopt;
  uint64_t id = 0;
  size_t i = at + 6, digits = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && digits < 16; ++i, ++digits) {
    id = id * 10 + static_cast<uint64_t>(head[i] - '0');
  }
  if (digits == 0 || i >= head.size() || (head[i] != ',' && head[i] != '}')) return std::nullopt;
  return id;
}

}  // namespace

zora_veve::Result<Message, MessageError> parse_message(std::string_view text,
                                                       std::string_view token) {
  if (text.size() > max_message_bytes) {
    return zora_veve::fail(MessageError{
        leading_id(text), "the call is larger than the limit of " +
                              std::to_string(max_message_bytes) + " bytes"});
  }
  auto doc = json::Document::parse(text);
  if (!doc) return zora_veve::fail(MessageError{std::nullopt, "not JSON: " + doc.error().message});
  json::Value root = doc->root();
  if (root.kind() != json::Kind::object) {
    return zora_veve::fail(MessageError{std::nullopt, "not an object"});
  }
  auto tok = root.find("token");
  if (!tok || tok->as_string() != std::optional<std::string_view>(token)) {
    return zora_veve::fail(MessageError{std::nullopt, "not from the application's page"});
  }
  auto id = root.find("id");
  std::optional<uint64_t> id_value = id ? id->as_u64() : std::nullopt;
  if (!id_value) return zora_veve::fail(MessageError{std::nullopt, "no call id"});
  auto cmd = root.find("cmd");
  auto cmd_text = cmd ? cmd->as_string() : std::nullopt;
  if (!cmd_text) return zora_veve::fail(MessageError{id_value, "no command name"});

  Message m;
  m.id = *id_value;
  m.cmd = std::string(*cmd_text);
  if (auto bytes = root.find("bytes"); bytes && bytes->as_bool() == std::optional<bool>(true)) {
    m.payload.bytes = true;
  } else if (auto args = root.find("args")) {
    m.payload.args = *args;
  }
  m.doc = std::move(*doc);
  return m;
}

std::string new_token() {
  std::uint8_t bytes[16];
  platform::random_bytes(bytes);
  std::string out;
  char buf[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

}  // namespace corvale::shell
