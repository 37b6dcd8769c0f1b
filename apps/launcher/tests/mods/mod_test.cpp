// The Workshop folder scan, the mod names of meta.cpp and mod.cpp, link names and the mod
// plan, against real temporary folders.
#include "mods/mod.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "dayz-core/support/text.hpp"
#include "temp_tree.hpp"

namespace corvale::mods {
namespace {

using testing::TempTree;
using zora_veve::a2s::RulesMod;

// parse_workshop_id accepts only ASCII decimal digits, with leading zeros and at most one leading
// '+', up to UINT64_MAX. One past that value, a minus sign, a lone or doubled '+', blanks on
// either side, trailing letters, empty text and full-width digits all give nullopt.
TEST(WorkshopId, NumberRule) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"123", 123},   {"0123", 123}, {"+123", 123}, {"0", 0},
      {"18446744073709551615", UINT64_MAX},         {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},  {"++1", std::nullopt},  {"-1", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1a", std::nullopt},   {"", std::nullopt},  {"１２", std::nullopt},
  };
  // Quoting the input in the failure message keeps empty or blank-edged cases readable.
  for (auto& c : cases) EXPECT_EQ(parse_workshop_id(c.text), c.want) << '"' << c.text << '"';
}

// Only the lowercase key `name` followed by '=' counts, after any blanks, tabs or Unicode blanks.
// Blanks inside the quotes are trimmed. An empty quoted value lets a later line decide, but a
// first name line that is unquoted or unclosed ends the search with nullopt. A byte-order mark
// stuck to the first line stops that line from matching. Text after the closing quote, invalid
// UTF-8 and UTF-16 content are handled as the table shows.
TEST(ReadModName, Lines) {
  struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> want;
  } cases[] = {
      {"meta.cpp", "protocol = 1;\npublishedid = 1559212036;\nname = \"CF\";\ntimestamp = 5;\n", "CF"},
      {"blanks inside the quotes", "name = \"  Community Framework \";", "Community Framework"},
      {"empty name lets a later line speak", "name = \"\";\nname = \"Second\";", "Second"},
      {"unquoted first name line decides", "name = CF;\nname = \"Later\";", std::nullopt},
      {"no closing quote decides", "name = \"CF;\nname = \"Later\";", std::nullopt},
      {"Name and nameplate are other keys", "Name = \"A\";\nnameplate = \"B\";\nname=\"C\";", "C"},
      {"the four letters alone", "name\nname = \"D\"", "D"},
      {"byte-order mark hides the first line", "\xEF\xBB\xBFname = \"CF\";", std::nullopt},
      {"byte-order mark, later line", "\xEF\xBB\xBFprotocol = 1;\nname = \"CF\";", "CF"},
      {"CRLF", "protocol = 1;\r\nname = \"CF\";\r\n", "CF"},
      {"tabs and Unicode blanks", "\xC2\xA0\tname\t=\t\"X\"\xE3\x80\x80", "X"},
      {"text after the quote ignored", "name = \"A\" // \"B\"", "A"},
      {"UTF-16", std::string("n\0a\0m\0e\0=\0\"\0X\0\"\0", 16), std::nullopt},
      {"invalid UTF-8", "name = \"\xFF\";", std::nullopt},
      {"no name line", "picture = \"x.paa\";", std::nullopt},
  };
  // One temporary tree serves every case; each pass writes mod.cpp at the same path and then reads
  // it.
  TempTree t;
  for (auto& c : cases) {
    auto p = t.file("mod.cpp", c.content);
    EXPECT_EQ(read_mod_name(p), c.want) << c.what;
  }
  // A missing file and a directory named like a mod file both give nullopt rather than an error.
  EXPECT_EQ(read_mod_name(t / "missing.cpp"), std::nullopt);
  EXPECT_EQ(read_mod_name(t.dir("folder.cpp")), std::nullopt);
}

// kModFileCap is inclusive. The name line here is 14 bytes, so padding with kModFileCap - 14
// blanks makes a file of exactly the cap, which still parses. One more byte gives nullopt, even
// though the name sits at the very start.
TEST(ReadModName, SizeCap) {
  TempTree t;
  std::string name = "name = \"Big\";\n";
  auto at_cap = t.file("a.cpp", name + std::string(kModFileCap - name.size(), ' '));
  auto over = t.file("b.cpp", name + std::string(kModFileCap - name.size() + 1, ' '));
  EXPECT_EQ(read_mod_name(at_cap), "Big");
  EXPECT_EQ(read_mod_name(over), std::nullopt);
}

// Only subfolders whose names pass parse_workshop_id are kept. Non-numeric, negative and
// overflowing names, a regular file named like an id and a dangling link are all skipped. A link
// to a real folder counts. Entries come back keyed by id, so they iterate in ascending order: 123,
// 777, UINT64_MAX. Item 123 takes its two names from meta.cpp and mod.cpp; 777 has neither file,
// so both names are nullopt.
TEST(ScanWorkshop, ItemFolderRule) {
  TempTree t;
  auto ws = t.dir("221100");
  t.file("221100/123/meta.cpp", "name = \"CF\";");
  t.file("221100/123/mod.cpp", "name = \"Community Framework\";");
  t.dir("221100/abc");
  t.dir("221100/-1");
  t.dir("221100/18446744073709551616");
  t.dir("221100/18446744073709551615");
  t.file("221100/555", "a file named like an id");
  auto elsewhere = t.dir("elsewhere/item");
  t.link("221100/777", elsewhere);
  t.link("221100/888", t / "gone");

  auto scan = scan_workshop_items(ws);
  ASSERT_TRUE(scan);
  std::vector<std::uint64_t> ids;
  // Each map key must equal the workshop_id stored in its LocalMod.
  for (auto& [id, mod] : *scan) {
    EXPECT_EQ(id, mod.workshop_id);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{123, 777, UINT64_MAX}));
  EXPECT_EQ(scan->at(123),
            (LocalMod{ws / "123", "CF", "Community Framework", 123}));
  EXPECT_EQ(scan->at(777), (LocalMod{ws / "777", std::nullopt, std::nullopt, 777}));

  // installed_ids_job reports ids in directory order, so the list is sorted before being compared
  // with the scan.
  auto listed = installed_ids_job(ws);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, ids);
}

// "42", "042" and "+42" all parse to 42. The scan keeps one entry for that id, while
// installed_ids_job reports the id once per folder.
TEST(ScanWorkshop, SameIdTwice) {
  TempTree t;
  auto ws = t.dir("ws");
  t.dir("ws/42");
  t.dir("ws/042");
  t.dir("ws/+42");
  auto scan = scan_workshop_items(ws);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->size(), 1u);
  // The folder kept is the one listed last.
  std::string last;
  // Directory iteration order is not fixed, so the expected folder is found by listing the
  // directory the same way instead of assuming a name.
  for (auto& e : std::filesystem::directory_iterator(ws)) last = e.path().filename().string();
  EXPECT_EQ(scan->at(42).path, ws / last);
  EXPECT_EQ(installed_ids_job(ws), (std::vector<std::uint64_t>{42, 42, 42}));
}

// A missing workshop folder reads as empty for both functions. A path below a regular file fails
// the scan with not_a_directory, while installed_ids_job turns the same failure into an empty
// list. Scanning the regular file itself also fails.
TEST(ScanWorkshop, FolderThatCannotBeListed) {
  TempTree t;
  EXPECT_TRUE(scan_workshop_items(t / "missing")->empty());
  EXPECT_TRUE(installed_ids_job(t / "missing").empty());
  auto file = t.file("not-a-folder", "x");
  auto scan = scan_workshop_items(file / "sub");
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error(), std::errc::not_a_directory);
  EXPECT_TRUE(installed_ids_job(file / "sub").empty());
  auto as_file = scan_workshop_items(file);
  EXPECT_FALSE(as_file);
}

// The table shows each rule separately. A leading '@', outer blanks and trailing dots are
// stripped. CON, AUX, NUL and COM/LPT followed by 1 to 9 get a trailing '_' in any letter case,
// but COM0 and longer words such as CONSOLE do not. Path and shell punctuation and control
// characters are dropped. Runs of blanks and ';' become one '_'. An invalid byte is replaced
// rather than dropped.
TEST(LinkName, Sanitize) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"@CF", "CF"},
      {"  Trader  ", "Trader"},
      {"Mod. .", "Mod"},
      {"CON", "CON_"}, {"con", "con_"}, {"Aux", "Aux_"}, {"LPT9", "LPT9_"}, {"nul", "nul_"},
      {"CONSOLE", "CONSOLE"}, {"COM0", "COM0"}, {"COM1", "COM1_"},
      {"!\"%&*/:<>?@\\^|", ""},
      {"a\x01" "b\x7f" "c\xc2\x80" "d\xc2\x9f", "abcd"},
      {"Ünïcödé Mod", "Ünïcödé_Mod"},
      // Blanks and ';' would split the game's command line or its -mod= list.
      {"Community Framework", "Community_Framework"},
      {"X;SomeFolder", "X_SomeFolder"},
      {"CF -connect=198.51.100.7 -port=2302", "CF_-connect=198.51.100.7_-port=2302"},
      {"a \t ; b", "a_b"},
      {"; lead and trail ;", "lead_and_trail"},
      {"it's", "its"},
      // Paths never escape the links folder.
      {"../../etc/passwd", "....etcpasswd"},
      {"..", ""},
      {"..\\..\\Windows", "....Windows"},
      {"a\0b", "a"},
      // Format characters (bidirectional overrides, zero-width) make names misleading.
      {"abc\xE2\x80\xAEgpj.exe", "abcgpj.exe"},
      {"zero\xE2\x80\x8Bwidth", "zerowidth"},
      {"bad \xFF byte", "bad_\xEF\xBF\xBD_byte"},
  };
  for (auto& c : cases) EXPECT_EQ(sanitize_link_name(c.in), c.want) << '"' << c.in << '"';
  // In the table, the const char* stops at the embedded zero, so that case is only "a". Here the
  // full three-byte string shows that the zero byte itself is removed, giving "ab".
  EXPECT_EQ(sanitize_link_name(std::string("a\0b", 3)), "ab");
}

// The cut to kLinkNameMaxBytes happens before trailing blanks and dots are stripped. A name cut
// inside its blank run or its dots therefore loses them, rather than ending in '_' or '.'.
TEST(LinkName, LongNamesAreCut) {
  std::string long_name(300, 'x');
  EXPECT_EQ(sanitize_link_name(long_name), std::string(kLinkNameMaxBytes, 'x'));
  // Cut on a character boundary, never inside a multi-byte character.
  std::string wide;
  // 100 two-byte characters make 200 bytes, well over the cap. The result must still be the full
  // cap in size and valid UTF-8.
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";  // é
  auto cut = sanitize_link_name(wide);
  EXPECT_EQ(cut.size(), kLinkNameMaxBytes);
  EXPECT_TRUE(zora_veve::text::is_valid_utf8(cut));
  // A cut that ends in a blank run or full stops leaves neither behind.
  EXPECT_EQ(sanitize_link_name(std::string(95, 'y') + " zz"), std::string(95, 'y'));
  EXPECT_EQ(sanitize_link_name(std::string(94, 'y') + "..zz"), std::string(94, 'y'));
}

// Builds LocalMods keyed by workshop_id; if an id repeats, the later entry wins.
LocalMods local(std::initializer_list<LocalMod> mods) {
  LocalMods out;
  for (auto& m : mods) out[m.workshop_id] = m;
  return out;
}

// Link names of the ready mods, in plan order.
std::vector<std::string> link_names(const ModPlan& plan) {
  std::vector<std::string> out;
  for (auto& r : plan.ready) out.push_back(r.link_name);
  return out;
}

// Server entries with a nonzero id that is found locally become ready, with a sanitized link name:
// "@CF" from meta.cpp becomes "CF". A nonzero id not found locally is missing; it keeps the
// server's raw name, or the id as text when the name is empty. Entries with id 0 are unavailable,
// carry their sanitized name or "(unnamed)", and are flagged true when DayZ holds an "@" folder of
// that name.
TEST(PlanMods, SortsIntoReadyMissingUnavailable) {
  TempTree t;
  auto dayz = t.dir("DayZ");
  t.dir("DayZ/@Trader");
  auto items = local({{"/ws/1", "@CF", "Community Framework", 1}});
  auto plan = plan_mods({{1, "Community Framework", 0},
                         {2, "Missing Mod", 0},
                         {0, "@Trader", 0},
                         {3, "", 0},
                         {4, "   ", 0},
                         {0, "Not Here", 0},
                         {0, "", 0}},
                        items, dayz);
  EXPECT_EQ(plan.ready, (std::vector<ReadyMod>{{"CF", "/ws/1", 1}}));
  EXPECT_EQ(plan.missing,
            (std::vector<MissingMod>{{2, "Missing Mod"}, {3, "3"}, {4, "   "}}));
  EXPECT_EQ(plan.unavailable, (std::vector<UnavailableMod>{
                                  {"Trader", true}, {"Not_Here", false}, {"(unnamed)", false}}));

  // An empty server list gives an empty plan. With no local items, every nonzero id is missing.
  auto empty = plan_mods({}, items, dayz);
  EXPECT_TRUE(empty.ready.empty() && empty.missing.empty() && empty.unavailable.empty());
  auto nothing_local = plan_mods({{1, "CF", 0}, {2, "", 0}}, {}, dayz);
  EXPECT_TRUE(nothing_local.ready.empty());
  EXPECT_EQ(nothing_local.missing.size(), 2u);
}

// The presence check follows a link to a folder, but a regular file named @File does not count.
TEST(PlanMods, PresentLocallyFollowsLinks) {
  TempTree t;
  auto dayz = t.dir("DayZ");
  t.link("DayZ/@Trader", t.dir("mine/Trader"));
  t.file("DayZ/@File", "x");
  auto plan = plan_mods({{0, "Trader", 0}, {0, "File", 0}}, {}, dayz);
  EXPECT_EQ(plan.unavailable,
            (std::vector<UnavailableMod>{{"Trader", true}, {"File", false}}));
}

TEST(PlanMods, NamePreference) {
  struct Case {
    const char* what;
    std::optional<std::string> meta, mod;
    std::string server;
    std::string want;
  } cases[] = {
      {"meta.cpp first", "@CF", "Community Framework", "Server Name", "CF"},
      {"blank meta.cpp: the server's name", "  ", "Community Framework", "Server Name", "Server_Name"},
      {"no meta.cpp: the server's name", std::nullopt, "Community Framework", "Server Name",
       "Server_Name"},
      {"then mod.cpp", std::nullopt, "Community Framework", "  ", "Community_Framework"},
      {"nothing usable: the id", "@@", "", "", "77"},
      {"sanitizes to nothing: the id", std::nullopt, "???", "", "77"},
  };
  for (auto& c : cases) {
    auto plan = plan_mods({{77, c.server, 0}}, local({{"/ws/77", c.meta, c.mod, 77}}), "/nowhere");
    EXPECT_EQ(link_names(plan), (std::vector<std::string>{c.want})) << c.what;
  }
}

// Clashes are found without regard to letter case, including non-ASCII letters. A later id whose
// name is taken gets "_<id>" appended. The same id directly repeated keeps its name, but after
// another id in between it gets the suffix. A suffixed name that equals another base name is
// suffixed again: CF_2 becomes CF_2_5.
TEST(PlanMods, UniqueLinkNames) {
  auto items = local({{"/ws/1", "CF", {}, 1},
                      {"/ws/2", "CF", {}, 2},
                      {"/ws/3", "CF", {}, 3},
                      {"/ws/4", "cf", {}, 4},
                      {"/ws/5", "CF_2", {}, 5},
                      {"/ws/6", "Ç", {}, 6},
                      {"/ws/7", "ç", {}, 7}});
  struct Case {
    const char* what;
    std::vector<std::uint64_t> ids;
    std::vector<std::string> want;
  } cases[] = {
      {"same name, other ids", {1, 2, 3}, {"CF", "CF_2", "CF_3"}},
      {"same id again keeps its name", {1, 1}, {"CF", "CF"}},
      {"an id between renames the repeat", {1, 2, 1}, {"CF", "CF_2", "CF_1"}},
      {"letter case only", {1, 4}, {"CF", "cf_4"}},
      {"suffix equal to another base name", {1, 2, 5}, {"CF", "CF_2", "CF_2_5"}},
      {"non-ASCII letter case", {6, 7}, {"Ç", "ç_7"}},
  };
  for (auto& c : cases) {
    std::vector<RulesMod> mods;
    // Server names are left empty, so each link name comes from the item's meta.cpp name.
    for (auto id : c.ids) mods.push_back({id, "", 0});
    EXPECT_EQ(link_names(plan_mods(mods, items, "/nowhere")), c.want) << c.what;
  }
}

// Each hostile name is fed once through meta.cpp and once through the server and mod.cpp names,
// next to an id-0 entry with the same name. Both the ready link name and the unavailable name must
// come out as one non-empty path component with no separators, quotes, blanks, ';', zero or
// control bytes.
TEST(PlanMods, HostileNamesStayOneSafeComponent) {
  const char* hostile[] = {"../../../../tmp/x", "a/b\\c", "CF;@Other", "x -connect=1.2.3.4",
                           "\x01\x02", "..", "NUL", "a\"b'c", "\xE2\x80\xAE" "evil"};
  for (const char* name : hostile) {
    for (bool from_meta : {false, true}) {
      auto items = local({{"/ws/9", from_meta ? std::optional<std::string>(name) : std::nullopt,
                           from_meta ? std::nullopt : std::optional<std::string>(name), 9}});
      // Without meta.cpp the server's name comes next in preference, so the hostile name is passed
      // there too; if it sanitizes to nothing, mod.cpp offers the same name before the id.
      auto plan = plan_mods({{9, from_meta ? "" : name, 0}, {0, name, 0}}, items, "/nowhere");
      ASSERT_EQ(plan.ready.size(), 1u);
      for (const std::string& out : {plan.ready[0].link_name, plan.unavailable[0].name}) {
        EXPECT_FALSE(out.empty()) << name;
        // The explicit length of 7 keeps the trailing zero byte in the set of searched characters.
        EXPECT_EQ(out.find_first_of(std::string("/\\;\" '\0", 7)), std::string::npos) << out;
        EXPECT_NE(out, "..");
        // filename() returning the whole string shows that "@" plus the name adds no separator or
        // parent step.
        EXPECT_EQ(std::filesystem::path("@" + out).filename(), "@" + out);
        for (unsigned char ch : out) EXPECT_GE(ch, 0x20) << out;
      }
    }
  }
}

}  // namespace
}  // namespace corvale::mods
