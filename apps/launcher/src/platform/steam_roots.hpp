// Where Steam may be installed on this platform, in the order the folders are tried.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::platform {

// Looks up an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The candidate Steam roots, from the environment; a root is one that holds "steamapps".
std::vector<std::filesystem::path> steam_root_candidates(const EnvLookup& getenv);

}  // namespace corvale::platform
