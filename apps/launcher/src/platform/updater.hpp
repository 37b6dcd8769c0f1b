// The program's self-update: asking the update service for its release description, comparing
// versions, downloading the package with progress and a size cap, checking its minisign
// signature (Ed25519, libsodium) and replacing the installed program atomically.
//
// Only https is spoken; every failure is a text for the user and leaves the installed program
// as it was. Blocking calls: run them off the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dayz-core/support/result.hpp"

namespace corvale::updater {

using Error = std::string;
template <class T>
using Result = zora_veve::Result<T, Error>;

struct Config {
  std::string endpoint{};          // https URL with {{target}} and {{current_version}}
  std::string public_key{};        // base64 of a minisign public-key file
  std::string current_version{};   // the running program's version
  std::string target = "linux";  // replaces {{target}}
  std::string platform = "linux-x86_64";  // the key looked up in a description's `platforms`
  std::filesystem::path program{};  // the installed program file that an update replaces
  std::string ca_file{};
  std::string download_page{};    // offered when the program cannot replace itself            // extra trust anchors (tests); empty: the system's store
  std::size_t max_description_bytes = 256u << 10;
  std::size_t max_package_bytes = 512u << 20;
  long timeout_ms = 600'000;
  // Whether a folder may be written by this process; replaced by tests.
  std::function<bool(const std::filesystem::path&)> folder_writable{};
};

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release identifiers, empty for a release
};
// Semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; none when malformed.
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a sorts before, with or after b (build metadata ignored).
int compare(const Version& a, const Version& b);

struct Release {
  std::string version{};
  std::optional<std::string> notes{};
  std::optional<std::string> pub_date{};
  std::string url{};        // https address of the package
  std::string signature{};  // base64 of a minisign signature file
};

// Reads a release description: an object with `version`, `notes`, `pub_date` and either
// `url` + `signature` at the top level or inside `platforms[platform]`.
Result<Release> read_release(std::string_view json, std::string_view platform);

// Checks `data` against a minisign signature file with the public key (both base64 of the
// file): algorithm, key id, the signature over the data, and the global signature over the
// signature and its trusted comment. Gives the trusted comment.
Result<std::string> verify(std::string_view data, std::string_view signature_b64,
                           std::string_view public_key_b64);

// Writes `bytes` to a temporary file in the program's folder, makes it executable, syncs it
// and renames it over the program. On any failure the program stays as it was.
Result<void> replace_program(const std::filesystem::path& program, std::string_view bytes);

// Why the program cannot replace itself in place, or none when it can.
std::optional<std::string> install_blocked(const Config& config);

struct Offer {
  Release release;
  std::optional<std::string> blocked{};  // install_blocked() at check time
};

// Asks the service; none when the release is not newer than the running version.
Result<std::optional<Offer>> check(const Config& config);

struct Events {
  std::function<void(std::optional<uint64_t> size)> started{};
  std::function<void(std::size_t bytes)> progress{};
  std::function<void()> finished{};
};

// Downloads the release's package, verifies it and replaces the program.
Result<void> download_and_install(const Config& config, const Release& release,
                                  const Events& events);

// The shell command names the page calls.
inline constexpr std::string_view cmd_check = "shell.updater_check";
inline constexpr std::string_view cmd_install = "shell.updater_install";

}  // namespace corvale::updater
