// The content security policy text sent with every HTML answer.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::shell {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives joined by "; ", sources by " "; `script_hashes` are added to script-src
// (which is created when the policy has none).
std::string policy_text(std::span<const CspDirective> directives,
                        std::span<const std::string_view> script_hashes);

}  // namespace corvale::shell
