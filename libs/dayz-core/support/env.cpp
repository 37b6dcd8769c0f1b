/*
 * Reads variables from the process environment, with a fallback map filled from the nearest ".env"
 * file found by walking up from a start directory. The parser expands $NAME first from a caller
 * lookup and then from keys on earlier lines. load_dotenv passes get as that lookup, so the
 * process environment and earlier loads win over the file's own keys. Parsed entries go into a
 * process-wide overlay under an exclusive lock, while get reads it under a shared lock. The first
 * bad line stops parsing, but the entries before it are kept.
 */
#include "dayz-core/support/env.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "dayz-core/support/text.hpp"

namespace zora_veve::env {

namespace {

// The map uses std::less<> so get can search it with a string_view, without building a
// std::string.
struct Overlay {
  std::shared_mutex mu;
  std::map<std::string, std::string, std::less<>> values;
};

Overlay& overlay() {
  // Because the overlay is leaked, it stays usable during static destruction at exit.
  static Overlay* o = new Overlay;  // never destroyed
  return *o;
}

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Keys may hold '.' after the first character, e.g. "app.port", but substitution names stop at
// '.'.
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

class Parser {
 public:
  Parser(std::string_view text,
         const std::function<std::optional<std::string>(std::string_view)>& lookup)
      : s_(text), lookup_(lookup) {}

  // Each pass skips leading blanks, then consumes a blank line, a comment line or one entry.
  // parse_line leaves pos_ at the '\n' ending its entry, and the next pass counts that newline. A
  // repeated key overwrites known_, but both entries are appended.
  Parsed run() {
    Parsed out;
    while (pos_ < s_.size()) {
      skip_blank_space();
      if (pos_ >= s_.size()) break;
      char c = s_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        continue;
      }
      if (c == '#') {
        skip_to_eol();
        continue;
      }
      // Captured before parse_line, because a quoted value spanning lines advances line_; an error
      // reports the line where the entry began.
      size_t line = line_;
      auto entry = parse_line();
      if (!entry) {
        out.error = ParseError{line, error_};
        break;
      }
      known_[entry->key] = entry->value;
      out.entries.push_back(std::move(*entry));
    }
    return out;
  }

 private:
  void skip_blank_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  void skip_to_eol() {
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
  }

  std::optional<Entry> bad(std::string message) {
    error_ = std::move(message);
    return std::nullopt;
  }

  std::optional<Entry> parse_line() {
    // "export" must be followed by a space or tab, so a key named "exporter" still parses as a
    // key.
    if (s_.substr(pos_, 7) == "export " || s_.substr(pos_, 7) == "export\t") {
      pos_ += 7;
      skip_blank_space();
    }
    size_t start = pos_;
    if (pos_ >= s_.size() || !is_key_start(s_[pos_])) return bad("expected a variable name");
    while (pos_ < s_.size() && is_key_char(s_[pos_])) ++pos_;
    std::string key(s_.substr(start, pos_ - start));
    skip_blank_space();
    if (pos_ >= s_.size() || s_[pos_] != '=') return bad("expected '=' after " + key);
    ++pos_;
    skip_blank_space();
    std::string value;
    if (pos_ < s_.size() && s_[pos_] == '\'') {
      ++pos_;
      size_t close = s_.find('\'', pos_);
      if (close == std::string_view::npos) return bad("unterminated single quote");
      // Newlines inside the quotes are counted so that later lines report correct numbers.
      for (size_t i = pos_; i < close; ++i)
        if (s_[i] == '\n') ++line_;
      value = std::string(s_.substr(pos_, close - pos_));
      pos_ = close + 1;
    } else if (pos_ < s_.size() && s_[pos_] == '"') {
      ++pos_;
      bool closed = false;
      while (pos_ < s_.size()) {
        char c = s_[pos_++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\n') ++line_;
        if (c == '\\' && pos_ < s_.size()) {
          char e = s_[pos_++];
          switch (e) {
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case '$': value += '$'; break;
            case '\'': value += '\''; break;
            // Unknown escapes are kept as written, e.g. \q stays a backslash followed by q.
            default: value += '\\'; value += e;
          }
        } else if (c == '$') {
          if (!substitute(value)) return std::nullopt;
        } else {
          value += c;
        }
      }
      if (!closed) return bad("unterminated double quote");
    } else {
      while (pos_ < s_.size() && s_[pos_] != '\n') {
        char c = s_[pos_];
        // A '#' starts a comment only at the start of the value or after a blank: a=b#c keeps
        // "b#c", while a=b #c gives "b" once trailing blanks are trimmed.
        if (c == '#' && (value.empty() || value.back() == ' ' || value.back() == '\t')) break;
        ++pos_;
        if (c == '$') {
          if (!substitute(value)) return std::nullopt;
        } else {
          value += c;
        }
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
    }
    skip_blank_space();
    if (pos_ < s_.size() && s_[pos_] == '#') skip_to_eol();
    // After a closing quote only blanks and a comment may follow, so a='x'y is an error.
    if (pos_ < s_.size() && s_[pos_] != '\n') return bad("unexpected text after the value");
    return Entry{std::move(key), std::move(value)};
  }

  // After a '$': appends the value of $NAME or ${NAME} (empty when unknown).
  bool substitute(std::string& value) {
    bool braced = pos_ < s_.size() && s_[pos_] == '{';
    if (braced) ++pos_;
    size_t start = pos_;
    while (pos_ < s_.size() && is_key_char(s_[pos_]) && s_[pos_] != '.') ++pos_;
    std::string_view name = s_.substr(start, pos_ - start);
    if (braced) {
      if (pos_ >= s_.size() || s_[pos_] != '}') {
        error_ = "unterminated ${";
        return false;
      }
      ++pos_;
    }
    // A '$' with no name after it stays literal, e.g. "a $ b" keeps its '$', and "${}" is kept
    // whole.
    if (name.empty()) {
      value += '$';
      if (braced) value += "{}";
      return true;
    }
    // The caller's lookup is asked first, then keys from earlier lines; an unknown name adds
    // nothing.
    if (auto v = lookup_ ? lookup_(name) : std::nullopt) {
      value += *v;
    } else if (auto it = known_.find(std::string(name)); it != known_.end()) {
      value += it->second;
    }
    return true;
  }

  std::string_view s_;
  // Held by reference, so the function must outlive the parser; parse meets this by running the
  // parser within its own call.
  const std::function<std::optional<std::string>(std::string_view)>& lookup_;
  size_t pos_ = 0;
  size_t line_ = 1;
  std::string error_;
  std::map<std::string, std::string> known_;
};

// A variable of the process environment; one that is not valid UTF-8 counts as unset.
const char* process_value(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v && text::is_valid_utf8(v) ? v : nullptr;
}

}  // namespace

std::optional<std::string> get(std::string_view name) {
  // A std::string is built because getenv needs a terminated name, while the overlay is searched
  // with the view itself.
  if (const char* v = process_value(std::string(name))) return std::string(v);
  auto& o = overlay();
  std::shared_lock lock(o.mu);
  if (auto it = o.values.find(name); it != o.values.end()) return it->second;
  return std::nullopt;
}

Parsed parse(std::string_view text,
             const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  return Parser(text, lookup).run();
}

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec);
  if (ec) return std::nullopt;
  while (true) {
    auto candidate = dir / ".env";
    // A directory, or an entry whose status cannot be read, named ".env" is passed over, and the
    // search continues upward.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // Stops at the filesystem root, whose parent path is itself.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

LoadOutcome load_dotenv(std::optional<std::filesystem::path> start) {
  LoadOutcome outcome;
  std::error_code ec;
  auto from = start ? *start : std::filesystem::current_path(ec);
  // A failed working-directory query returns an outcome with neither a path nor an error.
  if (ec) return outcome;
  auto path = find_dotenv(from);
  if (!path) return outcome;
  outcome.path = path;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    outcome.error = "could not read " + path->string();
    return outcome;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  // Substitution goes through get, so it sees the process environment and earlier overlay values
  // before this file's earlier lines.
  auto parsed = parse(buf.str(), [](std::string_view n) { return get(n); });
  auto& o = overlay();
  {
    std::unique_lock lock(o.mu);
    // Runs even when parsing stopped early, so the lines before a bad one still take effect.
    for (auto& e : parsed.entries) {
      // Variables set in the process are skipped, so the overlay never stores a value get would
      // hide anyway.
      if (process_value(e.key)) continue;
      o.values.emplace(e.key, e.value);  // an earlier value stays
    }
  }
  if (parsed.error) {
    outcome.error = "line " + std::to_string(parsed.error->line) + ": " + parsed.error->message;
  }
  return outcome;
}

void clear_overlay() {
  auto& o = overlay();
  std::unique_lock lock(o.mu);
  o.values.clear();
}

}  // namespace zora_veve::env
