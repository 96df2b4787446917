// Fixed text into a character buffer, as every writer puts it: the bytes at p, the end returned
// (no terminator). The caller has reserved the room.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kwz {

// A literal's characters, without its terminator: a copy of a size the compiler knows.
template <std::size_t n>
inline char* put(char* p, const char (&literal)[n]) {
  std::memcpy(p, literal, n - 1);
  return p + (n - 1);
}

inline char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace kwz
