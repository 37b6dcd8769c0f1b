// The listing farm filter: hosts that fill the list with generated empty servers (copied
// names, maps in equal shares, queues while nobody plays, huge slot counts) get every one of
// their entries marked `suspected_fake`. Nothing is removed or reordered.
#pragma once

#include <vector>

#include "dayz-core/roster/summary.hpp"

namespace zora_veve::roster {

void flag_listing_farms(std::vector<ServerSummary>& list);

}  // namespace zora_veve::roster
