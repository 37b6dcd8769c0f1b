/*
 * Tests the join-link path: the forms parse_join_link accepts and refuses, and delivery of the
 * first valid link into the app's Pending record, with an event, a focus request and one log line.
 * It also covers the open-url payload handler, setup and the second-instance hand-over, and
 * DeepLinks' own handling of start arguments and command-line checks. Delivered addresses are read
 * back with take_join_link, which also empties Pending. FakeApp records the events and focused
 * windows that delivery produces, and LogCapture the log lines.
 */
#include "join_link.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"

namespace corvale {
namespace {

using testing::FakeApp;
using testing::LogCapture;

TEST(ParseJoinLink, AcceptedForms) {
  struct Case {
    const char* link;
    const char* addr;
  } cases[] = {
      {"duvezuzedev://join/8.8.8.8:2302", "8.8.8.8:2302"},
      {"DUVEZUZEDEV://JOIN/8.8.8.8:2302", "8.8.8.8:2302"},
      {"DuveZuzeDev://Join/8.8.8.8:2302", "8.8.8.8:2302"},
      {"  \t duvezuzedev://join/8.8.8.8:2302 \n", "8.8.8.8:2302"},
      {"\u3000duvezuzedev://join/8.8.8.8:2302\u00a0", "8.8.8.8:2302"},
      {"duvezuzedev://join/8.8.8.8:2302/", "8.8.8.8:2302"},
      {"duvezuzedev://join/8.8.8.8:2302///", "8.8.8.8:2302"},
      {"duvezuzedev://join/8.8.8.8:02302", "8.8.8.8:2302"},
      {"duvezuzedev://join/1.2.3.4:65535", "1.2.3.4:65535"},
      {"duvezuzedev://join/100.63.255.255:1", "100.63.255.255:1"},
      {"duvezuzedev://join/100.128.0.1:1", "100.128.0.1:1"},
      {"duvezuzedev://join/172.15.0.1:1", "172.15.0.1:1"},
      {"duvezuzedev://join/172.32.0.1:1", "172.32.0.1:1"},
      {"duvezuzedev://join/192.0.0.1:1", "192.0.0.1:1"},
      {"duvezuzedev://join/198.18.0.1:1", "198.18.0.1:1"},
      {"duvezuzedev://join/223.255.255.255:1", "223.255.255.255:1"},
      {"duvezuzedev://join/169.253.255.255:1", "169.253.255.255:1"},
      {"duvezuzedev://join/11.0.0.1:1", "11.0.0.1:1"},
  };
  for (const auto& c : cases) {
    auto addr = parse_join_link(c.link);
    ASSERT_TRUE(addr) << c.link;
    EXPECT_EQ(addr->to_string(), c.addr) << c.link;
  }
}

// Refused forms include port 0, a missing port and a port above 65535, and anything after the port
// such as a path, query or fragment. Also refused are IPv6, host names, percent encoding, other
// schemes or actions, leading zeros in an octet, and addresses inside the listed ranges.
TEST(ParseJoinLink, RefusedForms) {
  const char* cases[] = {
      "",
      "duvezuzedev://join/8.8.8.8:0",
      "duvezuzedev://join/8.8.8.8",
      "duvezuzedev://join/8.8.8.8:",
      "duvezuzedev://join/8.8.8.8:65536",
      "duvezuzedev://join/8.8.8.8:2302/x",
      "duvezuzedev://join/8.8.8.8:2302?a=1",
      "duvezuzedev://join/8.8.8.8:2302#f",
      "duvezuzedev://join/[2001:4860::8888]:2302",
      "duvezuzedev://join8.8.8.8:2302",
      "duvezuzedev:/join/8.8.8.8:2302",
      "duvezuzedev://connect/8.8.8.8:2302",
      "corvaledayz://join/8.8.8.8:2302",
      "https://join/8.8.8.8:2302",
      "duvezuzedev://join/08.8.8.8:2302",
      "duvezuzedev://join/8.8.8.256:2302",
      "duvezuzedev://join/8.8.8:2302",
      "duvezuzedev://join/8.8.8.8.8:2302",
      "duvezuzedev://join/8.8.8.8:+2302",
      "duvezuzedev://join/8.8.8.8:23 02",
      "duvezuzedev://join/8%2E8.8.8:2302",
      "duvezuzedev://join/dns.google:2302",
      "duvezuzedev://join//8.8.8.8:2302",
      // Refused address ranges, at their edges.
      "duvezuzedev://join/0.1.2.3:2302",
      "duvezuzedev://join/10.0.0.1:2302",
      "duvezuzedev://join/100.64.0.1:2302",
      "duvezuzedev://join/100.127.255.255:2302",
      "duvezuzedev://join/127.0.0.1:2302",
      "duvezuzedev://join/169.254.1.1:2302",
      "duvezuzedev://join/172.16.0.1:2302",
      "duvezuzedev://join/172.31.255.255:2302",
      "duvezuzedev://join/192.0.2.1:2302",
      "duvezuzedev://join/192.168.1.1:2302",
      "duvezuzedev://join/198.51.100.7:2302",
      "duvezuzedev://join/203.0.113.9:2302",
      "duvezuzedev://join/224.0.0.1:2302",
      "duvezuzedev://join/239.255.255.255:2302",
      "duvezuzedev://join/240.0.0.1:2302",
      "duvezuzedev://join/255.255.255.255:2302",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_join_link(c)) << c;
}

TEST(JoinLinks, FirstValidLinkIsDeliveredAndLogged) {
  FakeApp app;
  LogCapture log;
  deliver_first_join_link(app, {"duvezuzedev://join/10.0.0.1:2302", "nonsense",
                                "duvezuzedev://join/8.8.8.8:2302", "duvezuzedev://join/1.1.1.1:1"});
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("INFO corvale::join_link: opened from a join link addr=8.8.8.8:2302"),
            std::string::npos)
      << lines[0];
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0], (std::pair<std::string, std::string>{"join-link", "null"}));
  EXPECT_EQ(app.focused, std::vector<std::string>{"main"});
  EXPECT_EQ(take_join_link(app.pending()), "8.8.8.8:2302");
}

// With no valid link there is no log line, no event and no focus request, and Pending stays empty.
TEST(JoinLinks, InvalidLinksAreDroppedSilently) {
  FakeApp app;
  LogCapture log;
  deliver_first_join_link(app, {"duvezuzedev://join/127.0.0.1:2302", "x"});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(app.events.empty());
  EXPECT_TRUE(app.focused.empty());
  EXPECT_EQ(take_join_link(app.pending()), std::nullopt);
}

// Pending holds one address: a second delivery overwrites the first, and a take leaves it empty.
TEST(JoinLinks, NewerLinkReplacesOlderAndTakeEmpties) {
  FakeApp app;
  deliver_first_join_link(app, {"duvezuzedev://join/8.8.8.8:2302"});
  deliver_first_join_link(app, {"duvezuzedev://join/9.9.9.9:2303"});
  EXPECT_EQ(take_join_link(app.pending()), "9.9.9.9:2303");
  EXPECT_EQ(take_join_link(app.pending()), std::nullopt);
}

// deliver_join_link takes an address that parse_join_link would refuse as a link. When it is read
// back, IPv6 is bracketed with its port.
TEST(JoinLinks, PendingWritesIpv6InBrackets) {
  FakeApp app;
  auto addr = zora_veve::net::parse_socket_addr("[2001:db8::1]:2302");
  ASSERT_TRUE(addr);
  deliver_join_link(app, *addr);  // as an alert click may
  EXPECT_EQ(take_join_link(app.pending()), "[2001:db8::1]:2302");
}

// The payload must be a JSON array of strings. A refused link is skipped and the next valid link
// is taken. A non-URL string or a non-string element drops the whole payload, even after a valid
// link. A bare string, broken JSON or an empty array leaves nothing pending.
TEST(JoinLinks, OpenUrlPayloads) {
  struct Case {
    const char* payload;
    std::optional<std::string> pending;
  } cases[] = {
      {R"(["duvezuzedev://join/127.0.0.1:1","duvezuzedev://join/8.8.8.8:2302"])", "8.8.8.8:2302"},
      {R"(["duvezuzedev://join/8.8.8.8:2302","not a url"])", std::nullopt},
      {R"(["duvezuzedev://join/8.8.8.8:2302",3])", std::nullopt},
      {R"("duvezuzedev://join/8.8.8.8:2302")", std::nullopt},
      {R"([)", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeApp app;
    on_open_url(app, c.payload);
    EXPECT_EQ(take_join_link(app.pending()), c.pending) << c.payload;
  }
}

// setup delivers the link DeepLinks kept from the start arguments, with a single event. A second
// instance passing one link, with its scheme in any case, delivers it as well.
TEST(JoinLinks, SetupDeliversTheStartLinkAndListensForMore) {
  FakeApp app;
  app.deep_links().start({"/usr/bin/corvale", "duvezuzedev://join/8.8.8.8:2302"});
  setup(app);
  EXPECT_EQ(take_join_link(app.pending()), "8.8.8.8:2302");
  EXPECT_EQ(app.events.size(), 1u);

  on_second_instance(app, {"/usr/bin/corvale", "DUVEZUZEDEV://join/9.9.9.9:2302"}, "/tmp");
  EXPECT_EQ(take_join_link(app.pending()), "9.9.9.9:2302");
  EXPECT_EQ(app.focused.size(), 3u);  // start link, hand-over link, hand-over itself
}

// A second start only focuses "main" once and delivers nothing when it has no argument, more than
// one argument, a URL of another scheme, or a refused address.
TEST(JoinLinks, SecondStartWithoutOneLinkOnlyFocuses) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {"/usr/bin/corvale"},
      {"/usr/bin/corvale", "duvezuzedev://join/8.8.8.8:2302", "--extra"},
      {"/usr/bin/corvale", "https://example.org/"},
      {"/usr/bin/corvale", "duvezuzedev://join/10.0.0.1:2302"},
  };
  for (const auto& args : argument_lists) {
    FakeApp app;
    setup(app);
    on_second_instance(app, args, "/");
    EXPECT_EQ(take_join_link(app.pending()), std::nullopt) << args.size();
    EXPECT_EQ(app.focused, std::vector<std::string>{"main"}) << args.size();
  }
}

// start keeps a link only when it is the single argument after the program name and its scheme is
// registered. The stored URL has its scheme lowercased. A bare scheme without "://" is not kept.
TEST(DeepLinks, StartLinkOnlyWhenItIsTheOnlyArgument) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> current;
  } cases[] = {
      {{"corvale", "duvezuzedev://join/8.8.8.8:2302"}, {"duvezuzedev://join/8.8.8.8:2302"}},
      {{"corvale", "DUVEZUZEDEV://join/8.8.8.8:2302"}, {"duvezuzedev://join/8.8.8.8:2302"}},
      {{"corvale", "duvezuzedev://join/8.8.8.8:2302", "x"}, {}},
      {{"corvale"}, {}},
      {{"corvale", "https://example.org/"}, {}},
      {{"corvale", "duvezuzedev"}, {}},
  };
  for (const auto& c : cases) {
    platform::DeepLinks links({"duvezuzedev"});
    links.start(c.args);
    EXPECT_EQ(links.current(), c.current) << c.args.size();
  }
}

// check_command_line calls the listener only when the single argument is a link. The payload is a
// JSON array holding the URL with spaces trimmed and the scheme lowercased, and current() is
// updated to that URL.
TEST(DeepLinks, CommandLineCheckRaisesTheNewUrlEvent) {
  platform::DeepLinks links({"duvezuzedev"});
  std::vector<std::string> payloads;
  links.listen([&](std::string_view p) { payloads.emplace_back(p); });
  links.check_command_line({"corvale", "duvezuzedev://join/8.8.8.8:2302", "x"});
  links.check_command_line({"corvale", "mailto:someone@example.org"});
  EXPECT_TRUE(payloads.empty());
  links.check_command_line({"corvale", " Duvezuzedev://join/8.8.8.8:2302 "});
  EXPECT_EQ(payloads, std::vector<std::string>{R"(["duvezuzedev://join/8.8.8.8:2302"])"});
  EXPECT_EQ(links.current(), std::vector<std::string>{"duvezuzedev://join/8.8.8.8:2302"});
}

}  // namespace
}  // namespace corvale
