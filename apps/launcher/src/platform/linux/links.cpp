// Directory links as symbolic links: symlink(2), lstat(2), realpath(3) and unlink(2). unlink
// never removes a directory, so a real folder in a link's place cannot be deleted even if it
// appears between the examination and the removal.
#include "platform/links.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace corvale::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

class SymbolicLinks final : public DirLinks {
 public:
  std::error_code create_directories(const fs::path& dir) override {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && !fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
  }

  std::error_code make_link(const fs::path& link, const fs::path& target) override {
    if (::symlink(target.c_str(), link.c_str()) != 0) return last_error();
    return {};
  }

  bool is_link(const fs::path& entry, std::error_code& ec) override {
    ec.clear();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) ec = last_error();
      return false;
    }
    return S_ISLNK(st.st_mode);
  }

  std::optional<fs::path> link_target(const fs::path& entry) override {
    std::error_code ec;
    if (!is_link(entry, ec) || ec) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(entry.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return fs::path(resolved.get());
  }

  std::error_code remove_link(const fs::path& entry) override {
    std::error_code ec;
    if (!is_link(entry, ec)) return ec ? ec : std::make_error_code(std::errc::operation_not_permitted);
    if (::unlink(entry.c_str()) != 0) return last_error();
    return {};
  }
};

}  // namespace

DirLinks& system_links() {
  static auto* links = new SymbolicLinks();
  return *links;
}

}  // namespace corvale::platform
