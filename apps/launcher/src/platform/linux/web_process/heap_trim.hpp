#pragma once
// When the web process hands its freed heap memory back to the system. The C library keeps
// what the page's work frees (a large reply read, the list built from it) in its arenas, some
// 10-20 MB after a roster of 30,000 servers, and gives it back only when asked. It is asked
// after a burst of work, once the process's resident memory has grown by `growth` since it
// was last trimmed (or since it was lowest): at each of the next `trims` readings where it
// did not grow, since the work's last frees trail it by seconds. An idle page is not trimmed.
#include <cstddef>

namespace corvale::platform::gtk {

class HeapTrim {
 public:
  static constexpr std::size_t kMiB = std::size_t{1} << 20;

  explicit HeapTrim(std::size_t resident, std::size_t growth = 8 * kMiB, int trims = 3,
                    std::size_t still = kMiB)
      : baseline_(resident), last_(resident), growth_(growth), trims_(trims), still_(still) {}

  // One reading of the resident bytes; true when the heap should be trimmed now.
  bool reading(std::size_t resident) {
    const bool settled = resident <= last_ + still_;
    last_ = resident;
    if (resident < baseline_) baseline_ = resident;
    if (resident >= baseline_ + growth_) pending_ = trims_;
    if (!settled || pending_ == 0) return false;
    --pending_;
    return true;
  }

  // The resident bytes once trimmed: later growth is counted from them.
  void trimmed(std::size_t resident) {
    baseline_ = resident;
    last_ = resident;
  }

 private:
  std::size_t baseline_;
  std::size_t last_;
  std::size_t growth_;
  int trims_;
  std::size_t still_;
  int pending_ = 0;
};

}  // namespace corvale::platform::gtk
