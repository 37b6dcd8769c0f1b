// The mod links in the game folder: one directory link per mod, named "@" + its link name,
// inside the links folder "!corvale" of the game folder and leading to the item folder in the
// Workshop content folder. Links found directly in the game folder are from older versions
// (legacy links) and are cleared away by every linking run.
//
// Only links are ever removed: a real folder or file where a link belongs is reported, never
// deleted. One link job at a time runs per game folder (lock_link_jobs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mods/mod.hpp"
#include "platform/links.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::mods {

inline constexpr std::string_view kLinksFolder = "!corvale";

struct ModLink {
  fs::path path;                   // the folder listed joined with the entry's name
  std::string name;                // the entry's name; begins with "@"
  std::optional<fs::path> target;  // canonical; none when it does not resolve
  bool operator==(const ModLink&) const = default;
};

struct LinkError {
  enum class Kind {
    NotALink,       // a real folder or file where a link belongs
    TargetMissing,  // the item folder a link should lead to is gone
    Mklink,         // the platform's link command failed (with its output); unused here
    Io,             // an operating-system error
  };
  Kind kind = Kind::Io;
  fs::path path;     // NotALink, TargetMissing
  std::string text;  // Mklink: the command's output; Io: the error's own text

  static LinkError not_a_link(fs::path p) { return {Kind::NotALink, std::move(p), {}}; }
  static LinkError target_missing(fs::path p) { return {Kind::TargetMissing, std::move(p), {}}; }
  static LinkError io(std::error_code ec) { return {Kind::Io, {}, ec.message()}; }

  std::string message() const;
  bool operator==(const LinkError&) const = default;
};

fs::path links_folder(const fs::path& dayz_dir);

// Where a link leads (canonical), when the entry itself is a link that resolves.
std::optional<fs::path> link_target(const fs::path& entry,
                                    platform::DirLinks& links = platform::system_links());
// The Workshop id named by the last component of the link's target.
std::optional<std::uint64_t> link_workshop_id(const ModLink& link);
// The link leads to an item folder of the DayZ Workshop content folder (".../221100/<id>").
bool is_workshop_link(const ModLink& link);

// The links of the links folder, then the legacy links of the game folder, each part ordered by
// name bytes. In the game folder only links that dangle or lead to Workshop items count: a
// link to a folder of the user's own there is left alone.
std::vector<ModLink> list_mod_links(const fs::path& dayz_dir,
                                    platform::DirLinks& links = platform::system_links());
// The listed links whose target is gone.
std::vector<ModLink> find_dangling_links(const fs::path& dayz_dir,
                                         platform::DirLinks& links = platform::system_links());
// The listed links by the Workshop id they lead to; of several, the one listed last.
std::map<std::uint64_t, ModLink> index_links_by_id(
    const fs::path& dayz_dir, platform::DirLinks& links = platform::system_links());

// Removes a link; nothing at the path is success; anything else there fails with NotALink and
// stays.
zora_veve::Result<void, LinkError> remove_link(const fs::path& path,
                                               platform::DirLinks& links = platform::system_links());

// Serialises the link jobs of one game folder (a join and a prune, or two joins, would
// otherwise race on the same entries). Held by the blocking jobs only, never across a wait
// on the network or on Steam.
std::unique_lock<std::mutex> lock_link_jobs(const fs::path& dayz_dir);

// Creates the links folder, clears legacy links, then makes or keeps one link per ready mod,
// in order. Returns the link names in place (without "@"), or the first error; links made
// before it stay.
zora_veve::Result<std::vector<std::string>, LinkError> link_mods_job(
    const fs::path& dayz_dir, const std::vector<ReadyMod>& ready,
    platform::DirLinks& links = platform::system_links());

}  // namespace corvale::mods
