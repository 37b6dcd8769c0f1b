/*
 * Tests the command table and its dispatch: argument decoding and its error messages, the bound on
 * list sizes, exact name matching, async commands settling with a reply or a command error,
 * query-address parsing, and the join-link, watch and friend-alert commands run on a FakeApp.
 * Command calls go through testing::call, which parses the args JSON, invokes the table and waits
 * for the reply callback, so each expectation compares handled, ok and the reply JSON together.
 * Argument errors come back as a rejected plain JSON string that names the argument and the
 * command, while command failures come back as a message and needs_api_key object. Tests that use
 * command_table() run the program's own table; the others build a small CommandTable of their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "alerts.hpp"
#include "command_call.hpp"
#include "command_table.hpp"
#include "commands/async_command.hpp"
#include "commands/command_error.hpp"
#include "commands/dispatch.hpp"
#include "fake_app.hpp"

namespace corvale::commands {
namespace {

using testing::call;
using testing::FakeApp;
using testing::ok;
using testing::Outcome;
using testing::rejected;

// The probe command takes four arguments of different kinds, so a single table covers a string,
// the u16 range, an optional boolean and a list of integers.
TEST(Dispatch, ArgumentDecodingErrors) {
  CommandTable table;
  table.quick(
      "probe", [](Context&, std::string addr, uint16_t port, std::optional<bool> farms,
                  std::vector<uint64_t> ids) {
        // The reply joins the decoded values so each case shows what was decoded: "a:2302?2" means
        // address a, port 2302, farms absent and two ids, while "+" and "-" stand for farms true
        // and false.
        return addr + ":" + std::to_string(port) + (farms ? (*farms ? "+" : "-") : "?") +
               std::to_string(ids.size());
      },
      arg<std::string>("queryAddr"), arg<uint16_t>("gamePort"), arg<std::optional<bool>>("farms"),
      arg<std::vector<uint64_t>>("workshopIds"));
  FakeApp app;
  // A null farms decodes like a missing key, giving "a:0?0". The unknown key "extra" is ignored. A
  // top-level array such as [1,2] is treated as having no keys at all. Ports 70000 and -1 are
  // refused as invalid values, and 2302.5 as an invalid type.
  struct Case {
    const char* args;
    Outcome want;
  } cases[] = {
      {R"({"queryAddr":"a","gamePort":2302,"workshopIds":[1,2]})", ok(R"("a:2302?2")")},
      {R"({"queryAddr":"a","gamePort":0,"farms":null,"workshopIds":[]})", ok(R"("a:0?0")")},
      {R"({"queryAddr":"a","gamePort":65535,"farms":true,"workshopIds":[],"extra":1})",
       ok(R"("a:65535+0")")},
      {R"({})",
       rejected(R"("invalid args `queryAddr` for command `probe`: command probe missing required key queryAddr")")},
      {R"([1,2])",
       rejected(R"("invalid args `queryAddr` for command `probe`: command probe missing required key queryAddr")")},
      {R"({"queryAddr":"a"})",
       rejected(R"("invalid args `gamePort` for command `probe`: command probe missing required key gamePort")")},
      {R"({"queryAddr":"a","gamePort":70000,"workshopIds":[]})",
       rejected(R"("invalid args `gamePort` for command `probe`: invalid value: integer `70000`, expected u16")")},
      {R"({"queryAddr":"a","gamePort":-1,"workshopIds":[]})",
       rejected(R"("invalid args `gamePort` for command `probe`: invalid value: integer `-1`, expected u16")")},
      {R"({"queryAddr":"a","gamePort":2302.5,"workshopIds":[]})",
       rejected(R"("invalid args `gamePort` for command `probe`: invalid type: floating point `2302.5`, expected u16")")},
      {R"({"queryAddr":1,"gamePort":2302,"workshopIds":[]})",
       rejected(R"("invalid args `queryAddr` for command `probe`: invalid type: integer `1`, expected a string")")},
      {R"({"queryAddr":"a","gamePort":2302,"farms":"yes","workshopIds":[]})",
       rejected(R"("invalid args `farms` for command `probe`: invalid type: string \"yes\", expected a boolean")")},
      {R"({"queryAddr":"a","gamePort":2302,"workshopIds":"1"})",
       rejected(R"("invalid args `workshopIds` for command `probe`: invalid type: string \"1\", expected a sequence")")},
      // The first failing argument decides.
      {R"({"gamePort":"x","workshopIds":"y"})",
       rejected(R"("invalid args `queryAddr` for command `probe`: command probe missing required key queryAddr")")},
  };
  // The args are streamed after the check, so a failing case names itself in the test output.
  for (const auto& c : cases) EXPECT_EQ(call(table, app, "probe", c.args), c.want) << c.args;

  // Marked as a bytes payload, even an empty object is refused at the first argument, with a
  // message of its own instead of the missing-key one.
  EXPECT_EQ(call(table, app, "probe", "{}", /*bytes=*/true),
            rejected(R"("invalid args `queryAddr` for command `probe`: command probe expected a value for key queryAddr but the IPC call used a bytes payload")"));
}

// count only returns the list length, so the bound is tested with no other decoding: exactly
// max_list_entries entries pass, and one more is refused.
TEST(Dispatch, ListArgumentsAreBounded) {
  CommandTable table;
  table.quick(
      "count", [](Context&, std::vector<std::string> v) { return static_cast<uint64_t>(v.size()); },
      arg<std::vector<std::string>>("queryAddrs"));
  // list(n) builds {"queryAddrs":[...]} with n copies of "a"; a comma goes before every entry
  // except the first, so list(2) gives {"queryAddrs":["a","a"]}.
  auto list = [](std::size_t n) {
    std::string s = R"({"queryAddrs":[)";
    for (std::size_t i = 0; i < n; ++i) s += i ? R"(,"a")" : R"("a")";
    return s + "]}";
  };
  FakeApp app;
  EXPECT_EQ(call(table, app, "count", list(max_list_entries)), ok("10000"));
  // The expected message gives both the count and the limit, 10001 and 10000, which pins
  // max_list_entries to 10000.
  const std::string over = "a list of 10001 entries, more than the limit of 10000";
  EXPECT_EQ(call(table, app, "count", list(max_list_entries + 1)),
            rejected(json::to_json("invalid args `queryAddrs` for command `count`: " + over)));
  // The server commands refuse such a list before a single server is asked.
  for (const char* command : {"resolve_servers", "servers_mod_ids"}) {
    // On the program's table, the same over-long list is refused with the same wording; only the
    // command name changes.
    EXPECT_EQ(call(command_table(), app, command, list(max_list_entries + 1)),
              rejected(json::to_json("invalid args `queryAddrs` for command `" +
                                     std::string(command) + "`: " + over)))
        << command;
  }
}

// Lookup is exact: a different case or a trailing space leaves the name unhandled. start_call then
// gives back a ready future with handled false, so nothing waits. not_found builds the message
// text for an unknown name.
TEST(Dispatch, NamesMatchExactly) {
  FakeApp app;
  EXPECT_TRUE(call(command_table(), app, "take_join_link", "{}").handled);
  EXPECT_FALSE(call(command_table(), app, "Take_Join_Link", "{}").handled);
  EXPECT_FALSE(call(command_table(), app, "take_join_link ", "{}").handled);
  EXPECT_EQ(not_found("Probe_Server"), "Command Probe_Server not found");
}

// The three async commands settle in three ways: echo returns a value, refuse returns a
// CommandError through zora_veve::fail, and throw raises an exception.
TEST(Dispatch, AsyncCommandsSettleWithTheirReplyOrCommandError) {
  CommandTable table;
  add_async(
      table, "echo",
      [](Context&, std::string text) -> Task<std::string> { co_return text + "!"; },
      arg<std::string>("text"));
  add_async(
      table, "refuse",
      [](Context&) -> Task<Null> {
        // The second field, true, reaches the reply as needs_api_key true, as checked below.
        co_return zora_veve::fail(CommandError{"Steam rejected the API key", true});
      });
  // The co_return that follows the throw makes the lambda a coroutine, so the exception is raised
  // inside the Task rather than when the lambda is called.
  add_async(table, "throw", [](Context&) -> Task<Null> {
    throw std::runtime_error("boom");
    co_return Null{};
  });
  FakeApp app;
  EXPECT_EQ(call(table, app, "echo", R"({"text":"hi"})"), ok(R"("hi!")"));
  // Argument errors on async commands take the same plain-string form as on quick commands, not
  // the message object.
  EXPECT_EQ(call(table, app, "echo", R"({})"),
            rejected(R"("invalid args `text` for command `echo`: command echo missing required key text")"));
  EXPECT_EQ(call(table, app, "refuse", "{}"),
            rejected(R"({"message":"Steam rejected the API key","needs_api_key":true})"));
  // An exception that escapes the coroutine becomes a rejection with needs_api_key false and the
  // exception text after "The command failed unexpectedly: ".
  EXPECT_EQ(call(table, app, "throw", "{}"),
            rejected(R"({"message":"The command failed unexpectedly: boom","needs_api_key":false})"));
}

// parse_query_addr accepts only a literal IP with a port, and IPv6 only inside brackets. A leading
// space, a missing port, a host name, a port above 65535 or an unbracketed IPv6 address is
// refused, and the error quotes the input back between single quotes.
TEST(Dispatch, ParseQueryAddr) {
  EXPECT_EQ(parse_query_addr("1.2.3.4:2303")->to_string(), "1.2.3.4:2303");
  EXPECT_EQ(parse_query_addr("[::1]:2303")->to_string(), "[::1]:2303");
  for (const char* bad : {" 1.2.3.4:2303", "1.2.3.4", "host:2303", "1.2.3.4:65536", "::1:2303"}) {
    auto r = parse_query_addr(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "'" + std::string(bad) + "' is not a valid ip:port address");
  }
}

// take_join_link replies null while nothing is pending, then the delivered address as a JSON
// string once, then null again. Extra keys in its args are ignored.
TEST(TakeJoinLink, RepliesPendingAddressOnce) {
  FakeApp app;
  EXPECT_EQ(call(command_table(), app, "take_join_link", "{}"), ok("null"));
  deliver_join_link(app, *zora_veve::net::parse_socket_addr("8.8.8.8:2302"));
  EXPECT_EQ(call(command_table(), app, "take_join_link", R"({"ignored":1})"),
            ok(R"("8.8.8.8:2302")"));
  EXPECT_EQ(call(command_table(), app, "take_join_link", "{}"), ok("null"));
}

// The first watch_server call takes standing as the string "full"; the second gives it as the
// single-key object {"down":null}. Both forms are accepted.
TEST(WatchCommands, WatchReplaceAndUnwatch) {
  FakeApp app;
  auto& a = app.alerts();
  EXPECT_EQ(call(command_table(), app, "watch_server",
                 R"({"queryAddr":"1.2.3.4:2303","gamePort":2302,"name":"A","standing":"full"})"),
            ok("null"));
  // misses is set by hand so the second watch of the same address can be seen to reset it.
  a.watched.begin()->second.misses = 7;
  EXPECT_EQ(call(command_table(), app, "watch_server",
                 R"({"queryAddr":"1.2.3.4:2303","gamePort":2402,"name":" B ","standing":{"down":null}})"),
            ok("null"));
  // The same query address replaces the entry instead of adding a second one.
  ASSERT_EQ(a.watched.size(), 1u);
  // The replacing call sets the name, kept untrimmed as " B ", the new game port 2402 and
  // Standing::Down, and misses is back to 0.
  EXPECT_EQ(a.watched.begin()->second, (alerts::WatchedServer{" B ", 2402, alerts::Standing::Down, 0}));

  // Addresses that do not parse are ignored without an error.
  for (const char* addr : {"dayz.example.org:2303", "1.2.3.4:70000", "1.2.3.4"}) {
    // The loop tries a host name, a port above 65535 and an address with no port; each still
    // replies null.
    std::string args = std::string(R"({"queryAddr":")") + addr +
                       R"(","gamePort":1,"name":"x","standing":"open"})";
    EXPECT_EQ(call(command_table(), app, "watch_server", args), ok("null")) << addr;
  }
  // None of the unparsed addresses added an entry.
  EXPECT_EQ(a.watched.size(), 1u);

  // Unwatching an address that is not watched, or one that does not parse, still replies null and
  // leaves the watched entry in place.
  EXPECT_EQ(call(command_table(), app, "unwatch_server", R"({"queryAddr":"5.6.7.8:1"})"), ok("null"));
  EXPECT_EQ(call(command_table(), app, "unwatch_server", R"({"queryAddr":"nonsense"})"), ok("null"));
  EXPECT_EQ(a.watched.size(), 1u);
  // Only the exact watched query address removes the entry.
  EXPECT_EQ(call(command_table(), app, "unwatch_server", R"({"queryAddr":"1.2.3.4:2303"})"), ok("null"));
  EXPECT_TRUE(a.watched.empty());
}

// base fixes queryAddr and name, so each case varies only gamePort and standing.
TEST(WatchCommands, RejectedArguments) {
  FakeApp app;
  const std::string base = R"("queryAddr":"1.2.3.4:2303","name":"A")";
  // standing is matched case-sensitively against open, full and down. The object form must have
  // exactly one key, and its value must be null. An integer is refused outright. A missing
  // standing is reported only after queryAddr, name and gamePort have decoded.
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {"{" + base + R"(,"gamePort":65536,"standing":"full"})",
       "invalid args `gamePort` for command `watch_server`: invalid value: integer `65536`, expected u16"},
      {"{" + base + R"(,"gamePort":-1,"standing":"full"})",
       "invalid args `gamePort` for command `watch_server`: invalid value: integer `-1`, expected u16"},
      {"{" + base + R"(,"gamePort":2302.5,"standing":"full"})",
       "invalid args `gamePort` for command `watch_server`: invalid type: floating point `2302.5`, expected u16"},
      {"{" + base + R"(,"gamePort":null,"standing":"full"})",
       "invalid args `gamePort` for command `watch_server`: invalid type: null, expected u16"},
      {"{" + base + R"(,"gamePort":2302,"standing":"FULL"})",
       "invalid args `standing` for command `watch_server`: unknown variant `FULL`, expected one of `open`, `full`, `down`"},
      {"{" + base + R"(,"gamePort":2302,"standing":{"full":1}})",
       "invalid args `standing` for command `watch_server`: invalid type: non-unit variant, expected unit variant"},
      {"{" + base + R"(,"gamePort":2302,"standing":{"full":null,"down":null}})",
       "invalid args `standing` for command `watch_server`: invalid value: map, expected map with a single key"},
      {"{" + base + R"(,"gamePort":2302,"standing":2})",
       "invalid args `standing` for command `watch_server`: invalid type: integer `2`, expected enum Standing"},
      {"{" + base + R"(,"gamePort":2302})",
       "invalid args `standing` for command `watch_server`: command watch_server missing required key standing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(command_table(), app, "watch_server", c.args),
              rejected(json::to_json(c.error)))
        << c.args;
  }
  // No rejected call left a watched entry behind.
  EXPECT_TRUE(app.alerts().watched.empty());
  // The string "true" is not taken as a boolean; the message uses the same wording as for the
  // probe command.
  EXPECT_EQ(call(command_table(), app, "set_friend_alerts", R"({"on":"true"})"),
            rejected(json::to_json(std::string(
                R"(invalid args `on` for command `set_friend_alerts`: invalid type: string "true", expected a boolean)"))));
}

// friend_alerts starts false in a fresh FakeApp and follows each set_friend_alerts call, in both
// directions.
TEST(WatchCommands, FriendAlertsSwitch) {
  FakeApp app;
  EXPECT_FALSE(app.alerts().friend_alerts.load());
  EXPECT_EQ(call(command_table(), app, "set_friend_alerts", R"({"on":true})"), ok("null"));
  EXPECT_TRUE(app.alerts().friend_alerts.load());
  EXPECT_EQ(call(command_table(), app, "set_friend_alerts", R"({"on":false})"), ok("null"));
  EXPECT_FALSE(app.alerts().friend_alerts.load());
}

}  // namespace
}  // namespace corvale::commands

#include "dayz-core/a2s/error.hpp"
#include "dayz-core/roster/error.hpp"

namespace corvale::commands {
namespace {

// Among the roster errors tried, only RosterError::rejected sets needs_api_key, and it carries a
// fixed message. Status, unreachable and parse errors keep their own message with needs_api_key
// false. A query timeout becomes its own message with needs_api_key false.
TEST(CommandErrors, FromQueryAndRosterErrors) {
  using zora_veve::roster::RosterError;
  EXPECT_EQ(json::to_json(command_error_from_steam(RosterError::rejected())),
            R"({"message":"Steam rejected the API key","needs_api_key":true})");
  for (const auto& e : {RosterError::status(503), RosterError::unreachable(std::string("x")),
                        RosterError::parse(std::string("y"))}) {
    auto c = command_error_from_steam(e);
    EXPECT_EQ(c.message, e.message());
    EXPECT_FALSE(c.needs_api_key);
  }
  zora_veve::a2s::QueryError timeout{zora_veve::a2s::QueryError::Timeout{}};
  EXPECT_EQ(json::to_json(command_error_from_query(timeout)),
            json::to_json(CommandError{timeout.message(), false}));
}

}  // namespace
}  // namespace corvale::commands
