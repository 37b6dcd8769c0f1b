/*
 * Tests the .env loader. env::parse turns text into ordered name/value entries, expands $NAME and
 * ${NAME} from earlier entries or from a caller-supplied lookup, and stops at the first bad line.
 * load_dotenv searches upward from a directory for a .env file and places its values in an overlay
 * that env::get consults. A process variable holding valid UTF-8 takes precedence over the file,
 * and file values never reach the real environment. Each test calls clear_overlay before loading
 * and again at its end, so no test's values leak into the next.
 */
#include "dayz-core/support/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace env = zora_veve::env;
namespace fs = std::filesystem;

namespace {

// Shows the quoting rules. Single quotes keep $A and backslash-n as literal text. Double quotes
// process escapes and expand both $A, from the earlier A line, and ${HOME}, through the lookup.
// Unquoted values are trimmed and lose a " # comment", but G keeps its # because no space comes
// before it.
TEST(DotEnv, Parses) {
  auto lookup = [](std::string_view n) -> std::optional<std::string> {
    if (n == "HOME") return "/home/u";
    return std::nullopt;
  };
  auto p = env::parse(
      "# comment\n"
      "A=1\n"
      "export B = two words  # trailing comment\n"
      "C='lit $A \\n'\n"
      "D=\"esc\\n\\\"q\\\" $A ${HOME}\"\n"
      "E=\"multi\nline\"\n"
      "F=\n"
      "G=a#b\n",
      lookup);
  ASSERT_FALSE(p.error) << p.error->message;
  std::vector<env::Entry> want = {{"A", "1"},
                                  {"B", "two words"},
                                  {"C", "lit $A \\n"},
                                  {"D", "esc\n\"q\" 1 /home/u"},
                                  {"E", "multi\nline"},
                                  {"F", ""},
                                  {"G", "a#b"}};
  EXPECT_EQ(p.entries, want);
}

TEST(DotEnv, StopsAtTheFirstBadLine) {
  // A null lookup is accepted. Entries before the bad line are kept, and the reported line is
  // 1-based, so the second line reports 2.
  auto p = env::parse("A=1\nnot a line\nB=2\n", nullptr);
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.error->line, 2u);
  EXPECT_EQ(p.entries, (std::vector<env::Entry>{{"A", "1"}}));
  // An unterminated double quote is an error, even though E shows a closed quote may span a
  // newline.
  EXPECT_TRUE(env::parse("A=\"open\n", nullptr).error);
}

TEST(DotEnv, FoundUpwardAndNeverOverrides) {
  // Putting the process id in the directory name keeps concurrent test processes from sharing
  // files.
  auto root = fs::temp_directory_path() / ("corvale-env-" + std::to_string(::getpid()));
  fs::create_directories(root / "a" / "b");
  {
    std::ofstream(root / ".env") << "CORVALE_TEST_NEW=from-file\nCORVALE_TEST_SET=from-file\n";
  }
  ::setenv("CORVALE_TEST_SET", "from-env", 1);
  env::clear_overlay();
  // Starting two levels below the file shows that the search climbs through parent directories.
  auto outcome = env::load_dotenv(root / "a" / "b");
  ASSERT_TRUE(outcome.path);
  EXPECT_EQ(*outcome.path, root / ".env");
  EXPECT_EQ(env::get("CORVALE_TEST_NEW"), "from-file");
  // The variable already in the process environment wins over the file's value.
  EXPECT_EQ(env::get("CORVALE_TEST_SET"), "from-env");
  EXPECT_EQ(std::getenv("CORVALE_TEST_NEW"), nullptr);  // never put into the environment
  EXPECT_FALSE(env::get("CORVALE_TEST_ABSENT"));
  env::clear_overlay();
  fs::remove_all(root);
}

TEST(DotEnv, ProcessValueThatIsNotUtf8CountsAsUnset) {
  auto root = fs::temp_directory_path() / ("corvale-env-utf8-" + std::to_string(::getpid()));
  fs::create_directories(root);
  {
    std::ofstream(root / ".env") << "CORVALE_TEST_BYTES=from-file\nCORVALE_TEST_REF=$CORVALE_TEST_BYTES\n";
  }
  ::setenv("CORVALE_TEST_BYTES", "caf\xE9", 1);  // Latin-1, not UTF-8
  env::clear_overlay();
  ASSERT_TRUE(env::load_dotenv(root).path);
  // The Latin-1 process value counts as unset, so the file's value shows through.
  EXPECT_EQ(env::get("CORVALE_TEST_BYTES"), "from-file");
  EXPECT_EQ(env::get("CORVALE_TEST_REF"), "from-file");  // substitution sees the same value
  ::setenv("CORVALE_TEST_BYTES", "caf\xC3\xA9", 1);  // valid UTF-8 wins again
  // Changing the process variable after the load takes effect, so get reads the environment when
  // called rather than keeping a snapshot from the load.
  EXPECT_EQ(env::get("CORVALE_TEST_BYTES"), "caf\xC3\xA9");
  ::unsetenv("CORVALE_TEST_BYTES");
  env::clear_overlay();
  fs::remove_all(root);
}

}  // namespace
