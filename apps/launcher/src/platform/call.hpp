// One call from the page to the core, as both sides see it: the payload the shell delivers,
// how the call is settled, the context a command body receives, and the strict decoding of
// the arguments. The shell hands every call it does not answer itself to an InvokeHandler.
//
//   auto url = decode_or_refuse(name, payload, settle, arg<std::string>("url"));
//   if (!url) return;  // already rejected with "invalid args `url` for command ..."
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::platform {

namespace json = zora_veve::json;

class AppHandle;

// The arguments of one call: a JSON object (any other JSON value has no keys), or raw bytes.
struct Payload {
  bool bytes = false;
  json::Value args;
};

// Settles one call, once: resolved with the reply's JSON text, or rejected with the JSON text
// of the rejection (a CommandError object, or a string for argument and dispatch failures).
// Safe on any thread.
using Settle = std::function<void(bool ok, std::string json)>;

// What a command body works with: the running application.
struct Context {
  AppHandle& app;
};

// The core's entry point for one call; false when no command has this name (the shell then
// rejects the call with "Command {} not found").
using InvokeHandler = std::function<bool(Context&, std::string_view name, const Payload&, Settle)>;

// The most entries a list argument may hold (for example `queryAddrs`).
inline constexpr std::size_t max_list_entries = 10'000;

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
// The reason a list argument of `entries` entries is refused.
std::string too_many_entries(std::size_t entries);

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
    return zora_veve::fail(invalid_args(key, command,
                                        "command " + std::string(command) +
                                            " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  auto value = payload.args.find(key);
  if (!value) {
    if constexpr (detail::is_optional<T>::value) {
      return T{};
    } else {
      return zora_veve::fail(invalid_args(
          key, command,
          "command " + std::string(command) + " missing required key " + std::string(key)));
    }
  }
  // Refused before a single entry is read.
  if (value->kind() == json::Kind::array && value->size() > max_list_entries) {
    return zora_veve::fail(invalid_args(key, command, too_many_entries(value->size())));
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

// The arguments, or none once the call has been rejected with the decoding error's text.
template <class... T>
std::optional<std::tuple<T...>> decode_or_refuse(std::string_view command, const Payload& payload,
                                                 const Settle& settle, Arg<T>... args) {
  auto decoded = decode_args(command, payload, args...);
  if (!decoded) {
    settle(false, json::to_json(decoded.error()));
    return std::nullopt;
  }
  return std::move(*decoded);
}

}  // namespace corvale::platform
