/*
 * Lists and changes the mod directory links of a game folder through a platform::DirLinks, which
 * tests, resolves, makes and removes links. walk lists one folder's "@"-prefixed links.
 * list_mod_links joins the links folder's links with the legacy game-folder ones, and the dangling
 * and by-id views are built on that list. link_mods_job holds the per-folder mutex from
 * lock_link_jobs for its whole run, so a caller must not already hold it: std::mutex is not
 * recursive.
 */
#include "mods/links.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::mods {

namespace log = zora_veve::log;
namespace text = zora_veve::text;

namespace {

constexpr std::string_view kTarget = "corvale::mods::links";

// A path's bytes need not be UTF-8, so they are made valid before going into messages.
std::string shown(const fs::path& p) { return text::to_valid_utf8(p.string()); }

// A link name from a plan is one harmless component; anything else is refused before it
// reaches a path.
bool is_single_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The three-character view includes the NUL byte, which a plain literal would end on; names such
  // as "a/b" or "..\x" are refused.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// One folder of the walk: its links by name bytes.
std::vector<ModLink> walk(const fs::path& folder, bool game_folder, platform::DirLinks& links) {
  std::vector<ModLink> out;
  std::error_code ec;
  // A folder that cannot be opened, such as a missing links folder, gives an empty list rather
  // than an error.
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    if (name.empty() || !name.starts_with('@') || !text::is_valid_utf8(name)) continue;
    std::error_code link_ec;
    // Only links count; an entry whose link state cannot be read is skipped.
    if (!links.is_link(path, link_ec) || link_ec) continue;
    ModLink link{path, std::move(name), links.link_target(path)};
    // In the game folder, a resolving link to something other than a Workshop item folder is the
    // user's and is left out. A dangling one is kept whatever it pointed to.
    if (game_folder) {
      std::error_code exists_ec;
      bool gone = !link.target || !fs::exists(*link.target, exists_ec);
      if (!gone && !is_workshop_link(link)) continue;
    }
    out.push_back(std::move(link));
  }
  // std::string's < compares bytes, so "@B" sorts before "@a".
  std::stable_sort(out.begin(), out.end(),
                   [](const ModLink& a, const ModLink& b) { return a.name < b.name; });
  return out;
}

}  // namespace

// Io has no fixed wording and falls through to return the system's text unchanged.
std::string LinkError::message() const {
  switch (kind) {
    case Kind::NotALink:
      return shown(path) + " already exists and is a real directory, not a link";
    case Kind::TargetMissing:
      return "link target " + shown(path) + " does not exist";
    case Kind::Mklink:
      return "mklink failed: " + text;
    case Kind::Io:
      break;
  }
  return text;
}

fs::path links_folder(const fs::path& dayz_dir) { return dayz_dir / kLinksFolder; }

std::optional<fs::path> link_target(const fs::path& entry, platform::DirLinks& links) {
  return links.link_target(entry);
}

// No target means no id, and the last component must be valid UTF-8 before parse_workshop_id sees
// it.
std::optional<std::uint64_t> link_workshop_id(const ModLink& link) {
  if (!link.target) return std::nullopt;
  std::string last = link.target->filename().string();
  if (last.empty() || !text::is_valid_utf8(last)) return std::nullopt;
  return parse_workshop_id(last);
}

bool is_workshop_link(const ModLink& link) {
  // An id-shaped name could sit in any folder, so the parent folder's name must match too.
  return link_workshop_id(link) && link.target->parent_path().filename() == "221100";
}

std::vector<ModLink> list_mod_links(const fs::path& dayz_dir, platform::DirLinks& links) {
  auto out = walk(links_folder(dayz_dir), false, links);
  // Links-folder links come first, so in index_links_by_id a legacy link with the same id replaces
  // them.
  auto legacy = walk(dayz_dir, true, links);
  out.insert(out.end(), std::make_move_iterator(legacy.begin()),
             std::make_move_iterator(legacy.end()));
  return out;
}

std::vector<ModLink> find_dangling_links(const fs::path& dayz_dir, platform::DirLinks& links) {
  std::vector<ModLink> out;
  for (auto& link : list_mod_links(dayz_dir, links)) {
    std::error_code ec;
    // fs::exists returns false when it fails, so a target that cannot be checked also counts as
    // dangling.
    if (!link.target || !fs::exists(*link.target, ec)) out.push_back(std::move(link));
  }
  return out;
}

std::map<std::uint64_t, ModLink> index_links_by_id(const fs::path& dayz_dir,
                                                   platform::DirLinks& links) {
  std::map<std::uint64_t, ModLink> out;
  for (auto& link : list_mod_links(dayz_dir, links)) {
    // insert_or_assign keeps the last link listed for each id; links whose target yields no id are
    // dropped.
    if (auto id = link_workshop_id(link)) out.insert_or_assign(*id, std::move(link));
  }
  return out;
}

zora_veve::Result<void, LinkError> remove_link(const fs::path& path, platform::DirLinks& links) {
  std::error_code ec;
  if (links.is_link(path, ec)) {
    if (auto err = links.remove_link(path)) return zora_veve::fail(LinkError::io(err));
    return {};
  }
  // An entry that cannot be examined is not reported as removed.
  if (ec) return zora_veve::fail(LinkError::io(ec));
  std::error_code exists_ec;
  bool exists = fs::exists(path, exists_ec);
  if (exists_ec) return zora_veve::fail(LinkError::io(exists_ec));
  if (exists) return zora_veve::fail(LinkError::not_a_link(path));
  // Nothing at the path counts as already removed, so removing twice succeeds.
  return {};
}

// The table and its guard are allocated once and never freed, so they stay usable while other
// statics are destroyed. The key is the canonical path when it resolves, so two spellings of one
// folder share a mutex. Otherwise the lexically normal form is used. Entries are never erased:
// there is one per folder ever locked.
std::unique_lock<std::mutex> lock_link_jobs(const fs::path& dayz_dir) {
  static auto* guard = new std::mutex;
  static auto* locks = new std::unordered_map<std::string, std::mutex>;
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dayz_dir, ec);
  if (ec) key = dayz_dir.lexically_normal();
  std::mutex* folder_lock;
  {
    std::lock_guard lock(*guard);
    folder_lock = &(*locks)[key.string()];  // node-based: the address stays valid
  }
  return std::unique_lock(*folder_lock);
}

zora_veve::Result<std::vector<std::string>, LinkError> link_mods_job(
    const fs::path& dayz_dir, const std::vector<ReadyMod>& ready, platform::DirLinks& links) {
  // Held until return, covering the legacy cleanup and every link made below.
  auto job = lock_link_jobs(dayz_dir);
  const fs::path folder = links_folder(dayz_dir);
  if (auto ec = links.create_directories(folder)) return zora_veve::fail(LinkError::io(ec));

  std::size_t removed = 0;
  // A legacy link that cannot be removed is logged and the job goes on.
  for (const auto& legacy : walk(dayz_dir, true, links)) {
    auto r = remove_link(legacy.path, links);
    if (r) {
      ++removed;
    } else {
      ZV_LOG(warn, kTarget, "could not remove an old mod link: " + r.error().message(),
             log::field("name", legacy.name));
    }
  }
  if (removed > 0) {
    ZV_LOG(info, kTarget, "moved mod links out of the DayZ folder", log::field("removed", removed));
  }

  std::vector<std::string> out;
  out.reserve(ready.size());
  for (const auto& mod : ready) {
    // A bad name aborts the job with invalid_argument before it becomes part of a path; links made
    // for earlier mods stay.
    if (!is_single_component(mod.link_name)) {
      return zora_veve::fail(LinkError::io(std::make_error_code(std::errc::invalid_argument)));
    }
    const fs::path link = folder / ("@" + mod.link_name);
    const fs::path& source = mod.source_path;
    std::error_code ec;
    // A file or a missing path here fails as TargetMissing.
    if (!fs::is_directory(source, ec)) return zora_veve::fail(LinkError::target_missing(source));

    std::error_code canon_ec;
    // The existing link is kept only if its canonical target equals the canonical source; if
    // canonicalisation fails, the link is always replaced.
    fs::path canonical_source = fs::canonical(source, canon_ec);
    bool is_link = links.is_link(link, ec);
    if (ec) return zora_veve::fail(LinkError::io(ec));
    bool create = true;
    if (is_link) {
      auto target = links.link_target(link);
      if (target && !canon_ec && *target == canonical_source) {
        create = false;
      } else if (auto r = remove_link(link, links); !r) {
        return zora_veve::fail(std::move(r).error());
      }
    } else {
      std::error_code exists_ec;
      bool exists = fs::exists(link, exists_ec);
      if (exists_ec) return zora_veve::fail(LinkError::io(exists_ec));
      // A real file or folder where the link belongs stops the job untouched.
      if (exists) return zora_veve::fail(LinkError::not_a_link(link));
    }
    if (create) {
      if (auto err = links.create_directories(link.parent_path())) {
        return zora_veve::fail(LinkError::io(err));
      }
      // Without a canonical form, the absolute source path becomes the target.
      fs::path target = canon_ec ? fs::absolute(source, ec) : canonical_source;
      if (auto err = links.make_link(link, target)) return zora_veve::fail(LinkError::io(err));
    }
    // The name is reported whether the link was made or kept.
    out.push_back(mod.link_name);
  }
  return out;
}

}  // namespace corvale::mods
