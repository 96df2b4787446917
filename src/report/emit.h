// Writing a line's parts into an output buffer: texts, characters and numbers in the forms the
// printers use, so that each line's format reads as one call, e.g.
//   emit(out, "\nQZQZ #", dec{number}, " start: 0x", file_pos{start}, " size: 0x", hex{length}, "\n");
#pragma once

#include <cstdint>
#include <string_view>

#include "output/output.h"
#include "render/number_format.h"

namespace kwz {

struct hex {  // "%x", zero-padded to at least `width` digits
  std::uint64_t v;
  int width = 0;
};
struct dec {  // "%u", right-aligned in `width` places with `pad`
  std::uint32_t v;
  int width = 0;
  char pad = ' ';
};
struct file_pos {  // a file position as messages show it: its low 32 bits in hexadecimal
  std::uint64_t v;
};

inline void emit_part(output& out, std::string_view text) { out.write(text); }
inline void emit_part(output& out, const char* text) { out.write(text); }
inline void emit_part(output& out, char c) { out.put(c); }
inline void emit_part(output& out, hex h) { out.commit(write_hex(out.reserve(24), h.v, h.width)); }
inline void emit_part(output& out, dec d) { out.commit(write_u32_padded(out.reserve(24), d.v, d.width, d.pad)); }
inline void emit_part(output& out, file_pos a) {
  out.commit(write_hex(out.reserve(24), static_cast<std::uint32_t>(a.v), 0));
}

template <typename... Parts>
void emit(output& out, const Parts&... parts) {
  (emit_part(out, parts), ...);
}

}  // namespace kwz
