// Small helpers that put one number or text into the output buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/number_format.h"
#include "render/output.h"

namespace kwz {

inline void emit(output& out, std::string_view text) { out.write(text); }
inline void emit_hex(output& out, std::uint64_t v, int min_width = 0) {
  out.commit(write_hex(out.reserve(24), v, min_width));
}
inline void emit_u32(output& out, std::uint32_t v) { out.commit(write_u32(out.reserve(24), v)); }
inline void emit_u32_padded(output& out, std::uint32_t v, int width, char pad = ' ') {
  out.commit(write_u32_padded(out.reserve(24), v, width, pad));
}

}  // namespace kwz
