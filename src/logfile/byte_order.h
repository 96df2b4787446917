// Big-endian field loads. Every multi-byte integer in a log file is stored most significant byte
// first; these read one from a pointer into a buffer and return its native value, leaving the
// buffer as it is, so no reader can see bytes another one has already turned round.
#pragma once

#include <cstdint>

namespace kwz {

inline std::uint16_t reverse2(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t reverse4(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline std::uint64_t reverse8(const std::uint8_t* p) {
  return (std::uint64_t{reverse4(p)} << 32) | reverse4(p + 4);
}

}  // namespace kwz
