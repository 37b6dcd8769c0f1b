// The command dispatcher: the table of the page's commands and the settling of each call;
// arguments are decoded as platform/call.hpp says. Quick commands run at once on the thread
// that delivered the call; asynchronous ones (commands/async_command.hpp) run as tasks on
// the shared runtime.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "dayz-core/support/json.hpp"
#include "platform/app.hpp"
#include "platform/call.hpp"

namespace corvale::commands {

namespace json = zora_veve::json;

// The vocabulary of a call, shared with the shell (platform/call.hpp).
using platform::Arg;
using platform::arg;
using platform::Context;
using platform::decode_args;
using platform::decode_or_refuse;
using platform::invalid_args;
using platform::max_list_entries;
using platform::not_found;
using platform::Payload;
using platform::Settle;

// The reply JSON null.
struct Null {};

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
      auto decoded = decode_or_refuse(name, payload, settle, args...);
      if (!decoded) return;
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
