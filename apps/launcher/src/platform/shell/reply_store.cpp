#include "platform/shell/reply_store.hpp"

#include <charconv>

#include "platform/shell/bridge.hpp"

namespace corvale::shell {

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
  if (ec != std::errc{} || end != path.data() + path.size() || path.starts_with('0')) {
    return std::nullopt;
  }
  auto it = entries_.find(n);
  if (it == entries_.end() || it->second.generation != generation) return std::nullopt;
  std::string body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

void ReplyStore::drop_before(std::uint64_t generation) {
  std::erase_if(entries_, [&](const auto& e) { return e.second.generation < generation; });
}

}  // namespace corvale::shell
