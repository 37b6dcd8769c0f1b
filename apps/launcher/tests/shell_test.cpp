// The shell's logic shared by every backend, without a window: the channel between the page
// and the core, the shell's own commands, serving the page files and the navigation policy.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "fake_app.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/navigation.hpp"
#include "platform/shell/serve.hpp"
#include "platform/shell/shell_commands.hpp"

namespace corvale::shell {

// In reply_store_test.cpp.
std::optional<std::string> gunzip(std::string_view packed);

namespace {

namespace json = zora_veve::json;
using testing::FakeApp;

// Grants the four shell commands to the capability named "main" and allows the opener four
// schemes; the navigation test reuses these schemes, so the steam and file schemes it expects
// refused are refused because they are absent here.
const Capability kCapability{"main",
                             {std::string(cmd_app_version), std::string(cmd_open_url),
                              std::string(cmd_exit), std::string(cmd_restart)},
                             {"mailto", "tel", "http", "https"}};

// A backend without a window: functions queued for the main thread wait in `queue` until the
// test runs them; the scripts the page would run are kept in order.
struct FakeBackend {
  // Work posted for the main thread only runs when a test calls run_queued, so a test can check
  // what was queued separately from what reached the page.
  std::deque<std::function<void()>> queue;
  std::vector<std::string> scripts;

  // Both callbacks capture this, so the FakeBackend must outlive the Channel; in ChannelTest,
  // `page` is declared before `channel`, so it is built first and destroyed last.
  Channel::Backend backend() {
    return {[this](std::function<void()> fn) { queue.push_back(std::move(fn)); },
            [this](const std::string& script) { scripts.push_back(script); }};
  }
  // Loops until the queue is empty, so work queued by a running function also runs in the same
  // call.
  void run_queued() {
    while (!queue.empty()) {
      // The function is moved out before it is popped, so it can push onto the queue while it runs
      // without invalidating itself.
      auto fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
};

// A JSON text over the size that goes by address.
std::string big_reply() {
  // Appends string elements until the text reaches large_reply_bytes, then closes with a number so
  // the array stays valid JSON just over the threshold.
  std::string text = "[";
  while (text.size() < large_reply_bytes) text += R"("a server's name",)";
  return text + "1]";
}

// A reply whose servers come in several slices.
std::string sliced_reply() {
  // Grows to at least three literal_slice_bytes, so the reply cannot fit in fewer than three
  // slices, and the closing text keeps it a valid object.
  std::string text = R"({"servers":[)";
  while (text.size() < 3 * literal_slice_bytes) text += R"({"name":"a server's name"},)";
  return text + R"(1],"age_secs":0})";
}

// The token "tok" matches the channel's token; args are pasted in unquoted, so they must already
// be JSON text.
std::string message(uint64_t id, std::string_view cmd, std::string_view args = "{}") {
  return R"({"token":"tok","id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(cmd) +
         R"(","args":)" + std::string(args) + "}";
}

struct ChannelTest : ::testing::Test {
  FakeBackend page;
  FakeApp app;
  // Settle callbacks kept by the "later" command, so a test can answer calls afterwards and in any
  // order.
  std::vector<platform::Settle> held;  // calls the core has not answered yet
  std::vector<int> exits;
  int restarts = 0;

  // The core handler answers a few fixed names synchronously and keeps "later" for the test;
  // returning false for any other name yields the "Command ... not found" reply seen in the cases.
  Channel channel{"tok", page.backend(),
                  ShellCommands("0.42.0", kCapability,
                                {&app.opener, [this](int code) { exits.push_back(code); },
                                 [this] { ++restarts; }}),
                  [this](platform::Context&, std::string_view name, const platform::Payload&,
                         platform::Settle settle) {
                    if (name == "later") {
                      held.push_back(std::move(settle));
                      return true;
                    }
                    if (name == "big") {
                      settle(true, big_reply());
                      return true;
                    }
                    if (name == "big-late-fault") {
                      // The trailing "x" makes the text invalid only at its very end, after the
                      // earlier slices have already passed the check.
                      settle(true, sliced_reply() + "x");
                      return true;
                    }
                    if (name == "big-sliced") {
                      settle(true, sliced_reply());
                      return true;
                    }
                    if (name == "big-proto") {
                      // Wrapping the big reply under a __proto__ key makes the test expect a
                      // by-address settle from the very first script.
                      settle(true, R"({"__proto__":)" + big_reply() + "}");
                      return true;
                    }
                    if (name != "echo") return false;
                    settle(true, R"("echoed")");
                    return true;
                  }};

  // std::exchange hands back the scripts and leaves the list empty, so each call returns only the
  // scripts its own message caused.
  std::vector<std::string> receive(const std::string& text) {
    channel.receive(app, text);
    page.run_queued();
    return std::exchange(page.scripts, {});
  }
};

// Each case sends one message and compares the scripts it produces; the services' records are
// checked once after all the cases have run.
TEST_F(ChannelTest, CallsReachTheShellOrTheCoreAndAreSettledInThePage) {
  struct Case {
    std::string text;
    std::vector<std::string> scripts;
  } cases[] = {
      {message(1, "echo"), {reply_script(1, true, R"("echoed")")}},
      {message(2, "no_such"), {reply_script(2, false, R"("Command no_such not found")")}},
      {message(3, "shell.app_version"), {reply_script(3, true, R"("0.42.0")")}},
      {message(4, "shell.nope"), {reply_script(4, false, R"("Command shell.nope not found")")}},
      {message(5, "shell.open_url", R"({"url":"file:///etc/passwd"})"),
       {reply_script(5, false, R"("opening this kind of address is not allowed")")}},
      {message(6, "shell.open_url", "{}"),
       {reply_script(
           6, false,
           R"("invalid args `url` for command `shell.open_url`: command shell.open_url missing required key url")")}},
      {message(7, "shell.open_url", R"({"url":"https://example.org/"})"),
       {reply_script(7, true, "null")}},
      {message(8, "shell.exit", R"({"code":3})"), {reply_script(8, true, "null")}},
      {message(9, "shell.restart"), {reply_script(9, true, "null")}},
      // Malformed: settled when the id can be read, dropped otherwise.
      {R"({"token":"tok","id":10})",
       {reply_script(10, false, R"("invalid command call: no command name")")}},
      {R"({"token":"other","id":11,"cmd":"echo"})", {}},
      {"not json", {}},
  };
  // Case 10 has an id but no cmd, so it is settled with an error; case 11 has a foreign token and
  // case 12 no readable id, so both produce no script at all.
  for (const auto& c : cases) EXPECT_EQ(receive(c.text), c.scripts) << c.text;
  // Only case 7 reaches the opener; case 5's file address is refused before the opener is called.
  EXPECT_EQ(app.opener.opened, std::vector<std::string>{"https://example.org/"});
  EXPECT_EQ(exits, std::vector<int>{3});
  EXPECT_EQ(restarts, 1);
}

// A large reply comes in the script that settles its call; one that cannot waits compressed at
// its address for the page to fetch it once.
TEST_F(ChannelTest, LargeRepliesComeInTheirScriptOrWaitCompressedAtTheirAddress) {
  // This reply fits in literal scripts, so nothing is stored and its address stays empty.
  EXPECT_EQ(receive(message(1, "big")), *reply_literal_scripts(1, true, big_reply()));
  EXPECT_FALSE(channel.take_reply(std::string(app_origin) + "/__reply/tok/1"));

  const std::string proto = R"({"__proto__":)" + big_reply() + "}";
  auto scripts = receive(message(2, "big-proto"));
  // The address counts as 1 even though the call id is 2, which shows that stored replies are
  // numbered on their own and not by call id.
  ASSERT_EQ(scripts, std::vector<std::string>{reply_at_script(2, true, "/__reply/tok/1", true)});
  auto body = channel.take_reply(std::string(app_origin) + "/__reply/tok/1");
  ASSERT_TRUE(body);
  // The repeated text compresses well, so the stored body must be under a quarter of the plain
  // text.
  EXPECT_LT(body->size(), proto.size() / 4);
  EXPECT_EQ(gunzip(*body), proto);
  // A stored reply can be fetched only once; the second take finds nothing.
  EXPECT_FALSE(channel.take_reply(std::string(app_origin) + "/__reply/tok/1"));
}

// The slices of a large reply go as the check passes them; when the rest of the text turns out
// unfit for scripts, the call is settled by address, with the whole text there.
TEST_F(ChannelTest, LargeRepliesSentInSlicesAsTheyAreChecked) {
  auto scripts = receive(message(1, "big-sliced"));
  EXPECT_EQ(scripts, *reply_literal_scripts(1, true, sliced_reply()));
  // At least four scripts confirm the reply was split across several scripts rather than sent
  // whole.
  EXPECT_GE(scripts.size(), 4u);

  scripts = receive(message(2, "big-late-fault"));
  ASSERT_GE(scripts.size(), 3u);
  auto slices = *reply_literal_scripts(2, true, sliced_reply());
  // The last literal script is dropped from the expectation, because the fault in the tail turns
  // the final step into a by-address settle.
  slices.pop_back();
  EXPECT_EQ(std::vector<std::string>(scripts.begin(), scripts.end() - 1), slices);
  EXPECT_EQ(scripts.back(), reply_at_script(2, true, "/__reply/tok/1", true));
  auto body = channel.take_reply(std::string(app_origin) + "/__reply/tok/1");
  ASSERT_TRUE(body);
  // The stored body holds the whole text, including the slices already sent and the faulty tail.
  EXPECT_EQ(gunzip(*body), sliced_reply() + "x");
}

// The self-test's page: every reply as a large one, by turns in its script and by its address.
TEST_F(ChannelTest, EveryReplyAsLargeTakesBothRoadsByTurns) {
  // From here on, replies alternate: the first goes in literal scripts and the next by address.
  channel.send_every_reply_as_large();
  EXPECT_EQ(receive(message(1, "echo")), *reply_literal_scripts(1, true, R"("echoed")"));
  EXPECT_EQ(receive(message(2, "echo")), std::vector<std::string>{reply_at_script(2, true, "/__reply/tok/1", true)});
  auto body = channel.take_reply(std::string(app_origin) + "/__reply/tok/1");
  ASSERT_TRUE(body);
  EXPECT_EQ(gunzip(*body), R"("echoed")");
}

// Two shell setups are tried: one with the grants but no services, one with the services but no
// grants. Each must answer every guarded command with the not-found error, and neither may open or
// exit anything.
TEST_F(ChannelTest, ShellCommandsNeedTheirGrantAndTheirService) {
  int exited = 0;
  ShellCommands no_services("1.0.0", kCapability, {});
  ShellCommands no_grants("1.0.0", Capability{"main", {}, {"https"}},
                          {&app.opener, [&](int) { ++exited; }, [&] { ++exited; }});
  for (const ShellCommands* shell : {&no_services, &no_grants}) {
    for (auto cmd : {cmd_open_url, cmd_exit, cmd_restart}) {
      std::vector<std::string> replies;
      auto args = json::Document::parse(R"({"url":"https://x/","code":0})");
      shell->run(cmd, platform::Payload{false, args->root()}, [&](bool ok, std::string text) {
        replies.push_back((ok ? "ok " : "no ") + text);
      });
      EXPECT_EQ(replies, std::vector<std::string>{"no " + json::to_json(platform::not_found(cmd))})
          << cmd;
    }
  }
  EXPECT_TRUE(app.opener.opened.empty());
  EXPECT_EQ(exited, 0);
}

// After page_replaced, a settle created for the earlier page is dropped, while a new page can
// reuse call id 1 and still gets its reply.
TEST_F(ChannelTest, RepliesForAReplacedPageAreDropped) {
  EXPECT_TRUE(receive(message(1, "later")).empty());
  EXPECT_TRUE(receive(message(2, "later")).empty());
  held[0](true, "1");
  page.run_queued();
  EXPECT_EQ(page.scripts, std::vector<std::string>{reply_script(1, true, "1")});
  page.scripts.clear();

  channel.page_replaced();
  // This settle was kept from before page_replaced, so it must produce no script.
  held[1](true, "2");  // made by the document before the reload
  page.run_queued();
  EXPECT_TRUE(page.scripts.empty());
  EXPECT_TRUE(receive(message(1, "later")).empty());
  held[2](true, "3");
  page.run_queued();
  EXPECT_EQ(page.scripts, std::vector<std::string>{reply_script(1, true, "3")});
}

TEST_F(ChannelTest, NothingReachesThePageOnceQuitting) {
  EXPECT_TRUE(receive(message(1, "later")).empty());
  EXPECT_TRUE(receive(message(2, "later")).empty());
  // A reply and an event from another thread are queued, never run there.
  std::thread([&] {
    held[0](true, "1");
    channel.emit("join-link", "null");
  }).join();
  ASSERT_EQ(page.queue.size(), 2u);
  EXPECT_TRUE(page.scripts.empty());

  // After quit, work that was already queued runs but writes nothing, and new replies or events
  // are never queued.
  channel.quit();
  page.run_queued();  // queued before quitting began: dropped as they run
  held[1](true, "2");
  channel.emit("join-link", "null");
  EXPECT_TRUE(page.queue.empty());  // after: never queued
  EXPECT_TRUE(page.scripts.empty());
}

TEST_F(ChannelTest, EventsBecomeEventScripts) {
  channel.emit("join-link", "null");
  page.run_queued();
  EXPECT_EQ(page.scripts, std::vector<std::string>{event_script("join-link", "null")});
}

TEST(Serve, PageFilesWithTheirHeaders) {
  auto ctx = config::build_app_context(embedded_assets());
  ASSERT_TRUE(ctx) << ctx.error();
  const AssetTable& assets = embedded_assets();

  // The page document gets two headers, Content-Type and a policy built from the configured policy
  // and the document's hashes, and its body is the decompressed stored document.
  auto doc = serve_page_file(&assets, ctx->csp, "corvale://app/servers/1", "/servers/1");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->media_type, "text/html; charset=utf-8");
  ASSERT_EQ(doc->headers.size(), 2u);
  EXPECT_EQ(doc->headers[0], std::make_pair(std::string("Content-Type"), doc->media_type));
  EXPECT_EQ(doc->headers[1].first, "Content-Security-Policy");
  EXPECT_EQ(doc->headers[1].second, policy_text(ctx->csp, assets.hashes_for(document_key)));
  EXPECT_EQ(doc->body, *decompress(*assets.find(document_key)));
  // The bare origin with an empty path serves the same document as the explicit page path.
  EXPECT_EQ(serve_page_file(&assets, ctx->csp, "corvale://app", "")->body, doc->body);

  for (const Asset& a : assets.assets) {
    if (a.media_type.starts_with("text/html")) continue;
    auto file = serve_page_file(&assets, ctx->csp, "corvale://app" + std::string(a.key), a.key);
    ASSERT_TRUE(file) << a.key;
    // Only HTML gets the policy header, so every other asset carries Content-Type alone.
    EXPECT_EQ(file->headers.size(), 1u) << a.key;  // no policy outside HTML
    EXPECT_EQ(file->media_type, a.media_type);
  }

  // A foreign host, a foreign scheme or an empty address is reported as not found rather than as a
  // failure.
  for (const char* uri : {"corvale://evil/index.html", "https://app/index.html", ""}) {
    auto refused = serve_page_file(&assets, ctx->csp, uri, "/index.html");
    ASSERT_FALSE(refused) << uri;
    EXPECT_TRUE(refused.error().not_found) << uri;
  }
  EXPECT_TRUE(serve_page_file(nullptr, ctx->csp, "corvale://app/", "/").error().not_found);

  static const unsigned char junk[] = {1, 2, 3};
  const Asset broken[] = {{document_key, "text/html; charset=utf-8", junk, 10}};
  // This table holds a document whose stored bytes do not decompress; serving it must fail with a
  // message that is not not_found.
  AssetTable corrupt{broken, {}, {}};
  auto failed = serve_page_file(&corrupt, ctx->csp, "corvale://app/", "/");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().not_found);
  EXPECT_EQ(failed.error().message, "page file /index.html is not stored correctly");
}

TEST(Navigation, OnlyTheApplicationsPageAndAllowedSchemesOutside) {
  using K = NavigationKind;
  using D = NavigationDecision;
  struct Case {
    K kind;
    const char* uri;
    D want;
  } cases[] = {
      {K::navigation, "corvale://app/index.html", D::allow},
      {K::navigation, "corvale://app", D::allow},
      {K::navigation, "https://example.org/", D::refuse},
      {K::navigation, "corvale://app.evil/", D::refuse},
      {K::navigation, "file:///etc/passwd", D::refuse},
      {K::new_window, "https://example.org/", D::open_outside},
      {K::new_window, "MAILTO:a@b.c", D::open_outside},
      {K::new_window, "corvale://app/index.html", D::refuse},
      {K::new_window, "steam://run/221100", D::refuse},
      {K::new_window, "javascript:alert(1)", D::refuse},
      {K::new_window, "", D::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.kind, c.uri, kCapability.opener_schemes), c.want) << c.uri;
  }
}

}  // namespace
}  // namespace corvale::shell
