// Memory the program asks the system for ahead of use.
#pragma once

#include <cstddef>

namespace corvale::platform {

// Has the system back the whole pages of [data, data + bytes) at once, for a large buffer that
// is about to be written from start to end: one call instead of a fault at each first touch of
// a page. Only a hint; where the system cannot, the pages come as they are touched.
void back_pages(void* data, std::size_t bytes);

}  // namespace corvale::platform
