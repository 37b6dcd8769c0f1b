/*
 * Finds where Steam and DayZ live on disk. The first candidate root with a "steamapps" folder
 * wins. Its libraryfolders.vdf is read whole and checked for UTF-8, then scan_library_folders
 * picks the library whose "apps" block lists DayZ's app id. When the list names no usable library,
 * the root's own steamapps/common/DayZ is tried before failing with NoDayz. Failures come back as
 * LocateError values, which message() turns into text; filesystem checks take an error code and
 * treat an error as absent.
 */
#include "locate.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "dayz-core/support/env.hpp"
#include "dayz-core/support/text.hpp"
#include "platform/steam_roots.hpp"

namespace corvale {

namespace fs = std::filesystem;
namespace text = zora_veve::text;

std::string LocateError::message() const {
  switch (kind) {
    case Kind::NoSteam: return "could not find a Steam installation";
    case Kind::NoDayz:
      return fmt::format("Steam is installed but DayZ (app {}) is not in any library", app_id);
    case Kind::Unreadable: return fmt::format("could not read {}: {}", path.string(), io_error);
  }
  return {};
}

// A line-by-line scan of the VDF text, not a full parser. Braces on each line move a depth
// counter, two quoted pieces make a key/value pair, and a lone quoted word names a block. The last
// "path" seen outside an "apps" block is remembered, so when DayZ's key appears inside an "apps"
// block the answer is that block's library.
std::optional<std::string> scan_library_folders(std::string_view file) {
  const std::string app_key = std::to_string(kDayzAppId);
  uint64_t depth = 0;
  bool in_apps = false;
  uint64_t apps_depth = 0;
  std::optional<std::string> path;

  size_t pos = 0;
  // `<=`, with pos set to size()+1 after the last line, makes a final line without a newline (or
  // an empty text) get processed once.
  while (pos <= file.size()) {
    size_t nl = file.find('\n', pos);
    std::string_view raw = file.substr(pos, nl == std::string_view::npos ? file.npos : nl - pos);
    pos = nl == std::string_view::npos ? file.size() + 1 : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = text::trim(raw);

    size_t opens = 0, closes = 0, quotes = 0;
    for (char c : line) {
      opens += c == '{';
      closes += c == '}';
      quotes += c == '"';
    }
    depth += opens;
    if (closes > 0) {
      // Clamped at zero so a stray '}' cannot wrap the unsigned depth. For example, "apps" seen at
      // depth 2 sets apps_depth to 3, and the '}' that brings depth back to 2 clears in_apps.
      depth = closes >= depth ? 0 : depth - closes;
      if (in_apps && depth < apps_depth) in_apps = false;
    }

    std::optional<std::string_view> key, value;
    size_t start = 0;
    // Splits on quotes and keeps the first two non-blank pieces. For `"path"<tabs>"D:\\x"` the
    // pieces are path, a blank gap that is skipped, then the value.
    while (start <= line.size() && !value) {
      size_t q = line.find('"', start);
      std::string_view piece = line.substr(start, q == std::string_view::npos ? line.npos : q - start);
      if (!text::trim(piece).empty()) {
        if (!key) key = piece;
        else value = piece;
      }
      if (q == std::string_view::npos) break;
      start = q + 1;
    }
    // Four quotes are required so that `"key" bare` (two pieces, two quotes) is not taken as a
    // pair.
    if (key && value && quotes >= 4) {
      if (*key == "path" && !in_apps) {
        path = std::string(*value);
        continue;
      }
      if (*key == app_key && in_apps) {
        // DayZ listed before any path means the file cannot say which library holds it.
        if (!path) return std::nullopt;
        std::string out;
        out.reserve(path->size());
        // VDF doubles backslashes, so each doubled pair in the file becomes one backslash in the
        // returned path.
        for (size_t i = 0; i < path->size(); ++i) {
          out += (*path)[i];
          if ((*path)[i] == '\\' && i + 1 < path->size() && (*path)[i + 1] == '\\') ++i;
        }
        return out;
      }
      continue;
    }
    // A lone quoted word opens a block whose entries sit one level deeper than the current depth;
    // that is the level apps_depth records.
    if (quotes == 2) {
      size_t a = line.find('"');
      size_t b = line.find('"', a + 1);
      if (line.substr(a + 1, b - a - 1) == "apps") {
        in_apps = true;
        apps_depth = depth + 1;
      }
    }
  }
  return std::nullopt;
}

namespace {
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The whole file, or the system's text for why it could not be opened or read (a folder in
// its place fails on reading).
Result<std::string, std::string> read_file(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of child processes. EINTR retries the read; on other read
  // errors errno is saved before close, because close may change it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::generic_category().message(errno));
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail(std::generic_category().message(error));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}
}  // namespace

// Only the first candidate with a steamapps folder is used, even if a later one holds DayZ.
Result<SteamPaths, LocateError> locate_installation(const std::vector<fs::path>& candidates) {
  const fs::path* root = nullptr;
  for (auto& c : candidates) {
    if (is_dir(c / "steamapps")) {
      root = &c;
      break;
    }
  }
  if (!root) return fail(LocateError::of(LocateError::Kind::NoSteam));

  fs::path vdf = *root / "steamapps" / "libraryfolders.vdf";
  auto content = read_file(vdf);
  if (!content) return fail(LocateError::of(LocateError::Kind::Unreadable, vdf, content.error()));
  // An invalid file is reported as Unreadable with this reason, so the path returned from scanning
  // is always valid text.
  if (!text::is_valid_utf8(*content)) {
    return fail(LocateError::of(LocateError::Kind::Unreadable, vdf,
                                "stream did not contain valid UTF-8"));
  }

  std::optional<fs::path> library;
  // A listed library counts only if its steamapps folder exists; otherwise the root's own game
  // folder is checked.
  if (auto listed = scan_library_folders(*content); listed && is_dir(fs::path(*listed) / "steamapps")) {
    library = fs::path(*listed);
  } else if (is_dir(*root / "steamapps" / "common" / "DayZ")) {
    library = *root;
  } else {
    return fail(LocateError::of(LocateError::Kind::NoDayz));
  }
  SteamPaths paths;
  paths.steam_root = *root;
  paths.library_root = *library;
  paths.dayz_dir = *library / "steamapps" / "common" / "DayZ";
  paths.workshop_dir =
      *library / "steamapps" / "workshop" / "content" / std::to_string(kDayzAppId);
  return paths;
}

// The platform helper reads its environment variables through zora_veve::env::get.
Result<SteamPaths, LocateError> locate_installation() {
  return locate_installation(platform::steam_root_candidates(zora_veve::env::get));
}

}  // namespace corvale
