// Asynchronous commands: decoded on the delivering thread, then run as one task each on the
// shared runtime; the call is settled when the task ends. Include only where such commands
// are registered: this header brings in Boost.Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <type_traits>

#include "commands/command_error.hpp"
#include "commands/dispatch.hpp"
#include "dayz-core/support/log.hpp"
#include "runtime/pools.hpp"

namespace corvale::commands {

template <class T>
using Task = boost::asio::awaitable<zora_veve::Result<T, CommandError>>;

// `body(ctx, args...)` returns Task<R>; its error becomes the rejection's CommandError object.
template <class F, class... T>
void add_async(CommandTable& table, std::string name, F body, Arg<T>... args) {
  table.add(name, [name, body, args...](Context& ctx, const Payload& payload, Settle settle) {
    auto decoded = decode_or_refuse(name, payload, settle, args...);
    if (!decoded) return;
    boost::asio::co_spawn(
        runtime::tasks(),
        [ctx, name, body, values = std::move(*decoded),
         settle = std::move(settle)]() mutable -> boost::asio::awaitable<void> {
          std::string failure;
          try {
            auto result = co_await std::apply(
                [&](auto&... v) { return body(ctx, std::move(v)...); }, values);
            if (result) {
              if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, json::RawJson>) {
                settle(true, std::move(result->text));  // already the reply's text
              } else {
                settle(true, json::to_json(*result));
              }
            } else {
              settle(false, json::to_json(result.error()));
            }
            co_return;
          } catch (const std::exception& e) {
            failure = e.what();
          } catch (...) {
            failure = "unknown exception";
          }
          ZV_LOG(error, "corvale::commands", "command task failed",
                 zora_veve::log::field("command", name), zora_veve::log::field("error", failure));
          settle(false, json::to_json(command_error("The command failed unexpectedly: " + failure)));
        },
        boost::asio::detached);
  });
}

}  // namespace corvale::commands
