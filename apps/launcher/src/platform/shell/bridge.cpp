#include "platform/shell/bridge.hpp"

#include <cstdio>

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
