// The command dispatcher: the table of the page's commands, the strict decoding of their
// arguments and the settling of each call. Quick commands run at once on the thread that
// delivered the call; asynchronous ones (commands/async_command.hpp) run as tasks on the
// shared runtime.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/app.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::commands {

namespace json = zora_veve::json;

// The reply JSON null.
struct Null {};

// The arguments of one call: a JSON object (any other JSON value has no keys), or raw bytes.
struct Payload {
  bool bytes = false;
  json::Value args;
};

// Settles one call, once: resolved with the reply's JSON text, or rejected with the JSON text
// of the rejection (a CommandError object, or a string for argument and dispatch failures).
using Settle = std::function<void(bool ok, std::string json)>;

struct Context {
  shell::AppHandle& app;
};

// One argument the command reads from the payload; std::optional<T> makes it optional
// (a missing key or null is absent).
template <class T>
struct Arg {
  using value_type = T;
  std::string_view key;
};
template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return {key};
}

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "Command {name} not found"
std::string not_found(std::string_view name);

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
zora_veve::Result<T, std::string> decode_arg(std::string_view command, const Payload& payload,
                                              std::string_view key) {
  if (payload.bytes) {
    return zora_veve::fail(invalid_args(
        key, command,
        "command " + std::string(command) + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
  }
  auto value = payload.args.find(key);
  if (!value) {
    if constexpr (detail::is_optional<T>::value) {
      return T{};
    } else {
      return zora_veve::fail(invalid_args(key, command,
                                          "command " + std::string(command) +
                                              " missing required key " + std::string(key)));
    }
  }
  auto read = json::read<T>(*value);
  if (!read) return zora_veve::fail(invalid_args(key, command, read.error().message));
  return std::move(*read);
}

// Decodes the arguments in order; the first that fails decides the rejection text.
template <class... T>
zora_veve::Result<std::tuple<T...>, std::string> decode_args(std::string_view command,
                                                             const Payload& payload,
                                                             Arg<T>... args) {
  std::optional<std::string> error;
  [[maybe_unused]] auto one = [&](auto a) {
    using V = typename decltype(a)::value_type;
    if (error) return V{};
    auto r = decode_arg<V>(command, payload, a.key);
    if (!r) {
      error = std::move(r).error();
      return V{};
    }
    return std::move(*r);
  };
  // Braced initialisation evaluates the elements in order.
  std::tuple<T...> values{one(args)...};
  if (error) return zora_veve::fail(std::move(*error));
  return values;
}

class CommandTable {
 public:
  using Handler = std::function<void(Context&, const Payload&, Settle)>;

  // A second command of one name is a programming error and fatal.
  void add(std::string name, Handler handler);

  // A quick command: `body(ctx, args...)` returns its reply (anything the JSON layer writes,
  // or Null), or a Result whose error is a plain-text rejection.
  template <class F, class... T>
  void quick(std::string name, F body, Arg<T>... args) {
    add(name, [name, body, args...](Context& ctx, const Payload& payload, Settle settle) {
      auto decoded = decode_args(name, payload, args...);
      if (!decoded) {
        settle(false, json::to_json(decoded.error()));
        return;
      }
      auto reply = std::apply(
          [&](auto&... values) { return body(ctx, std::move(values)...); }, *decoded);
      settle_with(settle, std::move(reply));
    });
  }

  // Handles one call (the dispatcher's entry point); false when no command has this name,
  // matched exactly.
  bool invoke(Context& ctx, std::string_view name, const Payload& payload, Settle settle) const;

  bool contains(std::string_view name) const { return handlers_.count(std::string(name)) > 0; }

 private:
  template <class R>
  static void settle_with(const Settle& settle, R reply) {
    if constexpr (requires { reply.ok(); reply.error(); }) {
      if (reply) settle(true, json::to_json(*reply));
      else settle(false, json::to_json(std::string(reply.error())));
    } else {
      settle(true, json::to_json(reply));
    }
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace corvale::commands

template <>
struct zora_veve::json::Codec<corvale::commands::Null> {
  static void write(Writer& w, const corvale::commands::Null&) { w.null(); }
};
