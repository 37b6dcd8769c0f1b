/*
 * Builds the text of a Content-Security-Policy header from the configured directives. The
 * directives are copied first, so that the script hashes can be added to script-src without
 * changing the caller's list.
 */
#include "platform/shell/csp.hpp"

#include <algorithm>

namespace corvale::shell {

std::string policy_text(std::span<const CspDirective> directives,
                        std::span<const std::string_view> script_hashes) {
  std::vector<CspDirective> all(directives.begin(), directives.end());
  if (!script_hashes.empty()) {
    auto it = std::find_if(all.begin(), all.end(),
                           [](const CspDirective& d) { return d.name == "script-src"; });
    // With {default-src 'self'} and one hash h, this appends a new directive, and the result is
    // "default-src 'self'; script-src h".
    if (it == all.end()) it = all.insert(all.end(), CspDirective{"script-src", {}});
    for (auto h : script_hashes) it->sources.emplace_back(h);
  }
  std::string out;
  for (const auto& d : all) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace corvale::shell
