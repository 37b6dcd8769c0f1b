// The Workshop content folder on disk (one folder per item, named by its decimal id) with the
// display names a DayZ mod carries in meta.cpp and mod.cpp, and the mod plan of a server: which
// of its required mods are ready to link, missing, or not on the Workshop at all, and the link
// name of each ready one. Plain blocking functions; nothing here asks the Steam client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dayz-core/a2s/rules.hpp"
#include "locate.hpp"  // the JSON form of a path
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::mods {

namespace fs = std::filesystem;

// One item folder of the Workshop content folder.
struct LocalMod {
  fs::path path;                        // the content folder joined with the name as listed
  std::optional<std::string> meta_name;  // from meta.cpp
  std::optional<std::string> mod_name;   // from mod.cpp
  std::uint64_t workshop_id = 0;
  bool operator==(const LocalMod&) const = default;
};

// Ascending by id; the key equals the value's id.
using LocalMods = std::map<std::uint64_t, LocalMod>;

// An optional single '+', then one or more ASCII digits, at most 2^64 - 1; leading zeros allowed.
std::optional<std::uint64_t> parse_workshop_id(std::string_view text);

// A config file larger than this gives no name: the files are a few hundred bytes, and the
// scan must not read whatever a Workshop author puts under the name into memory.
inline constexpr std::uintmax_t kModFileCap = 256u << 10;

// The display name of meta.cpp or mod.cpp: the quoted text of the first line `name = "..."`
// (a later line speaks only when the first quoted text is blank). None when the file is
// missing, not a regular file, larger than the cap, not UTF-8, or has no usable name line.
std::optional<std::string> read_mod_name(const fs::path& file);

// Every item folder (a directory, links followed, whose name is a Workshop id) with both names.
// Of two folders with the same id the one listed later wins. A missing folder is an empty map;
// any other failure to list it is the error.
zora_veve::Result<LocalMods, std::error_code> scan_workshop_items(const fs::path& workshop_dir);

// The ids of the item folders in listing order, duplicates kept; reads no file inside them.
// Never fails: a folder that cannot be listed gives an empty list.
std::vector<std::uint64_t> installed_ids_job(const fs::path& workshop_dir);

// ---- The mod plan -------------------------------------------------------------------------

struct ReadyMod {
  std::string link_name;  // the link's folder name without the leading "@"
  fs::path source_path;   // the item folder
  std::uint64_t workshop_id = 0;
  bool operator==(const ReadyMod&) const = default;
};

struct MissingMod {
  std::uint64_t workshop_id = 0;
  std::string name;  // the server's name as sent, or the id in decimal when it sent none
  bool operator==(const MissingMod&) const = default;
};

struct UnavailableMod {
  std::string name;  // the server's name made folder-safe, or "(unnamed)"
  bool present_locally = false;  // the game folder holds a directory "@" + name
  bool operator==(const UnavailableMod&) const = default;
};

struct ModPlan {
  std::vector<ReadyMod> ready;
  std::vector<MissingMod> missing;
  std::vector<UnavailableMod> unavailable;
};

inline constexpr std::string_view kUnnamed = "(unnamed)";
// A link name is cut to this many bytes (on a character boundary) so "@" + name stays well
// inside the file system's 255-byte name limit and stays readable.
inline constexpr std::size_t kLinkNameMaxBytes = 96;

// A display name made safe as one folder name that also survives the game's command line:
// drops ! " % & * / : < > ? @ \ ^ | ' and every control or format character, replaces each run
// of white space and ';' inside the name with one '_', trims white space, cuts to
// kLinkNameMaxBytes, strips trailing full stops, and appends '_' to a device name (CON, PRN,
// AUX, NUL, COM1-9, LPT1-9, any ASCII case). Invalid UTF-8 reads as U+FFFD. May be empty.
std::string sanitize_link_name(std::string_view name);

// Sorts the server's mods (in its order) into ready, missing and unavailable. Link names are
// unique within the plan, compared without letter case: a name another id already holds gets
// "_" and the id appended. Touches the disk only to test the folders of unavailable mods.
ModPlan plan_mods(const std::vector<zora_veve::a2s::RulesMod>& server_mods, const LocalMods& local,
                  const fs::path& dayz_dir);

}  // namespace corvale::mods

template <>
struct zora_veve::json::Record<corvale::mods::ReadyMod> {
  using R = corvale::mods::ReadyMod;
  static constexpr std::string_view name = "ReadyMod";
  static constexpr auto fields =
      std::make_tuple(json::req("workshop_id", &R::workshop_id), json::req("link_name", &R::link_name),
                      json::req("source_path", &R::source_path));
};

template <>
struct zora_veve::json::Record<corvale::mods::MissingMod> {
  using M = corvale::mods::MissingMod;
  static constexpr std::string_view name = "MissingMod";
  static constexpr auto fields =
      std::make_tuple(json::req("workshop_id", &M::workshop_id), json::req("name", &M::name));
};

template <>
struct zora_veve::json::Record<corvale::mods::UnavailableMod> {
  using U = corvale::mods::UnavailableMod;
  static constexpr std::string_view name = "UnavailableMod";
  static constexpr auto fields = std::make_tuple(json::req("name", &U::name),
                                                 json::req("present_locally", &U::present_locally));
};
