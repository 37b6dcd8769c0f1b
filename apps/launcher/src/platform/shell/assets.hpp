// The page files compiled into the program: Brotli-compressed bytes under their request
// path, their content types, and the script hashes that go into the content security policy.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dayz-core/support/result.hpp"

namespace corvale::shell {

struct Asset {
  std::string_view key;         // request path, beginning with "/"
  std::string_view media_type;  // the Content-Type it is answered with
  std::span<const unsigned char> compressed;  // Brotli (RFC 7932)
  std::size_t size = 0;                       // length once decompressed
};

// Hashes of the inline scripts of one page ("'sha256-...'").
struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const Asset> assets;
  std::span<const std::string_view> global_hashes;  // one per script file
  std::span<const PageHashes> page_hashes;

  const Asset* find(std::string_view key) const;
  // The asset that answers a request path: the file itself, or the document when the path
  // names no file. A query string or fragment is ignored.
  const Asset* resolve(std::string_view path) const;
  // The global hashes followed by the page's own, for that page's policy.
  std::vector<std::string_view> hashes_for(std::string_view key) const;
};

inline constexpr std::string_view document_key = "/index.html";

// The table generated from the page's build.
const AssetTable& embedded_assets();

// Decompresses one asset; fails when the stored bytes are not a Brotli stream of the
// recorded length.
zora_veve::Result<std::string, std::string> decompress(const Asset& asset);

}  // namespace corvale::shell
