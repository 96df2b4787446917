// dump_kwz._core.Follower (follow.cpp): the follow of a log file, for LogFile.follow.
#pragma once

#include <pybind11/pybind11.h>

namespace kwz {
void bind_follow(pybind11::module_& m);
}  // namespace kwz
