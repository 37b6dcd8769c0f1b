// Calls through the dispatcher for the command tests, JSON in and JSON out: how a call was
// settled, the forms a reply is expected in, and one call made and waited for.
//
//   EXPECT_EQ(call(app, "list_mods", "{}"), failed("Could not find your DayZ installation. ..."));
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "command_table.hpp"
#include "commands/dispatch.hpp"
#include "platform/app.hpp"
#include "dayz-core/support/json.hpp"

namespace corvale::testing {

struct Outcome {
  bool handled = false;  // the table has a command of that name
  bool ok = false;
  std::string json;
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.handled ? "" : "unhandled ") << (o.ok ? "ok " : "rejected ") << o.json;
}

inline Outcome ok(std::string json) { return {true, true, std::move(json)}; }
inline Outcome rejected(std::string json) { return {true, false, std::move(json)}; }

// A JSON string of the text.
inline std::string quoted(std::string_view text) {
  std::string out;
  zora_veve::json::append_quoted(out, text);
  return out;
}

// A command's failure: the command error with the message, needs_api_key false.
inline Outcome failed(std::string_view message) {
  return rejected(R"({"message":)" + quoted(message) + R"(,"needs_api_key":false})");
}

// Starts one call on `table`; the future holds how it was settled. Unhandled: a ready future
// of the unhandled outcome.
inline std::future<Outcome> start_call(const commands::CommandTable& table, platform::AppHandle& app,
                                       std::string_view name, std::string_view args_json,
                                       bool bytes = false) {
  auto settled = std::make_shared<std::promise<Outcome>>();
  auto future = settled->get_future();
  auto doc = zora_veve::json::Document::parse(args_json);
  EXPECT_TRUE(doc) << args_json;
  if (!doc) {
    settled->set_value({});
    return future;
  }
  platform::Payload payload{bytes, doc->root()};
  platform::Context ctx{app};
  bool handled = table.invoke(ctx, name, payload, [settled](bool ok, std::string json) {
    settled->set_value({true, ok, std::move(json)});
  });
  if (!handled) settled->set_value({});
  return future;
}

// One call on `table`, waited for up to `limit`.
inline Outcome call(const commands::CommandTable& table, platform::AppHandle& app,
                    std::string_view name, std::string_view args_json, bool bytes = false,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto future = start_call(table, app, name, args_json, bytes);
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << name << " " << args_json << " was not settled in time";
    return {};
  }
  return future.get();
}

// One call on the program's command table.
inline Outcome call(platform::AppHandle& app, std::string_view name, std::string_view args_json) {
  return call(command_table(), app, name, args_json);
}

}  // namespace corvale::testing
