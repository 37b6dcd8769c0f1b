/*
 * Checks that the text helpers trim, test and split on Unicode White_Space, lower-case full
 * Unicode letters even when the result grows, and detect or replace invalid UTF-8.
 */
#include "dayz-core/support/text.hpp"

#include <gtest/gtest.h>

namespace text = zora_veve::text;

TEST(Text, UnicodeWhiteSpaceAndCase) {
  EXPECT_EQ(text::trim("\u00a0\u3000 a b\t\n\u2028"), "a b");
  EXPECT_TRUE(text::is_blank(" \u2003\n"));
  EXPECT_FALSE(text::is_blank("\u200b"));  // zero-width space is not White_Space
  EXPECT_EQ(text::split_whitespace(" -a\u00a0-b  c "),
            (std::vector<std::string_view>{"-a", "-b", "c"}));
  EXPECT_EQ(text::to_lower("ÄÖÜ ẞ İ"), "äöü ß i̇");
  EXPECT_TRUE(text::is_valid_utf8("ok ✓"));
  EXPECT_FALSE(text::is_valid_utf8("\xc3"));
  EXPECT_EQ(text::to_valid_utf8("a\xff" "b"), "a\uFFFD" "b");
}
