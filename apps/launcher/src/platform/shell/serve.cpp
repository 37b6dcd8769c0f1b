/*
 * Serves one page file for a request on the application's scheme. The asset is resolved by path
 * and decompressed, then returned with its Content-Type. An HTML document also gets a
 * Content-Security-Policy built from the directives and its own script hashes.
 */
#include "platform/shell/serve.hpp"

#include "dayz-core/support/log.hpp"
#include "platform/shell/bridge.hpp"

namespace corvale::shell {

zora_veve::Result<PageFile, ServeError> serve_page_file(const AssetTable* assets,
                                                        std::span<const CspDirective> csp,
                                                        std::string_view uri,
                                                        std::string_view path) {
  // Only a missing table or a foreign address is marked not_found. A failed lookup or
  // decompression is an error with not_found false.
  if (!assets || !is_app_uri(uri)) return zora_veve::fail(ServeError{true, "not found"});
  const Asset* asset = assets->resolve(path.empty() ? "/" : path);
  auto body = asset ? decompress(*asset) : zora_veve::fail(std::string("no document"));
  if (!body) {
    ZV_LOG(error, "corvale::platform::shell", "could not serve a page file",
           zora_veve::log::field("error", body.error()));
    return zora_veve::fail(ServeError{false, std::move(body).error()});
  }
  PageFile file;
  file.body = std::move(*body);
  file.media_type = std::string(asset->media_type);
  file.headers.emplace_back("Content-Type", file.media_type);
  if (file.media_type.starts_with("text/html")) {
    auto hashes = assets->hashes_for(asset->key);
    file.headers.emplace_back("Content-Security-Policy", policy_text(csp, hashes));
  }
  return file;
}

}  // namespace corvale::shell
