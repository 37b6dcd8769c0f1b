// Saved passwords against a real Secret Service (gnome-keyring on a private session bus, see
// secrets_session.sh) and on a bus where none runs: the platform store, and the commands
// through the dispatcher with their checks of what the page sends.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "commands/secrets.hpp"
#include "fake_app.hpp"
#include "platform/secrets.hpp"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

// Result of one settled command: whether it succeeded and the JSON text it settled with. The
// defaulted == and the operator<< below let EXPECT_EQ compare whole outcomes and print them when
// they differ.
struct Outcome {
  bool ok = false;
  std::string json;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.ok ? "ok " : "rejected ") << o.json;
}

// Every test builds its store from the same three strings, so entries one test writes are visible
// to the other tests on the same bus. That is why the Keyring tests remove their keys before and
// after use.
std::unique_ptr<platform::SecretStore> test_store() {
  return platform::make_secret_store({"com.ostrand.corvale.TestPassword", "query_addr", "Corvale test: "});
}

// Members are built in declaration order, so the store exists before the constructor registers the
// secret commands against it. The table, declared after the store, is destroyed first.
struct Commands {
  testing::FakeApp app;
  std::unique_ptr<platform::SecretStore> store = test_store();
  CommandTable table;
  Commands() { add_secret_commands(table, *store); }

  // Parses the arguments, dispatches the named command and waits up to 30 s for its callback. The
  // promise sits in a shared_ptr, so the copied callback keeps it alive wherever and whenever the
  // command settles.
  Outcome call(std::string_view name, std::string_view args_json) {
    auto doc = zora_veve::json::Document::parse(args_json);
    EXPECT_TRUE(doc) << args_json;
    Payload payload{false, doc->root()};
    Context ctx{app};
    auto settled = std::make_shared<std::promise<Outcome>>();
    auto future = settled->get_future();
    EXPECT_TRUE(table.invoke(ctx, name, payload, [settled](bool ok, std::string json) {
      settled->set_value({ok, std::move(json)});
    }));
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready) << name;
    return future.get();
  }
};

// Expected outcome of a refused secret command: ok false and an object with the escaped message
// and needs_api_key false. For example, rejected("x") gives {"message":"x","needs_api_key":false}.
Outcome rejected(std::string message) {
  return {false, R"({"message":)" + zora_veve::json::to_json(message) + R"(,"needs_api_key":false})"};
}

TEST(Keyring, StoreKeepsReplacesAndForgetsOneValuePerKey) {
  auto store = test_store();
  ASSERT_TRUE(store->available());
  const std::string a = "10.0.0.1:2302", b = "[::1]:27016";
  // Clearing both keys first keeps the test independent of whatever earlier runs left in the
  // keyring.
  ASSERT_TRUE(store->remove(a));
  ASSERT_TRUE(store->remove(b));
  EXPECT_EQ(store->lookup(a).value(), std::nullopt);

  // Kept exactly as given: spaces, quotes and characters outside ASCII included.
  const std::string odd = " p\"ass w\xC3\xB6rd ";
  ASSERT_TRUE(store->store(a, odd));
  ASSERT_TRUE(store->store(b, "other"));
  EXPECT_EQ(store->lookup(a).value(), odd);
  EXPECT_EQ(store->lookup(b).value(), "other");

  // Storing under a key that is already kept replaces the value rather than adding a second one.
  ASSERT_TRUE(store->store(a, "second"));
  EXPECT_EQ(store->lookup(a).value(), "second");

  ASSERT_TRUE(store->remove(a));
  EXPECT_EQ(store->lookup(a).value(), std::nullopt);
  EXPECT_EQ(store->lookup(b).value(), "other");
  EXPECT_TRUE(store->remove(a)) << "forgetting what is not kept is not an error";
  ASSERT_TRUE(store->remove(b));
}

TEST(Keyring, CommandsSaveReadAndDeleteWithoutLoggingThePassword) {
  testing::LogCapture log;
  Commands f;
  EXPECT_EQ(f.call("secret_available", "{}"), (Outcome{true, "true"}));
  // Deleting first clears any leftover. A password that is not kept reads back as JSON null with
  // ok true.
  ASSERT_TRUE(f.call("secret_delete", R"({"queryAddr":"10.0.0.2:2302"})").ok);
  EXPECT_EQ(f.call("secret_get", R"({"queryAddr":"10.0.0.2:2302"})"), (Outcome{true, "null"}));
  EXPECT_EQ(f.call("secret_set", R"({"queryAddr":"10.0.0.2:2302","password":"hunter2-secret"})"),
            (Outcome{true, "null"}));
  EXPECT_EQ(f.call("secret_get", R"({"queryAddr":"10.0.0.2:2302"})"),
            (Outcome{true, R"("hunter2-secret")"}));
  EXPECT_EQ(f.call("secret_delete", R"({"queryAddr":"10.0.0.2:2302"})"), (Outcome{true, "null"}));
  EXPECT_EQ(f.call("secret_get", R"({"queryAddr":"10.0.0.2:2302"})"), (Outcome{true, "null"}));
  // Every log line captured during the whole exchange is checked, so none of the three commands
  // may log the password it was given.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("hunter2-secret"), std::string::npos) << line;
}

TEST(Keyring, CommandsRefuseWhatCannotNameOrBeAPassword) {
  Commands f;
  // One byte over the limit. The password built from max_secret_bytes itself is accepted further
  // down.
  const std::string long_password(max_secret_bytes + 1, 'x');
  struct Case {
    std::string command, args;
    Outcome want;
  };
  const Case cases[] = {
      {"secret_get", R"({"queryAddr":"my server"})", rejected("'my server' is not a valid ip:port address")},
      {"secret_set", R"({"queryAddr":"10.0.0.3","password":"x"})", rejected("'10.0.0.3' is not a valid ip:port address")},
      {"secret_delete", R"({"queryAddr":""})", rejected("'' is not a valid ip:port address")},
      {"secret_set", R"({"queryAddr":"10.0.0.3:2302","password":""})", rejected("An empty password is not saved.")},
      {"secret_set", R"({"queryAddr":"10.0.0.3:2302","password":")" + long_password + R"("})",
       rejected("That password is too long to save (at most 1024 bytes).")},
  };
  // Each refusal is compared whole, the message text and needs_api_key false included.
  for (const auto& c : cases) EXPECT_EQ(f.call(c.command, c.args), c.want) << c.command << " " << c.args;
  // A missing argument is the dispatcher's plain-text rejection.
  auto missing = f.call("secret_set", R"({"queryAddr":"10.0.0.3:2302"})");
  // Unlike the refusals above, this one comes from the dispatcher as plain text, so only a
  // substring of it is pinned.
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json.find("missing required key password"), std::string::npos) << missing;
  // Nothing was kept by the refused calls; the longest password is kept.
  EXPECT_EQ(f.call("secret_get", R"({"queryAddr":"10.0.0.3:2302"})"), (Outcome{true, "null"}));
  // Exactly max_secret_bytes is the largest size accepted, and it reads back unchanged.
  const std::string longest(max_secret_bytes, 'y');
  EXPECT_TRUE(f.call("secret_set", R"({"queryAddr":"10.0.0.3:2302","password":")" + longest + R"("})").ok);
  EXPECT_EQ(f.call("secret_get", R"({"queryAddr":"10.0.0.3:2302"})"), (Outcome{true, '"' + longest + '"'}));
  EXPECT_TRUE(f.call("secret_delete", R"({"queryAddr":"10.0.0.3:2302"})").ok);
}

// Runs on a bus with no Secret Service. secret_available still succeeds, with false, while get,
// delete and set each fail with a sentence that mentions the keyring.
TEST(NoKeyring, SaysUnavailableAndFailsEachCallWithASentence) {
  Commands f;
  EXPECT_FALSE(f.store->available());
  EXPECT_EQ(f.call("secret_available", "{}"), (Outcome{true, "false"}));
  for (const char* c : {"secret_get", "secret_delete"}) {
    auto out = f.call(c, R"({"queryAddr":"10.0.0.4:2302"})");
    EXPECT_FALSE(out.ok) << c;
    EXPECT_NE(out.json.find("keyring"), std::string::npos) << out;
  }
  auto set = f.call("secret_set", R"({"queryAddr":"10.0.0.4:2302","password":"pw-not-kept"})");
  EXPECT_FALSE(set.ok);
  EXPECT_NE(set.json.find("Could not keep the saved password in the keyring"), std::string::npos) << set;
  // The failure text must not echo the password that could not be kept.
  EXPECT_EQ(set.json.find("pw-not-kept"), std::string::npos) << set;
}

}  // namespace
}  // namespace corvale::commands
