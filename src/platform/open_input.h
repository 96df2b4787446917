// A named input opened so that it can be read at any position. An input that can only be read
// once in order (a pipe, a process substitution, a terminal) is first copied into an unnamed
// temporary file; memory stays flat however large the input.
#pragma once

#include <string>

#include "platform/os_file.h"

namespace kwz {

struct opened_input {
  enum class failure { none, cannot_open, cannot_copy };
  os_file file;  // open unless failed
  failure failed = failure::none;
  int error = 0;        // errno of the failure
  bool copied = false;  // the input could not seek: `file` is its temporary copy
};

// A read error while copying is a failed copy, never the input's end.
opened_input open_input(const std::string& name);

}  // namespace kwz
