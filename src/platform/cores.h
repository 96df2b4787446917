// How many cores the process may use; one implementation per platform.
#pragma once

namespace kwz {

// At least 1.
unsigned usable_cores();

}  // namespace kwz
