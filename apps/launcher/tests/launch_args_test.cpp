// The game's argument list, the Steam run link, the displayed command line and the launch
// settings, from tables; and the refusals that keep outside values from adding or splitting
// a game argument.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_app.hpp"
#include "launch.hpp"
#include "settings.hpp"

namespace corvale {
namespace {

namespace json = zora_veve::json;
using Args = std::vector<std::string>;

// A minimal request: address and game port only, with every optional part left unset.
LaunchRequest req(std::string ip, uint16_t port) {
  LaunchRequest r;
  r.ip = std::move(ip);
  r.game_port = port;
  return r;
}

struct ArgsCase {
  const char* name;
  LaunchRequest request;
  Args want;
};

TEST(LaunchArgs, BuildGameArgs) {
  // Starts from the same address and port and lets a row change only the fields it tests.
  auto with = [](auto edit) {
    LaunchRequest r = req("203.0.113.5", 2302);
    edit(r);
    return r;
  };
  // The rows pin the order connect, port, password, name, mod, extras. An empty password or
  // nickname drops out, but a password keeps its blanks. Mod entries are trimmed, including the
  // non-ASCII blanks used here, and blank ones vanish. Each entry gets '@' unless it already
  // starts with one or holds a path separator, and entries are joined with ';'. An empty ip still
  // yields -connect=.
  const ArgsCase cases[] = {
      {"address only", req("203.0.113.5", 2302), {"-connect=203.0.113.5", "-port=2302"}},
      {"empty password and nickname add nothing",
       with([](auto& r) { r.password = ""; r.nickname = ""; }),
       {"-connect=203.0.113.5", "-port=2302"}},
      {"password passed with its blanks", with([](auto& r) { r.password = " a b "; }),
       {"-connect=203.0.113.5", "-port=2302", "-password= a b "}},
      {"blank mod entries add no mod argument",
       with([](auto& r) { r.mods = {"", "   ", "\xC2\xA0"}; }),
       {"-connect=203.0.113.5", "-port=2302"}},
      {"mod entries trimmed and prefixed",
       with([](auto& r) { r.mods = {" CF ", "@Trader", "Mods/Expansion", "\xE3\x80\x80" "DT\t"}; }),
       {"-connect=203.0.113.5", "-port=2302", "-mod=@CF;@Trader;Mods/Expansion;@DT"}},
      {"link entries pass unchanged", with([](auto& r) { r.mods = {"!corvale\\@CF"}; }),
       {"-connect=203.0.113.5", "-port=2302", "-mod=!corvale\\@CF"}},
      {"empty extra arguments skipped, the rest after the mods",
       with([](auto& r) { r.mods = {"CF"}; r.extra_args = {"", "-window"}; }),
       {"-connect=203.0.113.5", "-port=2302", "-mod=@CF", "-window"}},
      {"every part in order",
       with([](auto& r) {
         r.password = "pw";
         r.nickname = "Bob";
         r.mods = {"A", "B"};
         r.extra_args = {"-x", "-y=1"};
       }),
       {"-connect=203.0.113.5", "-port=2302", "-password=pw", "-name=Bob", "-mod=@A;@B", "-x",
        "-y=1"}},
      {"port bounds", req("", 65535), {"-connect=", "-port=65535"}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_game_args(c.request), c.want) << c.name;
}

TEST(LaunchArgs, SteamRunUrl) {
  LaunchRequest example = req("203.0.113.5", 2302);
  example.mods = {"!corvale\\@CF"};
  EXPECT_EQ(steam_run_url(example),
            "steam://run/221100//-connect=203.0.113.5%20-port=2302%20-mod=%21corvale%5C%40CF");

  struct Case {
    std::string extra;
    std::string encoded;
  };
  // Only letters, digits and = ~ - . _ pass. Every other byte is percent-encoded: a two-byte
  // character becomes two escapes, '+' becomes %2B rather than a blank, and '%' itself becomes
  // %25.
  const Case cases[] = {
      {"a b", "a%20b"}, {"\\", "%5C"},   {"@", "%40"},      {"!", "%21"},
      {";", "%3B"},     {"+", "%2B"},    {"%", "%25"},      {"\xC3\xA9", "%C3%A9"},
      {"=~-._", "=~-._"}, {"Az09", "Az09"}, {"\"&?#/", "%22%26%3F%23%2F"},
  };
  for (const auto& c : cases) {
    LaunchRequest r = req("1.2.3.4", 1);
    r.extra_args = {c.extra};
    EXPECT_EQ(steam_run_url(r), "steam://run/221100//-connect=1.2.3.4%20-port=1%20" + c.encoded)
        << c.extra;
  }
}

TEST(LaunchArgs, DisplayCommandLine) {
  struct Case {
    Args args;
    std::string want;
  };
  // The program path is always quoted, but an argument is quoted only when it holds a blank, so
  // tab and quote pass bare. A byte that is not valid UTF-8 is replaced by the bytes shown in the
  // last row.
  const Case cases[] = {
      {{}, "\"/g/DayZ_x64.exe\""},
      {{"-name=Big Bob", "-name=Bob"}, "\"/g/DayZ_x64.exe\" \"-name=Big Bob\" -name=Bob"},
      {{"a\tb", "q\"x"}, "\"/g/DayZ_x64.exe\" a\tb q\"x"},
      {{"\xff"}, "\"/g/DayZ_x64.exe\" \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_command_line("/g/DayZ_x64.exe", c.args), c.want);
}

// masked touches only the password: unset stays unset, empty stays empty, and anything else
// becomes <redacted>. Extra arguments are copied even when they contain the password.
TEST(LaunchArgs, MaskedReplacesOnlyAPassword) {
  LaunchRequest r = req("1.2.3.4", 1);
  EXPECT_EQ(masked(r).password, std::nullopt);
  r.password = "";
  EXPECT_EQ(masked(r).password, "");
  r.password = "hunter2";
  r.extra_args = {"-x=hunter2"};
  EXPECT_EQ(masked(r).password, "<redacted>");
  EXPECT_EQ(masked(r).extra_args, r.extra_args);
}

struct SettingsCase {
  const char* name;
  LaunchSettings settings;
  Args want;
  std::vector<std::string> warned;  // the logged tokens
};

TEST(LaunchSettingsArgs, Table) {
  auto with = [](auto edit) {
    LaunchSettings s;
    edit(s);
    return s;
  };
  // Settings arguments come in the order name, window, nosplash, noPause, filePatching, dologs,
  // limitFPS, then custom tokens. A limit of 0 adds nothing, and the largest u32 passes. Custom
  // text splits on any white space, non-ASCII included. A token whose key (the text before '=',
  // compared ignoring case and one or two leading dashes) is connect, port, mod, name or password
  // is dropped and warned about. Whole keys only, so -connection and -modsOff stay, and so do --
  // and -=y.
  const SettingsCase cases[] = {
      {"defaults", {}, {}, {}},
      {"fps limit 0 adds nothing", with([](auto& s) { s.limit_fps = 0; }), {}, {}},
      {"fps limit", with([](auto& s) { s.limit_fps = 4294967295u; }), {"-limitFPS=4294967295"}, {}},
      {"blank nickname", with([](auto& s) { s.nickname = " \t\xE3\x80\x80"; }), {}, {}},
      {"nickname trimmed", with([](auto& s) { s.nickname = "  Big Bob \n"; }), {"-name=Big Bob"}, {}},
      {"flags in order",
       with([](auto& s) {
         s.do_logs = s.file_patching = s.no_pause = s.no_splash = s.windowed = true;
         s.nickname = "N";
         s.limit_fps = 60;
         s.custom_args = "-x";
       }),
       {"-name=N", "-window", "-nosplash", "-noPause", "-filePatching", "-dologs", "-limitFPS=60",
        "-x"},
       {}},
      {"reserved tokens dropped with a warning",
       with([](auto& s) { s.custom_args = "  -exThreads=7\t-NAME=Bob  -cpuCount=4 "; }),
       {"-exThreads=7", "-cpuCount=4"},
       {"-NAME=Bob"}},
      {"keys compared whole",
       with([](auto& s) {
         s.custom_args = "-connect -connection=1 --Port=2303 -MOD -modsOff =x -- -=y";
       }),
       {"-connection=1", "-modsOff", "=x", "--", "-=y"},
       {"-connect", "--Port=2303", "-MOD"}},
      {"unicode white space separates",
       with([](auto& s) { s.custom_args = "-a\xC2\xA0-b\xE3\x80\x80-c\xE2\x80\xA8-d"; }),
       {"-a", "-b", "-c", "-d"},
       {}},
      {"a password token's value is never logged",
       with([](auto& s) { s.custom_args = "-PASSWORD=a=b -password --password=x"; }),
       {},
       {"-PASSWORD=<redacted>", "-password", "--password=<redacted>"}},
  };
  // Each row gets its own capture, so warned holds only that row's lines.
  for (const auto& c : cases) {
    testing::LogCapture log;
    EXPECT_EQ(settings_args(c.settings), c.want) << c.name;
    std::vector<std::string> warned;
    for (const auto& line : log.lines()) {
      EXPECT_NE(line.find("WARN"), std::string::npos) << line;
      EXPECT_NE(line.find("corvale::settings"), std::string::npos) << line;
      EXPECT_NE(line.find("ignoring custom argument reserved by the launcher"), std::string::npos);
      // A warning ends with token=<value>, maybe quoted; the first and last characters are
      // stripped when quoted, so token="-NAME=Bob" gives -NAME=Bob.
      auto at = line.find("token=");
      ASSERT_NE(at, std::string::npos) << line;
      std::string value = line.substr(at + 6);
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      warned.push_back(value);
    }
    EXPECT_EQ(warned, c.warned) << c.name;
    // No line may hold a password value such as a=b or x. Kept tokens are not logged either, so
    // the kept =x token must not appear.
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.find("a=b"), std::string::npos) << line;
      EXPECT_EQ(line.find("=x"), std::string::npos) << line;
    }
  }
}

struct JsonCase {
  const char* json;
  std::string error;  // empty: accepted
};

TEST(LaunchRequestJson, Reading) {
  // The object form ignores unknown fields and takes null for password and nickname, but not for
  // mods or extra_args. game_port must be an integer within u16, and duplicate fields fail. The
  // array form is positional: ip, port, password, nickname, mods, extra_args. Arrays of 4 and 6
  // elements pass, while 3 and 7 fail with a message naming 6.
  const JsonCase cases[] = {
      {R"({"ip":"1.2.3.4","game_port":2302})", ""},
      {R"({"ip":"1.2.3.4","game_port":2302,"unknown":[1,{}]})", ""},
      {R"({"ip":"1.2.3.4","game_port":2302,"password":null,"nickname":null})", ""},
      {R"({"ip":"1.2.3.4","game_port":65536})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"ip":"1.2.3.4","game_port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"ip":"1.2.3.4","game_port":"2302"})", "invalid type"},
      {R"({"ip":"1.2.3.4","game_port":2302.0})", "invalid type"},
      {R"({"ip":"1.2.3.4"})", "missing field `game_port`"},
      {R"({"game_port":1})", "missing field `ip`"},
      {R"({"ip":"a","ip":"b","game_port":1})", "duplicate field `ip`"},
      {R"({"ip":"a","game_port":1,"mods":null})", "invalid type: null"},
      {R"({"ip":"a","game_port":1,"extra_args":null})", "invalid type: null"},
      {R"({"ip":"a","game_port":1,"mods":[1]})", "invalid type"},
      {R"(["a",1,null,null])", ""},
      {R"(["a",1,"pw","nick",["CF"],["-x"]])", ""},
      {R"(["a",1,null])", "invalid length 3, expected struct LaunchRequest with 6 elements"},
      {R"(["a",1,null,null,[],[],7])",
       "invalid length 7, expected struct LaunchRequest with 6 elements"},
      {R"("x")", "expected struct LaunchRequest"},
      {"null", "expected struct LaunchRequest"},
  };
  for (const auto& c : cases) {
    auto r = json::from_json<LaunchRequest>(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.json << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos)
          << c.json << ": " << r.error().message;
    }
  }
  // Confirms the array positions by the arguments they produce.
  auto full = json::from_json<LaunchRequest>(R"(["a",7,"pw","nick",["CF"],["-x"]])");
  ASSERT_TRUE(full);
  EXPECT_EQ(build_game_args(*full), (Args{"-connect=a", "-port=7", "-password=pw", "-name=nick",
                                          "-mod=@CF", "-x"}));
}

TEST(LaunchSettingsJson, Reading) {
  // An empty object gives every default, arrays of 2 and 8 elements pass, and 9 fails. Only
  // limit_fps accepts null, and its value must fit a u32.
  const JsonCase cases[] = {
      {R"({})", ""},
      {R"(["n",true])", ""},
      {R"(["n",true,false,false,false,false,null,""])", ""},
      {R"(["n",true,false,false,false,false,null,"",1])",
       "invalid length 9, expected struct LaunchSettings with 8 elements"},
      {R"({"windowed":null})", "invalid type: null"},
      {R"({"nickname":null})", "invalid type: null"},
      {R"({"custom_args":null})", "invalid type: null"},
      {R"({"limit_fps":null})", ""},
      {R"({"limit_fps":-1})", "expected u32"},
      {R"({"limit_fps":4294967296})", "expected u32"},
      {R"({"windowed":1})", "invalid type"},
      {R"({"windowed":true,"windowed":false})", "duplicate field `windowed`"},
      {R"({"other":1})", ""},
      {R"("x")", "expected struct LaunchSettings"},
  };
  for (const auto& c : cases) {
    auto r = json::from_json<LaunchSettings>(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.json << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos)
          << c.json << ": " << r.error().message;
    }
  }
  // Positions here are nickname, windowed, a flag left false, then no_pause, giving -name, -window
  // and -noPause.
  auto s = json::from_json<LaunchSettings>(R"(["Bob",true,false,true])");
  ASSERT_TRUE(s);
  EXPECT_EQ(settings_args(*s), (Args{"-name=Bob", "-window", "-noPause"}));
}

// Hostile values: whatever a value holds, it cannot become an argument of its own.
TEST(LaunchArgs, RefusalsKeepValuesInsideTheirArgument) {
  struct Case {
    const char* name;
    LaunchRequest request;
    const char* steam;    // a word of the Steam road's refusal, or null when it passes
    const char* process;  // the same for a started program
  };
  auto with = [](auto edit) {
    LaunchRequest r = req("203.0.113.5", 2302);
    edit(r);
    return r;
  };
  // The Steam road refuses blanks, quotes, line breaks and control characters in nickname,
  // password, address, mod entries and extras, since its arguments split on blanks. A started
  // program gets each argument whole, so only NUL and a ';' in a mod entry, which would add a mod,
  // are refused there.
  const Case cases[] = {
      {"plain values", with([](auto& r) {
         r.password = "pw-1";
         r.nickname = "B\xC3\xB3" "b";
         r.mods = {"!corvale\\@CF"};
         r.extra_args = {"-cpuCount=4"};
       }),
       nullptr, nullptr},
      {"nickname with a blank", with([](auto& r) { r.nickname = "Big Bob"; }), "nickname", nullptr},
      {"nickname smuggling an address",
       with([](auto& r) { r.nickname = "x -connect=198.51.100.7"; }), "nickname", nullptr},
      {"nickname with a quote", with([](auto& r) { r.nickname = "a\"b"; }), "nickname", nullptr},
      {"password with blanks around", with([](auto& r) { r.password = " pw "; }), "password",
       nullptr},
      {"password with an ideographic space", with([](auto& r) { r.password = "p\xE3\x80\x80w"; }),
       "password", nullptr},
      {"password with a line break", with([](auto& r) { r.password = "p\nw"; }), "password",
       nullptr},
      {"password with NUL", with([](auto& r) { r.password = std::string("p\0w", 3); }), "NUL",
       "NUL"},
      {"address with arguments", with([](auto& r) { r.ip = "1.2.3.4 -password=x"; }), "address",
       nullptr},
      {"mod entry adding a mod", with([](auto& r) { r.mods = {"CF;Other"}; }), "mod entry",
       "mod entry"},
      {"mod entry adding an argument", with([](auto& r) { r.mods = {"CF -connect=198.51.100.7"}; }),
       "mod entry", nullptr},
      {"settings nickname among the extras", with([](auto& r) { r.extra_args = {"-name=Big Bob"}; }),
       "nickname", nullptr},
      {"custom argument with a quote", with([](auto& r) { r.extra_args = {"-x=\"a"}; }),
       "custom launch arguments", nullptr},
      {"custom argument with a control character", with([](auto& r) { r.extra_args = {"-x=\x1b"}; }),
       "custom launch arguments", nullptr},
  };
  for (const auto& c : cases) {
    // The two roads are checked separately, so a row can pass one and fail the other.
    auto steam = steam_road_refusal(c.request);
    auto process = process_road_refusal(c.request);
    if (c.steam) {
      ASSERT_TRUE(steam) << c.name;
      EXPECT_NE(steam->find(c.steam), std::string::npos) << c.name << ": " << *steam;
    } else {
      EXPECT_FALSE(steam) << c.name << ": " << *steam;
    }
    if (c.process) {
      ASSERT_TRUE(process) << c.name;
      EXPECT_NE(process->find(c.process), std::string::npos) << c.name << ": " << *process;
    } else {
      EXPECT_FALSE(process) << c.name << ": " << *process;
    }
    // A refusal never quotes a password.
    if (steam && c.request.password && !c.request.password->empty()) {
      EXPECT_EQ(steam->find(*c.request.password), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace corvale
