// The content type of a page file, chosen by its extension.
#pragma once

#include <string_view>

namespace corvale::shell {

// "text/html; charset=utf-8" for ".html", ...; "application/octet-stream" when unknown.
std::string_view media_type_for(std::string_view path);

}  // namespace corvale::shell
