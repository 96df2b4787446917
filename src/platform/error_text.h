// The words of an error in messages ("? Error reading file: ..."), from its errno value. Both
// platforms give the same words for the same errno, so a failure reads the same on either.
#pragma once

#include <string>

namespace kwz {

std::string error_text(int error);

}  // namespace kwz
