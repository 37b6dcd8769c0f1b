/*
 * Formats log lines and sends them through one process-wide logger. install runs once, fills in a
 * stdout sink and the system clock when none is given, and publishes the filter's most verbose
 * level in detail::max_level. enabled_slow asks the Filter, which prefers the longest matching
 * target prefix over a bare level. emit formats the line outside the lock and holds the mutex only
 * while the sink runs. Directive text such as "warn,net=debug" is parsed by parse_directives, with
 * defaults used when it is absent or invalid.
 */
#include "dayz-core/support/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "dayz-core/support/text.hpp"

namespace zora_veve::log {

namespace {

struct Logger {
  std::mutex mu;  // serialises writes so lines never interleave
  Config config;
};

// Set by install and afterwards only read; reset_for_tests changes its config under the mutex.
Logger* g_logger = nullptr;  // never destroyed
// The compare-exchange lets exactly one install call win.
std::atomic<bool> g_installed{false};

// Only non-empty ASCII letters, digits and _ : - . are allowed, so "net::io" passes while "a b"
// fails.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Quotes empty values and those with a space, control byte, quote, equals sign, backslash or DEL;
// bytes from 0x80 up pass unquoted.
bool needs_quotes(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v) {
    if (c <= 0x20 || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

void append_escaped(std::string& out, std::string_view v) {
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// A message stays readable but can never start a new line.
void append_message(std::string& out, std::string_view v) {
  for (unsigned char c : v) {
    // A tab is kept as is, and unlike append_escaped, quotes and backslashes pass through
    // unchanged.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 && c != '\t') out += fmt::format("\\u{{{:x}}}", c);
    else if (c == 0x7f) out += "\\u{7f}";
    else out += static_cast<char>(c);
  }
}

// ANSI colour codes; off gets none.
std::string_view level_colour(Level level) {
  switch (level) {
    case Level::trace: return "\x1b[35m";
    case Level::debug: return "\x1b[34m";
    case Level::info: return "\x1b[32m";
    case Level::warn: return "\x1b[33m";
    case Level::error: return "\x1b[31m";
    case Level::off: break;
  }
  return "";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
    case Level::off: return "OFF";
  }
  return "OFF";
}

std::optional<Level> parse_level(std::string_view text) {
  // Matching ignores case, and "warning" is accepted as a second name for warn.
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"trace", Level::trace}, {"debug", Level::debug}, {"info", Level::info},
      {"warn", Level::warn},   {"warning", Level::warn}, {"error", Level::error},
      {"off", Level::off}};
  for (auto& [name, level] : names) {
    if (text::ascii_iequals(text, name)) return level;
  }
  return std::nullopt;
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  // max_level_ is the lowest level any directive allows: {warn, net=debug} gives debug, and no
  // directives give off.
  int most = static_cast<int>(Level::off);
  for (auto& d : directives_) most = std::min(most, static_cast<int>(d.level));
  max_level_ = static_cast<Level>(most);
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  size_t best_len = 0;
  // Any targeted match beats a bare level. Among targets the longest byte prefix wins, and ties go
  // to the later one; "net" also matches "network".
  for (auto& d : directives_) {
    if (!d.target) {
      if (!best || !best->target) best = &d;  // a later bare level replaces an earlier one
      continue;
    }
    const std::string& t = *d.target;
    if (target.substr(0, t.size()) == t && (!best || !best->target || t.size() >= best_len)) {
      best = &d;
      best_len = t.size();
    }
  }
  // No matching directive, or an off directive, disables the line.
  if (!best || best->level == Level::off || level == Level::off) return false;
  // With a best match of warn, error is shown and debug is not.
  return static_cast<int>(level) >= static_cast<int>(best->level);
}

std::optional<std::vector<Directive>> parse_directives(std::string_view text) {
  std::vector<Directive> out;
  while (true) {
    // Empty pieces are skipped, so "debug,,net=trace," is accepted; one bad piece rejects the
    // whole text.
    size_t comma = text.find(',');
    std::string_view piece = trim_ascii(text.substr(0, comma));
    if (!piece.empty()) {
      Directive d;
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        // A bare word is tried as a level first, so a target called "info" must be written
        // "info=trace".
        if (auto level = parse_level(piece)) {
          d.level = *level;
        } else if (valid_target(piece)) {
          d.target = std::string(piece);  // a bare target shows everything of it
          d.level = Level::trace;
        } else {
          return std::nullopt;
        }
      } else {
        std::string_view target = trim_ascii(piece.substr(0, eq));
        std::string_view level_text = trim_ascii(piece.substr(eq + 1));
        auto level = parse_level(level_text);
        if (!valid_target(target) || !level) return std::nullopt;
        d.target = std::string(target);
        d.level = *level;
      }
      out.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<Directive> default_directives() {
  return {Directive{"corvale", Level::debug}, Directive{"zora_veve", Level::debug},
          Directive{std::nullopt, Level::warn}};
}

Filter filter_from_env_value(const std::optional<std::string>& value) {
  // An empty value parses to no directives, which turns all logging off.
  if (!value || !text::is_valid_utf8(*value)) return Filter(default_directives());
  auto parsed = parse_directives(*value);
  if (!parsed) return Filter(default_directives());
  return Filter(std::move(*parsed));
}

bool colour_from_env_value(const std::optional<std::string>& value) {
  // Colour is on when the variable is unset, not UTF-8, or empty; any other value turns it off.
  if (!value || !text::is_valid_utf8(*value)) return true;
  return value->empty();
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour) {
  using namespace std::chrono;
  auto secs = time_point_cast<seconds>(when);
  // The cast truncates toward zero, so before the epoch it can round up. For example, -0.5 s casts
  // to 0 s, which is later than when; secs then becomes -1 s and micros becomes 500000, staying in
  // 0..999999.
  if (secs > when) secs -= seconds(1);
  auto micros = duration_cast<microseconds>(when - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);

  std::string out;
  out.reserve(64 + target.size() + message.size() + fields.size() * 16);
  if (colour) out += "\x1b[2m";
  out += fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  if (colour) out += "\x1b[0m";
  out += ' ';
  if (colour) out += level_colour(level);
  // Right-aligned to five characters so that INFO and WARN line up with ERROR.
  out += fmt::format("{:>5}", level_name(level));
  if (colour) out += "\x1b[0m";
  out += ' ';
  if (colour) out += "\x1b[2m";
  // The target and field names are escaped the same way, so they cannot start a new line either.
  append_message(out, target);
  out += ':';
  if (colour) out += "\x1b[0m";
  out += ' ';
  append_message(out, message);
  for (auto& f : fields) {
    out += ' ';
    if (colour) out += "\x1b[3m";
    append_message(out, f.name);
    if (colour) out += "\x1b[0m";
    out += '=';
    if (needs_quotes(f.value)) {
      out += '"';
      append_escaped(out, f.value);
      out += '"';
    } else {
      out += f.value;
    }
  }
  return out;
}

void install(Config config) {
  bool expected = false;
  // A second install aborts the process rather than replacing the logger.
  if (!g_installed.compare_exchange_strong(expected, true)) {
    std::fputs("fatal: a process-wide logger is already installed\n", stderr);
    std::abort();
  }
  g_logger = new Logger;
  if (!config.sink) {
    config.sink = [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    };
  }
  if (!config.clock) config.clock = [] { return std::chrono::system_clock::now(); };
  Level max = config.filter.max_level();
  g_logger->config = std::move(config);
  // Published last, so detail::max_level changes only after the new config is in place.
  detail::max_level.store(static_cast<int>(max), std::memory_order_release);
}

bool installed() { return g_installed.load(); }

namespace detail {

// Starts at off, so nothing passes this level before install.
std::atomic<int> max_level{static_cast<int>(Level::off)};

bool enabled_slow(Level level, std::string_view target) {
  Logger* lg = g_logger;
  if (!lg || level == Level::off) return false;
  return lg->config.filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  Logger* lg = g_logger;
  if (!lg) return;
  // The clock is read and the line is formatted before the lock is taken. Only the sink call is
  // serialised, so lines may be written out of timestamp order.
  std::string line =
      format_line(lg->config.clock(), level, target, message, fields, lg->config.colour);
  std::lock_guard lock(lg->mu);
  lg->config.sink(line);
}

// Installs when no logger exists yet. Otherwise it swaps the config under the mutex, and its
// default sink discards lines instead of writing them to stdout.
void reset_for_tests(Config config) {
  if (!g_logger) {
    install(std::move(config));
    return;
  }
  std::lock_guard lock(g_logger->mu);
  if (!config.sink) config.sink = [](std::string_view) {};
  if (!config.clock) config.clock = [] { return std::chrono::system_clock::now(); };
  Level max = config.filter.max_level();
  g_logger->config = std::move(config);
  max_level.store(static_cast<int>(max), std::memory_order_release);
}

}  // namespace detail
}  // namespace zora_veve::log
