// A temporary folder tree for the mod tests: real files, real folders and real symbolic
// links, removed when the tree goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace corvale::testing {

class TempTree {
 public:
  // Each instance makes its own new folder under the system temp directory, and the destructor
  // removes it with everything inside.
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvale-mods-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so pattern holds the created path afterwards;
    // if the folder cannot be made, the test process aborts because no later step could work.
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
  }
  // Copying is deleted so that two objects never remove the same folder.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Only joins the path and creates nothing on disk.
  std::filesystem::path operator/(std::string_view rel) const { return root_ / rel; }

  std::filesystem::path dir(std::string_view rel) const {
    auto p = root_ / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  // Missing parent folders are created first, and an existing file is overwritten; the bytes are
  // written unchanged, and empty content gives an empty file.
  std::filesystem::path file(std::string_view rel, std::string_view content) const {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
  }
  // The target does not have to exist, so a test can make a dangling link (as with "nowhere");
  // this throws if a file or link is already at the path.
  std::filesystem::path link(std::string_view rel, const std::filesystem::path& target) const {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_directory_symlink(target, p);
    return p;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace corvale::testing
