// Signals the process takes its own stance on.
#pragma once

namespace corvale::platform {

// A write to a closed pipe or socket (`corvale | head -1`, a peer gone) fails with an error
// instead of ending the process. Call first thing, before any thread exists.
void survive_broken_pipes();

}  // namespace corvale::platform
