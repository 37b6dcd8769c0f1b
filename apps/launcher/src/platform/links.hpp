// Directory links on the file system, as the mod links need them: make one, examine an entry
// without following it, resolve where it leads, and remove it. Removal only ever removes a
// link itself, never a real folder or file and never what a link leads to. No shell or other
// program is involved. Tests wrap the system's implementation to inject failures.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace corvale::platform {

class DirLinks {
 public:
  virtual ~DirLinks() = default;

  // Creates the folder and any missing parents.
  virtual std::error_code create_directories(const std::filesystem::path& dir) = 0;
  // Makes a directory link at `link` that leads to `target` (an absolute path).
  virtual std::error_code make_link(const std::filesystem::path& link,
                                    const std::filesystem::path& target) = 0;
  // Whether the entry itself (not followed) is a link; an entry that cannot be examined is an
  // error, a missing one is false.
  virtual bool is_link(const std::filesystem::path& entry, std::error_code& ec) = 0;
  // The canonical absolute path the entry leads to when it is a link that resolves; none when
  // it is no link, cannot be examined or does not resolve.
  virtual std::optional<std::filesystem::path> link_target(const std::filesystem::path& entry) = 0;
  // Removes the entry when it is a link; refuses (an error, nothing removed) anything else.
  virtual std::error_code remove_link(const std::filesystem::path& entry) = 0;
};

// The implementation of this system.
DirLinks& system_links();

}  // namespace corvale::platform
