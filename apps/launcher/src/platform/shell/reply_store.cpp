/*
 * Keeps replies until the page fetches them, and gzip-compresses them. put numbers each body with
 * a counter and returns a path that carries the run's token. take parses a whole URI back to that
 * number, hands the body out and erases it. drop_before clears the entries of earlier documents.
 */
#include "platform/shell/reply_store.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>

#include "platform/shell/bridge.hpp"

namespace corvale::shell {

std::optional<std::string> gzip(std::string_view text) {
  z_stream z{};
  // 15 window bits, +16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out;
  // JSON of a roster shrinks to about a fifth; the buffer grows if it does not.
  out.resize(std::max<std::size_t>(text.size() / 4, 64));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  std::size_t in_left = text.size();
  int status = Z_OK;
  // Input is fed in chunks of at most UINT_MAX bytes, because z_stream counts in uInt. Z_FINISH is
  // passed only after the last chunk has been handed over.
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && in_left > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
      in_left -= z.avail_in;
    }
    // A full buffer doubles, so 100 000 input bytes start at 25 000 and grow to 50 000.
    // Z_BUF_ERROR only means no progress was possible, so the loop goes on.
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, UINT_MAX));
    status = deflate(&z, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
  }
  std::size_t written = z.total_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  out.shrink_to_fit();
  return out;
}

std::string ReplyStore::put(std::uint64_t generation, std::string body) {
  while (entries_.size() >= max_waiting) entries_.erase(entries_.begin());
  std::uint64_t n = ++next_;
  entries_.emplace(n, Entry{generation, std::move(body)});
  return std::string(reply_path_prefix) + token_ + "/" + std::to_string(n);
}

std::optional<std::string> ReplyStore::take(std::string_view uri, std::uint64_t generation) {
  if (!uri.starts_with(app_origin)) return std::nullopt;
  std::string_view path = uri.substr(app_origin.size());
  if (!path.starts_with(reply_path_prefix)) return std::nullopt;
  path.remove_prefix(reply_path_prefix.size());
  // The token, compared whole, then the number and nothing after it (no query, no fragment).
  if (token_.empty() || !path.starts_with(token_)) return std::nullopt;
  path.remove_prefix(token_.size());
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), n);
  // Overflow, trailing text such as "?x" or "#y", and a leading zero are rejected, so "07" and "0"
  // never match. Numbers start at 1.
  if (ec != std::errc{} || end != path.data() + path.size() || path.starts_with('0')) {
    return std::nullopt;
  }
  auto it = entries_.find(n);
  // A mismatched generation leaves the entry in place.
  if (it == entries_.end() || it->second.generation != generation) return std::nullopt;
  std::string body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

void ReplyStore::drop_before(std::uint64_t generation) {
  std::erase_if(entries_, [&](const auto& e) { return e.second.generation < generation; });
}

}  // namespace corvale::shell
