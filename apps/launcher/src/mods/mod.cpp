/*
 * Reads the Workshop content folder (one folder per numeric id) and the display names in each
 * item's meta.cpp and mod.cpp, turns display names into folder-safe link names, and sorts a
 * server's mod list into a ModPlan. Every folder walk goes through each_item_folder, which uses
 * parse_workshop_id to filter the entries. scan_workshop_items feeds plan_mods, and plan_mods
 * calls sanitize_link_name for every link name it builds. All functions block on the disk and
 * share no state between calls.
 */
#include "mods/mod.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "dayz-core/support/text.hpp"

namespace corvale::mods {

namespace text = zora_veve::text;

// A single leading '+' is skipped. The check before each multiply rejects overflow:
// "18446744073709551615" parses, but with "…616" the last step has value 1844674407370955161 >
// (UINT64_MAX - 6) / 10 = 1844674407370955160, so it gives none.
std::optional<std::uint64_t> parse_workshop_id(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

// Reads a regular file of at most `cap` bytes whole; none otherwise.
std::optional<std::string> read_capped(const fs::path& file, std::uintmax_t cap) {
  // Only a regular file is read, with links followed by status, so a directory or device named
  // meta.cpp gives no name.
  std::error_code ec;
  auto st = fs::status(file, ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  std::array<char, 8192> buf;
  // Reads in 8 KiB chunks and gives up once the text passes the cap, so at most cap + 8192 bytes
  // are ever held. The loop ends at end of file, and bad() then separates a read error from the
  // ordinary end.
  while (in) {
    in.read(buf.data(), buf.size());
    out.append(buf.data(), static_cast<std::size_t>(in.gcount()));
    if (out.size() > cap) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return out;
}

std::string_view trim_left_ws(std::string_view s) {
  // The line is already trimmed at its end, so a full trim only removes leading space.
  return text::trim(s);
}

// Calls f(path, name, id) for each entry that passes the item-folder rule; returns the error
// of opening the folder.
template <class F>
std::error_code each_item_folder(const fs::path& dir, F&& f) {
  // An error while advancing ends the walk early, and the entries already passed to f still count
  // as a success.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code dir_ec;
    if (!fs::is_directory(path, dir_ec) || dir_ec) continue;  // links followed
    std::string name = path.filename().string();
    if (!text::is_valid_utf8(name)) continue;
    auto id = parse_workshop_id(name);
    if (!id) continue;
    f(path, *id);
  }
  return {};
}

}  // namespace

// Lines are scanned in order. A name line whose value is not quoted or has no closing quote ends
// the search with none, while a blank quoted value moves on to later lines.
std::optional<std::string> read_mod_name(const fs::path& file) {
  auto content = read_capped(file, kModFileCap);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  std::string_view rest = *content;
  while (true) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    // "names = …" also starts with "name", but it fails the '=' test because its remainder begins
    // with 's'.
    if (line.starts_with("name")) {
      std::string_view after = trim_left_ws(line.substr(4));
      if (after.starts_with('=')) {
        std::string_view value = text::trim(after.substr(1));
        if (value.empty() || value.front() != '"') return std::nullopt;
        auto close = value.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view inner = text::trim(value.substr(1, close - 1));
        if (!inner.empty()) return std::string(inner);
      }
    }
    if (nl == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(nl + 1);
  }
}

zora_veve::Result<LocalMods, std::error_code> scan_workshop_items(const fs::path& workshop_dir) {
  LocalMods out;
  // Entries such as "123", "+123" and "0123" all parse to 123, and insert_or_assign keeps the one
  // listed last.
  auto ec = each_item_folder(workshop_dir, [&](const fs::path& path, std::uint64_t id) {
    LocalMod mod;
    mod.path = path;
    mod.meta_name = read_mod_name(path / "meta.cpp");
    mod.mod_name = read_mod_name(path / "mod.cpp");
    mod.workshop_id = id;
    out.insert_or_assign(id, std::move(mod));
  });
  // A missing Workshop folder is treated as an empty scan, not as an error.
  if (ec == std::errc::no_such_file_or_directory) return LocalMods{};
  if (ec) return zora_veve::fail(ec);
  return out;
}

std::vector<std::uint64_t> installed_ids_job(const fs::path& workshop_dir) {
  std::vector<std::uint64_t> out;
  auto ec = each_item_folder(workshop_dir,
                             [&](const fs::path&, std::uint64_t id) { out.push_back(id); });
  if (ec) return {};
  return out;
}

// ---- Link names ---------------------------------------------------------------------------

namespace {

// Drops characters that are unsafe in a folder name or on the game's command line, plus ICU's
// control (Cc) and format (Cf) categories.
bool dropped(UChar32 c) {
  switch (c) {
    case '!': case '"': case '%': case '&': case '*': case '/': case ':': case '<': case '>':
    case '?': case '@': case '\\': case '^': case '|':
    case '\'':  // a quote a re-split command line could act on
      return true;
    default:
      break;
  }
  auto type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// White space, and ';' which would split a `-mod=` list.
bool blank(UChar32 c) { return c == ';' || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Compares the whole name only, so "CON" or "lpt3" match but "CON.txt" and "COM0" do not.
bool is_device_name(std::string_view s) {
  static constexpr std::string_view fixed[] = {"CON", "PRN", "AUX", "NUL"};
  for (auto d : fixed) {
    if (text::ascii_iequals(s, d)) return true;
  }
  if (s.size() == 4 && s[3] >= '1' && s[3] <= '9') {
    auto head = s.substr(0, 3);
    return text::ascii_iequals(head, "COM") || text::ascii_iequals(head, "LPT");
  }
  return false;
}

}  // namespace

// Example: "  My Mod; v2.. " loses its leading blanks, then its trailing " ", '.' and '.', and the
// run "; " becomes one '_', which gives "My_Mod_v2".
std::string sanitize_link_name(std::string_view name) {
  std::string valid = text::to_valid_utf8(name);
  // Code points kept, each flagged blank or not.
  std::vector<std::pair<UChar32, bool>> kept;
  auto n = static_cast<int32_t>(valid.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(valid.data(), i, n, c);
    // A negative c marks an ill-formed sequence, which is read as U+FFFD.
    if (c < 0) c = 0xFFFD;
    if (!dropped(c)) kept.emplace_back(c, blank(c));
  }
  // Leading blanks go; trailing blanks and full stops go in any mix.
  std::size_t begin = 0, end = kept.size();
  while (begin < end && kept[begin].second) ++begin;
  while (end > begin && (kept[end - 1].second || kept[end - 1].first == '.')) --end;

  std::string out;
  bool in_run = false;
  for (std::size_t i = begin; i < end; ++i) {
    auto [c, is_blank] = kept[i];
    if (is_blank) {
      if (!in_run) out += '_';
      in_run = true;
      continue;
    }
    in_run = false;
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
    (void)error;  // a valid code point always fits
    // The cut happens only at whole code points. If the character that no longer fits follows a
    // blank run, that run's '_' is removed so the name does not end in '_'.
    if (out.size() + static_cast<std::size_t>(len) > kLinkNameMaxBytes) {
      if (i > begin && kept[i - 1].second) out.pop_back();  // the '_' of the run before
      break;
    }
    out.append(buf, static_cast<std::size_t>(len));
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  // Runs after the cut and after the final dot strip, so "con" becomes "con_".
  if (is_device_name(out)) out += '_';
  return out;
}

// Example: id 100 named "CF" gets "CF", and id 200 also named "CF" gets "CF_200". Id 300 named
// "cf" passes the case-sensitive base test, but its lower-cased form is held by id 100, so it gets
// "cf_300".
ModPlan plan_mods(const std::vector<zora_veve::a2s::RulesMod>& server_mods, const LocalMods& local,
                  const fs::path& dayz_dir) {
  ModPlan plan;
  std::unordered_map<std::string, std::uint64_t> base_owner;  // base name -> last id using it
  std::unordered_map<std::string, std::uint64_t> link_owner;  // lower-cased link name -> id
  for (const auto& mod : server_mods) {
    // Id 0 marks a mod that is not on the Workshop; only its "@" folder in the game directory is
    // tested.
    if (mod.workshop_id == 0) {
      std::string safe = sanitize_link_name(mod.name);
      std::error_code ec;
      bool present = fs::is_directory(dayz_dir / ("@" + safe), ec);
      plan.unavailable.push_back({safe.empty() ? std::string(kUnnamed) : safe, present && !ec});
      continue;
    }
    auto found = local.find(mod.workshop_id);
    if (found == local.end()) {
      plan.missing.push_back(
          {mod.workshop_id, mod.name.empty() ? std::to_string(mod.workshop_id) : mod.name});
      continue;
    }
    const LocalMod& item = found->second;
    std::string base;
    // The name order is meta.cpp, then the server's name, then mod.cpp, and the id in decimal when
    // all three are blank or empty after sanitizing.
    if (item.meta_name && !text::is_blank(*item.meta_name)) base = *item.meta_name;
    else if (!text::is_blank(mod.name)) base = mod.name;
    else if (item.mod_name) base = *item.mod_name;
    base = sanitize_link_name(base);
    if (base.empty()) base = std::to_string(mod.workshop_id);

    std::string link = base;
    auto owner = base_owner.find(base);
    if (owner != base_owner.end() && owner->second != mod.workshop_id) {
      link += "_" + std::to_string(mod.workshop_id);
    }
    // base_owner records the last id that used a base name, so the same id appearing twice keeps
    // its unsuffixed link.
    base_owner[base] = mod.workshop_id;
    // Folder names that differ only in letter case, or a suffixed name equal to another mod's,
    // would put two mods behind one link.
    while (true) {
      auto taken = link_owner.find(text::to_lower(link));
      if (taken == link_owner.end() || taken->second == mod.workshop_id) break;
      link += "_" + std::to_string(mod.workshop_id);
    }
    link_owner[text::to_lower(link)] = mod.workshop_id;
    plan.ready.push_back({std::move(link), item.path, mod.workshop_id});
  }
  return plan;
}

}  // namespace corvale::mods
