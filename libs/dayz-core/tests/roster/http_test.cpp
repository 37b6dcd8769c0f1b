// The HTTP client against the loopback server: encoding, headers, statuses, body caps, time
// limits, cancellation and refused addresses.
#include "dayz-core/support/http.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "http_server.hpp"
#include "test_support.hpp"

namespace http = zora_veve::http;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using roster_test::run;

namespace {

// Client with a fixed user agent that tests check. The body cap defaults to 1 MiB and the time
// limit to 5 s.
http::Client quick_client(std::size_t cap = 1u << 20, std::chrono::milliseconds limit = 5000ms) {
  http::Settings s;
  s.user_agent = "tester/1.0";
  s.timeout = limit;
  s.max_body_bytes = cap;
  return http::Client(s);
}

http::Request get(std::string url, std::vector<std::pair<std::string, std::string>> query = {}) {
  http::Request r;
  r.url = std::move(url);
  r.query = std::move(query);
  return r;
}

// The pairs follow the URL's own x=1 and are form-encoded. For example, backslash becomes %5C,
// space becomes +, * is kept, the UTF-8 bytes of ä become %C3%A4, & becomes %26 and = becomes %3D.
// The server decodes them back to the originals.
TEST(HttpClient, SendsUserAgentAndFormEncodedQueryAfterTheUrlsOwn) {
  fakes::HttpServer server;
  server.on("/p", [](const fakes::HttpRequest&) { return fakes::HttpReply::json("{}"); });
  auto client = quick_client();
  auto reply = run(client.send(
      get(server.base_url() + "/p?x=1", {{"filter", "\\appid\\221100 a*b"}, {"k", "ä&="}})));
  ASSERT_TRUE(reply.ok()) << reply.error().describe();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "{}");
  auto seen = server.requests("/p");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].user_agent(), "tester/1.0");
  EXPECT_EQ(seen[0].query, "x=1&filter=%5Cappid%5C221100+a*b&k=%C3%A4%26%3D");
  EXPECT_EQ(seen[0].param("filter"), "\\appid\\221100 a*b");
  EXPECT_EQ(seen[0].param("k"), "ä&=");
}

// Header lookup ignores case and trims the value. An empty header is present as "", while an
// absent header is nullopt.
TEST(HttpClient, HeadersAreFoundWithoutCaseAndTrimmed) {
  fakes::HttpServer server;
  server.on("/h", [](const fakes::HttpRequest&) {
    auto r = fakes::HttpReply::json("[]");
    r.headers.emplace_back("X-Roster-Age", "  15 ");
    r.headers.emplace_back("x-roster-delta", "");
    return r;
  });
  auto reply = run(quick_client().send(get(server.base_url() + "/h")));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->header("x-roster-age"), "15");
  EXPECT_EQ(reply->header("X-ROSTER-AGE"), "15");
  EXPECT_EQ(reply->header("x-roster-delta"), "");
  EXPECT_FALSE(reply->header("x-missing").has_value());
}

// The POST body is sent exactly as given. The server decodes the form, so the second pair's value
// reads 42.
TEST(HttpClient, PostsBodyAndHeaders) {
  fakes::HttpServer server;
  server.on("POST", "/form", [](const fakes::HttpRequest& r) {
    return fakes::HttpReply::json("\"" + r.body + "\"");
  });
  http::Request r = get(server.base_url() + "/form");
  r.method = "POST";
  r.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  r.body = "itemcount=1&publishedfileids%5B0%5D=42";
  auto reply = run(quick_client().send(r));
  ASSERT_TRUE(reply.ok());
  auto seen = server.requests("/form");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].form()[1].second, "42");
}

// Every status, including 4xx and 5xx, comes back as a successful Response. 2xx and 3xx bodies are
// read. 4xx and 5xx bodies are left empty and unread, which is why the 500 reply's 8 MiB filler,
// far above the 1024-byte cap, sets no body_error.
TEST(HttpClient, RepliesOfEveryStatusAreResponsesAndErrorBodiesAreNotRead) {
  struct Case {
    int status;
    std::optional<std::size_t> filler;  // a body far above the cap
    std::string body;
    std::string expected_body;
  };
  fakes::HttpServer server;
  for (const Case& c : std::vector<Case>{{200, std::nullopt, "ok", "ok"},
                                         {204, std::nullopt, "", ""},
                                         {304, std::nullopt, "", ""},
                                         {302, std::nullopt, "moved", "moved"},
                                         {404, std::nullopt, "gone", ""},
                                         {500, 8u << 20, "", ""},
                                         {503, std::nullopt, "busy", ""}}) {
    // Each iteration scripts exactly one reply for /s, built from the current case.
    server.script("/s", {[&] {
                    fakes::HttpReply r = fakes::HttpReply::json(c.body, c.status);
                    r.filler_bytes = c.filler;
                    return r;
                  }()});
    auto reply = run(quick_client(1024).send(get(server.base_url() + "/s")));
    ASSERT_TRUE(reply.ok()) << c.status << ": " << reply.error().describe();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.expected_body) << c.status;
    EXPECT_FALSE(reply->body_error.has_value()) << c.status;
  }
}

// Cap of 4096 bytes. A 5000-byte body with a declared length is refused, and so is a 64 MiB
// streamed filler, while exactly 4096 bytes is accepted, so the limit is inclusive. A refusal
// still yields status 200, with the error in body_error and an empty body.
TEST(HttpClient, BodiesAboveTheCapAreRefusedWhetherAnnouncedOrStreamed) {
  fakes::HttpServer server;
  struct Case {
    std::string name;
    fakes::HttpReply reply;
    bool refused;
  };
  fakes::HttpReply announced = fakes::HttpReply::json(std::string(5000, 'a'));
  fakes::HttpReply streamed = fakes::HttpReply::json("");
  streamed.filler_bytes = 64u << 20;  // would cost 64 MiB if it were kept
  fakes::HttpReply at_cap = fakes::HttpReply::json(std::string(4096, 'b'));
  for (auto& c : std::vector<Case>{{"announced", announced, true},
                                   {"streamed", streamed, true},
                                   {"at the cap", at_cap, false}}) {
    server.script("/big", {c.reply});
    auto reply = run(quick_client(4096).send(get(server.base_url() + "/big")));
    ASSERT_TRUE(reply.ok()) << c.name;
    EXPECT_EQ(reply->status, 200) << c.name;
    if (c.refused) {
      ASSERT_TRUE(reply->body_error.has_value()) << c.name;
      EXPECT_EQ(reply->body_error->describe(),
                "error reading response body: the body exceeds the limit of 4096 bytes");
      EXPECT_TRUE(reply->body.empty());
    } else {
      EXPECT_FALSE(reply->body_error.has_value()) << c.name;
      EXPECT_EQ(reply->body.size(), 4096u);
    }
  }
}

TEST(HttpClient, TimeLimitCoversTheHeadAndTheBody) {
  fakes::HttpServer server;
  // The head of the second reply comes at once and must be in within the limit even on a
  // loaded machine; the delays are far beyond it (the server's teardown ends them).
  fakes::HttpReply slow_head = fakes::HttpReply::json("[]");
  slow_head.delay = 60s;
  fakes::HttpReply slow_body = fakes::HttpReply::json("[1,2,3]");
  slow_body.body_delay = 60s;
  // Scripted replies are used in order: the first send gets slow_head and the second gets
  // slow_body.
  server.script("/slow", {slow_head, slow_body});
  auto client = quick_client(1024, 1500ms);

  // The head never arrives within 1.5 s, so send itself fails with the timeout kind.
  auto head = run(client.send(get(server.base_url() + "/slow")));
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, http::Error::Kind::timeout);
  EXPECT_EQ(head.error().describe(), "error sending request: timed out");

  // The head arrives but the body stalls. The same 1.5 s limit turns this into a successful
  // Response that carries a body_error.
  auto body = run(client.send(get(server.base_url() + "/slow")));
  ASSERT_TRUE(body.ok());
  ASSERT_TRUE(body->body_error.has_value());
  EXPECT_EQ(body->body_error->describe(), "error reading response body: timed out");
}

TEST(HttpClient, TransportFailuresAreErrors) {
  std::string closed_base;
  {
    // The server is destroyed at the end of this block, so its address no longer accepts
    // connections. The later send to it expects "could not connect".
    fakes::HttpServer gone;
    closed_base = gone.base_url();
  }
  fakes::HttpServer server;
  fakes::HttpReply drop;
  // drop closes the connection without replying, which is reported with the transport kind.
  drop.drop = true;
  server.script("/drop", {drop});
  auto client = quick_client();

  auto dropped = run(client.send(get(server.base_url() + "/drop")));
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().kind, http::Error::Kind::transport);
  EXPECT_EQ(dropped.error().describe(),
            "error sending request: the server closed the connection without a reply");

  auto refused = run(client.send(get(closed_base + "/x")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().describe(), "error sending request: could not connect");

  // TLS to a plain HTTP listener never gets a reply.
  auto tls = run(client.send(get("https://127.0.0.1:" + std::to_string(server.port()) + "/x")));
  ASSERT_FALSE(tls.ok());
  EXPECT_EQ(tls.error().kind, http::Error::Kind::connect);
}

// Empty, relative, schemeless, non-HTTP-scheme and hostless addresses all fail with the builder
// kind and the fixed text "builder error".
TEST(HttpClient, AddressesThatAreNotHttpUrlsAreBuilderErrors) {
  auto client = quick_client();
  for (std::string url : {"", "/roster", "roster.example/x", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "http://"}) {
    auto reply = run(client.send(get(url)));
    ASSERT_FALSE(reply.ok()) << url;
    EXPECT_EQ(reply.error().kind, http::Error::Kind::builder) << url;
    EXPECT_EQ(reply.error().describe(), "builder error") << url;
  }
}

// A terminal cancellation is emitted after 100 ms while the server holds the reply for 3 s.
// outcome being set proves the coroutine finished, with the cancelled kind.
TEST(HttpClient, CancellationEndsAPendingRequest) {
  fakes::HttpServer server;
  fakes::HttpReply slow = fakes::HttpReply::json("[]");
  slow.delay = 3000ms;
  server.script("/slow", {slow});
  auto client = quick_client(1024, 10000ms);

  asio::io_context io;
  asio::cancellation_signal signal;
  std::optional<zora_veve::Result<http::Response, http::Error>> outcome;
  auto task = [&]() -> asio::awaitable<void> {
    outcome.emplace(co_await client.send(get(server.base_url() + "/slow")));
  };
  // Binding the signal's slot connects emit() to the spawned send.
  asio::co_spawn(io, task(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
  asio::steady_timer timer(io, 100ms);
  timer.async_wait([&](auto) { signal.emit(asio::cancellation_type::terminal); });
  io.run();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().kind, http::Error::Kind::cancelled);
}

// done is incremented even after a failed send, so the final count shows that every coroutine
// completed.
asio::awaitable<void> expect_body(const http::Client& client, http::Request r, std::string body,
                                  int& done) {
  auto reply = co_await client.send(std::move(r));
  EXPECT_TRUE(reply.ok());
  if (reply.ok()) {
    EXPECT_EQ(reply->body, body);
  }
  ++done;
}

// 40 sends on one client and one io_context. Each reply echoes its own i and is checked against
// it, so crossed replies would fail.
TEST(HttpClient, ManyRequestsAtOnceShareTheWorker) {
  fakes::HttpServer server;
  server.on("/n", [](const fakes::HttpRequest& r) {
    return fakes::HttpReply::json(r.param("i").value_or(""));
  });
  auto client = quick_client();
  asio::io_context io;
  int done = 0;
  for (int i = 0; i < 40; ++i) {
    asio::co_spawn(io, expect_body(client, get(server.base_url() + "/n", {{"i", std::to_string(i)}}),
                                   std::to_string(i), done),
                   asio::detached);
  }
  io.run();
  EXPECT_EQ(done, 40);
}

TEST(HttpClient, StatusErrorTextsAndFormEncoding) {
  // The reason phrase is included for known statuses such as 404 and 500, and left out for 499.
  EXPECT_EQ(http::status_error_text(404), "HTTP status client error (404 Not Found)");
  EXPECT_EQ(http::status_error_text(500), "HTTP status server error (500 Internal Server Error)");
  EXPECT_EQ(http::status_error_text(499), "HTTP status client error (499)");
  // Space becomes +, backslash becomes %5C, and * - . _ are kept, while ~ becomes %7E and +
  // becomes %2B.
  EXPECT_EQ(http::form_encode("a b\\*-._~+"), "a+b%5C*-._%7E%2B");
}

TEST(HttpClient, FormEncodingKeepsOnlyAsciiLettersAndDigits) {
  // Bytes above 0x7F are escaped whatever the locale calls them (0xAA, 0xB5 and 0xDF are
  // letters in Latin-1 locales).
  const std::pair<const char*, const char*> cases[] = {
      {"AZaz09", "AZaz09"},       {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"\xAA\xB5\xDF", "%AA%B5%DF"}, {"\x7F\x80\xFF", "%7F%80%FF"},
      {"@[`{", "%40%5B%60%7B"},   {"/:", "%2F%3A"},
  };
  // The last cases sit just outside each ASCII range: / and : border the digits, @ and [ border
  // A–Z, and ` and { border a–z. All of them are escaped.
  for (auto& [text, want] : cases) EXPECT_EQ(http::form_encode(text), want) << text;
}

}  // namespace
