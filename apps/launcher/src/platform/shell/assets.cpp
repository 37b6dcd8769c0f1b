/*
 * Maps request paths to compiled-in page files, gathers each page's policy hashes, and unpacks a
 * file's Brotli bytes. A path that names no file falls back to the document, whose lookup can
 * still return null if it is absent.
 */
#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

namespace corvale::shell {

const Asset* AssetTable::find(std::string_view key) const {
  // A linear scan where the first asset with an equal key wins.
  for (const Asset& a : assets) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

const Asset* AssetTable::resolve(std::string_view path) const {
  // For example, "/app.js?v=2#top" becomes "/app.js" before lookup.
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (const Asset* a = find(path)) return a;
  return find(document_key);
}

std::vector<std::string_view> AssetTable::hashes_for(std::string_view key) const {
  std::vector<std::string_view> out(global_hashes.begin(), global_hashes.end());
  for (const PageHashes& p : page_hashes) {
    if (p.page == key) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  }
  return out;
}

zora_veve::Result<std::string, std::string> decompress(const Asset& asset) {
  // The buffer holds exactly the recorded length, so a stream that decodes longer fails instead of
  // growing it.
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                        &decoded, reinterpret_cast<uint8_t*>(out.data()));
  // Catches a stream that ends short of the recorded length.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return zora_veve::fail(std::string("page file ") + std::string(asset.key) +
                           " is not stored correctly");
  }
  return out;
}

}  // namespace corvale::shell
