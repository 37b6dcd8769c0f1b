/*
 * Tests the logging support through its pure functions and the installed logger. format_line is
 * checked for exact text with and without colour, and for escaping that keeps any call to a single
 * line. The filter is built from an environment value, and its directive parser is checked for
 * strict parsing. Colour is chosen from a value, and ZV_LOG is shown to skip building fields for
 * disabled events. The logger test swaps in a sink and a clock through detail::reset_for_tests, so
 * output lands in a vector at a fixed time.
 */
#include "dayz-core/support/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zlog = zora_veve::log;
using zlog::Level;

namespace {

// Builds a time point that many microseconds after the epoch, so each test pins the timestamp a
// line shows; at(0) renders as the epoch with six zero fractional digits.
std::chrono::system_clock::time_point at(int64_t micros) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

TEST(LogLine, ExactFormat) {
  // 2026-12-16T00:50:05.123456Z
  auto when = at(1797382205123456);
  // Level names fill five columns, so INFO and WARN get an extra leading space; fields follow the
  // message as key=value joined by single spaces, and a bool renders as true.
  EXPECT_EQ(zlog::format_line(when, Level::info, "corvale::commands", "roster refreshed",
                             {zlog::field("servers", 12), zlog::field("farm", true)}, false),
            "2026-12-16T00:50:05.123456Z  INFO corvale::commands: roster refreshed servers=12 "
            "farm=true");
  EXPECT_EQ(zlog::format_line(when, Level::warn, "zora_veve::a2s", "m", {}, false),
            "2026-12-16T00:50:05.123456Z  WARN zora_veve::a2s: m");
  // With colour, the timestamp and the target with its colon are dimmed and the level is red, each
  // followed by a reset; stripping the escape sequences leaves exactly the plain line.
  EXPECT_EQ(zlog::format_line(when, Level::error, "t", "m", {}, true),
            "\x1b[2m2026-12-16T00:50:05.123456Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mt:\x1b[0m m");
}

TEST(LogLine, OutsideTextCannotForgeALine) {
  auto when = at(0);
  struct Case {
    std::string value;
    std::string shown;
  };
  // Each case pairs a field value with how it must be shown: values with a space, quote, equals
  // sign or newline, and the empty value, are quoted, and inside the quotes newline, quote and NUL
  // are escaped, so outside text can never start what looks like a fresh entry.
  for (auto& c : std::vector<Case>{
           {"plain", "k=plain"},
           {"two words", "k=\"two words\""},
           {"a\nINFO fake: x", "k=\"a\\nINFO fake: x\""},
           {"q\"uote", "k=\"q\\\"uote\""},
           {"x=y", "k=\"x=y\""},
           {"", "k=\"\""},
           {std::string("nul\0", 4), "k=\"nul\\u{0}\""},
       }) {
    auto line = zlog::format_line(when, Level::debug, "t", "msg", {zlog::field("k", c.value)}, false);
    // DEBUG fills all five columns, so only one space follows the timestamp here.
    EXPECT_EQ(line, "1970-01-01T00:00:00.000000Z DEBUG t: msg " + c.shown);
    // Whatever the quoting, no raw newline may remain in the line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // The message is escaped too but never quoted: newline and carriage return become backslash
  // sequences.
  auto line = zlog::format_line(when, Level::debug, "t", "two\nlines\r", {}, false);
  EXPECT_EQ(line, "1970-01-01T00:00:00.000000Z DEBUG t: two\\nlines\\r");
}

// One filter case: the environment value, with target and level pairs the filter must pass and
// pairs it must reject.
struct FilterCase {
  std::optional<std::string> env;  // none: unset
  std::vector<std::pair<std::string, Level>> shown;
  std::vector<std::pair<std::string, Level>> hidden;
};

TEST(LogFilter, FromTheEnvironmentValue) {
  // Per these cases, a bad level, an empty target or level, a target with a space or invalid UTF-8
  // all fall back to the whole default, and blank segments and spaces around a directive are
  // skipped.
  std::vector<FilterCase> cases = {
      // unset: own modules at debug, everything else from warn
      {std::nullopt,
       {{"corvale::commands", Level::debug}, {"zora_veve::a2s", Level::debug},
        {"hyper", Level::warn}, {"battleye", Level::warn}},
       {{"corvale::commands", Level::trace}, {"battleye", Level::info}, {"other", Level::info}}},
      // a single level shows every target from it, battleye included
      {"info",
       {{"battleye", Level::info}, {"corvale", Level::info}, {"x", Level::error}},
       {{"corvale", Level::debug}}},
      // one bad directive: the default as a whole, not the valid half
      {"info,corvale=loud",
       {{"corvale::x", Level::debug}, {"other", Level::warn}},
       {{"other", Level::info}, {"battleye", Level::info}}},
      // the empty text shows nothing at all
      {"", {}, {{"corvale", Level::error}, {"x", Level::error}}},
      // more specific targets win; off silences
      {"warn,corvale=trace,corvale::mods=off",
       {{"corvale::commands", Level::trace}, {"x", Level::warn}},
       {{"corvale::mods::links", Level::error}, {"x", Level::info}}},
      // a bare target shows everything of it and nothing else
      {"zora_veve", {{"zora_veve::a2s", Level::trace}}, {{"corvale", Level::error}}},
      {",, debug ,", {{"x", Level::debug}}, {{"x", Level::trace}}},
      {"=info", {{"corvale", Level::debug}}, {{"x", Level::info}}},
      {"corvale=", {{"corvale", Level::debug}}, {{"x", Level::info}}},
      {"a b=info", {{"corvale", Level::debug}}, {{"a b", Level::info}}},
      {"\xff", {{"corvale", Level::debug}}, {{"x", Level::info}}},
  };
  for (auto& c : cases) {
    // nullopt stands for an unset variable; the streamed text names the case and target that
    // failed.
    auto filter = zlog::filter_from_env_value(c.env);
    for (auto& [target, level] : c.shown)
      EXPECT_TRUE(filter.enabled(level, target)) << c.env.value_or("<unset>") << " " << target;
    for (auto& [target, level] : c.hidden)
      EXPECT_FALSE(filter.enabled(level, target)) << c.env.value_or("<unset>") << " " << target;
  }
}

TEST(LogFilter, ParsesStrictly) {
  // The default is exactly these three directives in this order, since the comparison is of whole
  // lists.
  EXPECT_EQ(zlog::parse_directives("corvale=debug,zora_veve=debug,warn"), zlog::default_directives());
  // Level names ignore case and WARNING is taken as warn; the result is an optional list that is
  // empty-handed on any error.
  EXPECT_EQ(zlog::parse_directives("INFO")->front().level, Level::info);
  EXPECT_EQ(zlog::parse_directives("x=WARNING")->front().level, Level::warn);
  EXPECT_FALSE(zlog::parse_directives("x=verbose"));
  EXPECT_FALSE(zlog::parse_directives("x=info=debug"));
  // Empty input parses to an empty list rather than failing, which is why the filter from an empty
  // value shows nothing.
  EXPECT_TRUE(zlog::parse_directives("")->empty());
}

TEST(LogColour, FromNoColor) {
  // Per these cases, colour stays on when the value is unset, empty or invalid UTF-8, and a
  // non-empty valid value such as 1 turns it off.
  EXPECT_TRUE(zlog::colour_from_env_value(std::nullopt));
  EXPECT_TRUE(zlog::colour_from_env_value(""));
  EXPECT_TRUE(zlog::colour_from_env_value("\xff"));
  EXPECT_FALSE(zlog::colour_from_env_value("1"));
}

TEST(Logger, DisabledEventsEvaluateNothing) {
  std::vector<std::string> lines;
  // Installs a filter passing corvale from info, no colour, a sink copying each line into `lines`
  // and a clock fixed at the epoch.
  zlog::detail::reset_for_tests(
      {zlog::Filter(*zlog::parse_directives("corvale=info")), false,
       [&](std::string_view l) { lines.emplace_back(l); }, [] { return at(0); }});
  int evaluated = 0;
  auto costly = [&] {
    ++evaluated;
    return 1;
  };
  // The first two calls are rejected, one by level and one by target, so costly() must run only
  // for the third.
  ZV_LOG(debug, "corvale::x", "hidden", zlog::field("n", costly()));
  ZV_LOG(info, "other", "hidden", zlog::field("n", costly()));
  ZV_LOG(info, "corvale::x", "shown", zlog::field("n", costly()));
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "1970-01-01T00:00:00.000000Z  INFO corvale::x: shown n=1");
}

TEST(LoggerDeathTest, SecondInstallIsFatal) {
  // EXPECT_DEATH runs the block in a child process, so the logger installed here does not leak
  // into other tests; the second install must abort with a message containing this text.
  EXPECT_DEATH(
      {
        zlog::install({});
        zlog::install({});
      },
      "already installed");
}

}  // namespace
