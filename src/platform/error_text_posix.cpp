/*
 * Gets an error's words from the C library's own table.
 */
#include <cstring>

#include "platform/error_text.h"

namespace kwz {

std::string error_text(int error) { return std::strerror(error); }

}  // namespace kwz
