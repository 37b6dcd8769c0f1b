// Environment lookups with a ".env" overlay. Values from ".env" never override a variable
// that is already set, and loading them never calls setenv, so lookups stay safe while
// other threads run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dayz-core/support/result.hpp"

namespace zora_veve::env {

// The process environment first, then the values loaded from ".env". A process variable
// that is not valid UTF-8 counts as unset, so it never hides the ".env" value. A value from
// ".env" may hold bytes that are not valid UTF-8; callers that need text check it.
std::optional<std::string> get(std::string_view name);

struct Entry {
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

struct ParseError {
  size_t line = 0;  // 1-based
  std::string message;
};

struct Parsed {
  std::vector<Entry> entries;         // in file order, up to the first bad line
  std::optional<ParseError> error;    // the first bad line, if any
};

// Parses ".env" text: KEY=VALUE lines, optional "export ", '#' comments, single quotes
// (literal), double quotes (escapes \n \r \t \" \\ \$, may span lines), and $NAME / ${NAME}
// substitution in unquoted and double-quoted values (from earlier lines or `lookup`).
Parsed parse(std::string_view text,
             const std::function<std::optional<std::string>(std::string_view)>& lookup);

// Finds ".env" in `start` or the nearest parent that has one.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

struct LoadOutcome {
  std::optional<std::filesystem::path> path;  // the file read, none when no file was found
  std::optional<std::string> error;           // a read or parse failure (earlier lines kept)
};

// Finds ".env" from `start` (default: the working directory) upward and adds its variables
// that are not set in the process environment or the overlay already.
LoadOutcome load_dotenv(std::optional<std::filesystem::path> start = std::nullopt);

// Test support: forgets every value loaded from ".env".
void clear_overlay();

}  // namespace zora_veve::env
