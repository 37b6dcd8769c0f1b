/*
 * Draws the default icon in software. For each pixel centre it measures signed distances to a
 * rounded square and to a ring, turns each distance into coverage, uses the square's coverage as
 * alpha, and lets the ring's coverage blend the colour from the dark fill toward the accent.
 */
#include <algorithm>
#include <cmath>

#include "config/app_config.hpp"

namespace corvale::config {

platform::Icon default_icon() {
  // A dark rounded square with an accent ring open to the right.
  constexpr int n = 256;
  platform::Icon icon{n, n, std::vector<uint8_t>(static_cast<size_t>(n) * n * 4)};
  // Coverage is 1 at d <= -0.5 and 0 at d >= 0.5, linear in between, which gives a one-pixel soft
  // edge.
  auto cover = [](double d) { return std::clamp(0.5 - d, 0.0, 1.0); };  // d: signed distance
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double px = x + 0.5 - n / 2.0, py = y + 0.5 - n / 2.0;
      // The square reaches 120 from the centre with corner radius 48, so its straight edges run
      // out to 72 before curving.
      double half = n / 2.0 - 8, radius = 48;
      double qx = std::abs(px) - (half - radius), qy = std::abs(py) - (half - radius);
      double box = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) +
                   std::min(std::max(qx, qy), 0.0) - radius;
      double bg = cover(box);
      double r = std::hypot(px, py);
      // The ring's centre line has radius 66 and half-width 16, so it covers radii 50 to 82.
      double ring = cover(std::abs(r - 66) - 16);
      double angle = std::atan2(py, px);
      // Angles within 0.75 rad of the +x axis are cleared, which opens the gap on the right.
      if (std::abs(angle) < 0.75) ring = 0;
      uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * n + x) * 4];
      double cr = 0x16 * (1 - ring) + 0x4f * ring;
      double cg = 0x1a * (1 - ring) + 0x8c * ring;
      double cb = 0x21 * (1 - ring) + 0xff * ring;
      p[0] = static_cast<uint8_t>(cr);
      p[1] = static_cast<uint8_t>(cg);
      p[2] = static_cast<uint8_t>(cb);
      p[3] = static_cast<uint8_t>(std::lround(bg * 255));
    }
  }
  return icon;
}

}  // namespace corvale::config
