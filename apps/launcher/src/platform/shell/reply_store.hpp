// Large replies on their way to the page. Instead of a script that carries the whole reply as a
// string literal, the page is told a one-time address on the application's own scheme and
// fetches the body from there, so that the web process's JSON reader parses it once. The body
// is kept in one copy until it is fetched, handed out once, and forgotten when the page that
// made the call goes. Main thread only.
//
// The body is kept gzip-compressed: the web view takes a body from the scheme in small pieces,
// each a turn of the main loop, so that a roster of many megabytes took most of a second to
// arrive; compressed it is a fifth of that, and the page's DecompressionStream undoes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::shell {

// Replies of this size or more go by the scheme; smaller ones stay inside the script.
inline constexpr std::size_t large_reply_bytes = std::size_t{64} << 10;
// Where the one-time addresses live on the page's origin.
inline constexpr std::string_view reply_path_prefix = "/__reply/";

// `text` gzip-compressed at the fastest level; none if the compressor fails. Safe on any thread.
std::optional<std::string> gzip(std::string_view text);

class ReplyStore {
 public:
  // `token` is this run's secret; every address carries it.
  explicit ReplyStore(std::string token) : token_(std::move(token)) {}

  // Keeps `body` for one fetch by the document of `generation`; returns its path
  // ("/__reply/<token>/<n>"). The oldest replies not fetched go once too many wait.
  std::string put(std::uint64_t generation, std::string body);

  // The body at `uri`, once: none for an address of another origin, a wrong token, a path not
  // handed out or already fetched, or a reply made for another document.
  std::optional<std::string> take(std::string_view uri, std::uint64_t generation);

  // Forgets the replies of every document before `generation` (the page was reloaded).
  void drop_before(std::uint64_t generation);

  // Whether `path` is in the replies' part of the origin (served from here, never a page file).
  static bool is_reply_path(std::string_view path) { return path.starts_with(reply_path_prefix); }

  std::size_t waiting() const { return entries_.size(); }

  // At most this many replies wait for their fetch.
  static constexpr std::size_t max_waiting = 32;

 private:
  struct Entry {
    std::uint64_t generation;
    std::string body;
  };
  std::string token_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> entries_;  // by number, oldest first
};

}  // namespace corvale::shell
