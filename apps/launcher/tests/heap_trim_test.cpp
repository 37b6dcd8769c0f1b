// When the web process gives its freed heap back: after a burst of growth, at the readings
// where the memory did not grow, a few times; never for an idle page or small changes.
#include "platform/linux/web_process/heap_trim.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::platform::gtk {
namespace {

constexpr std::size_t MiB = HeapTrim::kMiB;

// Readings in MiB; a trim brings the memory down by `gives_back` MiB.
std::string decisions(std::size_t start, const std::vector<std::size_t>& readings,
                      std::size_t gives_back = 0) {
  HeapTrim trim(start * MiB);
  std::string out;
  for (std::size_t r : readings) {
    const bool now = trim.reading(r * MiB);
    if (now) trim.trimmed((r - gives_back) * MiB);
    out += now ? 'T' : '.';
  }
  return out;
}

TEST(HeapTrim, TrimsAfterABurstOnceTheMemoryStopsGrowing) {
  struct Case {
    const char* what;
    std::size_t start;
    std::vector<std::size_t> readings;
    std::size_t gives_back;
    const char* expected;
  };
  const Case cases[] = {
      {"idle page", 100, {100, 100, 101, 100, 100}, 0, "....."},
      {"small changes", 100, {104, 105, 106, 104, 107}, 0, "....."},
      {"a burst, trimmed while it stops, three times", 100, {180, 250, 250, 249, 250, 250, 250},
       0, "..TTT.."},
      {"still growing: not yet", 100, {150, 200, 230, 231, 231}, 0, "...TT"},
      {"falling counts as not growing", 100, {250, 240, 235, 230, 230}, 0, ".TTT."},
      {"a second burst later", 100, {250, 250, 250, 250, 250, 300, 300}, 0, ".TTT..T"},
      {"growth from the lowest reading", 200, {120, 121, 126, 130, 130}, 0, "....T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decisions(c.start, c.readings, c.gives_back), c.expected) << c.what;
  }
}

TEST(HeapTrim, CountsLaterGrowthFromWhatATrimLeft) {
  // Left at 250 by the trims: 256 is no new burst, 259 is, trimmed once it stops growing.
  EXPECT_EQ(decisions(100, {250, 250, 250, 250, 256, 256, 259, 259}), ".TTT...T");
  // Trims that gave back 20 MiB each: the memory coming back to 230 and 240 is a new burst,
  // trimmed when it stops growing.
  EXPECT_EQ(decisions(100, {250, 250, 230, 230, 240, 240}, 20), ".TT..T");
}

}  // namespace
}  // namespace corvale::platform::gtk
