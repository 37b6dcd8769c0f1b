// Structured logging: one event line per event on standard output, filtered by target
// directives (the CORVALE_LOG variable or the built-in default).
//
//   ZV_LOG(info, "corvale::commands", "roster refreshed", log::field("servers", n));
//
// A disabled event costs one relaxed load and a directive walk; its fields are never built.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace zora_veve::log {

enum class Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 5 };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", ...
std::optional<Level> parse_level(std::string_view text);  // case-insensitive, also "warning"

// One directive: a target prefix (none: every target) and the most verbose level shown.
struct Directive {
  std::optional<std::string> target;
  Level level = Level::trace;
  bool operator==(const Directive&) const = default;
};

// An ordered list of directives. The directive with the longest matching target wins;
// a target that no directive matches shows nothing. An empty filter shows nothing.
class Filter {
 public:
  Filter() = default;
  explicit Filter(std::vector<Directive> directives);
  bool enabled(Level level, std::string_view target) const;
  Level max_level() const { return max_level_; }  // most verbose level any directive allows
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  Level max_level_ = Level::off;
};

// Parses a comma-separated directive list strictly: one bad directive fails the whole list.
// Empty pieces are skipped; the empty text gives an empty list.
std::optional<std::vector<Directive>> parse_directives(std::string_view text);

// corvale=debug,zora_veve=debug,warn
std::vector<Directive> default_directives();

// The filter start-up uses: from `value` of the filter variable (none: unset or not UTF-8).
Filter filter_from_env_value(const std::optional<std::string>& value);
// The colour switch from NO_COLOR's value (none: unset or not UTF-8).
bool colour_from_env_value(const std::optional<std::string>& value);

struct Field {
  std::string_view name;
  std::string value;
};

template <class T>
Field field(std::string_view name, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return {name, value ? "true" : "false"};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return {name, std::string(std::string_view(value))};
  } else {
    return {name, fmt::format("{}", value)};
  }
}

using Sink = std::function<void(std::string_view line)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Config {
  Filter filter;
  bool colour = true;
  Sink sink;    // default: standard output
  Clock clock;  // default: the system clock
};

// Installs the process-wide logger. A second installation is a fatal error (abort).
void install(Config config);
bool installed();

// Formats one event line (no trailing newline). Values that could break the line format
// (spaces, quotes, control characters, '=') are quoted and escaped.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour);

namespace detail {
extern std::atomic<int> max_level;  // Level::off until installed
bool enabled_slow(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields);
// Test support: replaces the installed logger's sink, filter and clock.
void reset_for_tests(Config config);
}  // namespace detail

inline bool enabled(Level level, std::string_view target) {
  return static_cast<int>(level) >= detail::max_level.load(std::memory_order_relaxed) &&
         detail::enabled_slow(level, target);
}

}  // namespace zora_veve::log

#define ZV_LOG(lvl, target, message, ...)                                                  \
  do {                                                                                      \
    if (::zora_veve::log::enabled(::zora_veve::log::Level::lvl, (target)))                 \
      ::zora_veve::log::detail::emit(::zora_veve::log::Level::lvl, (target), (message),    \
                                     {__VA_ARGS__});                                       \
  } while (0)
