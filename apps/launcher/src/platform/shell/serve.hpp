// Answers a request of the application's scheme from the asset table: the page file with its
// Content-Type and, for an HTML document, the Content-Security-Policy with its script hashes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dayz-core/support/result.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/csp.hpp"

namespace corvale::shell {

struct PageFile {
  std::string body;
  std::string media_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
};

struct ServeError {
  bool not_found = false;  // the address is not the application's; answered "not found"
  std::string message;
};

// `uri` is the request's whole address, `path` its path (empty means "/"). Unknown paths
// answer with the document. A file that is not stored correctly fails with its text (logged).
zora_veve::Result<PageFile, ServeError> serve_page_file(const AssetTable* assets,
                                                        std::span<const CspDirective> csp,
                                                        std::string_view uri,
                                                        std::string_view path);

}  // namespace corvale::shell
