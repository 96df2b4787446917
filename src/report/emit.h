// Writing a line's parts into an output buffer: texts, characters and numbers in the forms the
// printers use, so that each line's format reads as one call, e.g.
//   emit(out, "\nQZQZ #", dec{number}, " start: 0x", file_pos{start}, " size: 0x", hex{length}, "\n");
#pragma once

#include <cstdint>
#include <string_view>

#include "output/output.h"
#include "render/number_format.h"
#include "render/terminal_text.h"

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
// A log file's text (Latin-1) and a name as the system gave it (a file name, a key as given): as
// they are, but on a terminal with a stand-in for each control byte (render/terminal_text.h).
struct file_text {
  std::string_view v;
};
struct name_text {
  std::string_view v;
};

// Text for a terminal through `write` (which never lengthens it), in pieces that fit a reserve
// and do not split a UTF-8 sequence.
template <char* (*write)(char*, std::string_view)>
void write_for_terminal(output& out, std::string_view text) {
  while (!text.empty()) {
    std::size_t n = text.size() < output::reserve_max ? text.size() : output::reserve_max;
    for (int back = 0; n < text.size() && back < 3 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80; ++back) --n;
    out.commit(write(out.reserve(n), text.substr(0, n)));
    text.remove_prefix(n);
  }
}

inline void emit_part(output& out, std::string_view text) { out.write(text); }
inline void emit_part(output& out, const char* text) { out.write(text); }
inline void emit_part(output& out, char c) { out.put(c); }
inline void emit_part(output& out, hex h) { out.commit(write_hex(out.reserve(24), h.v, h.width)); }
inline void emit_part(output& out, dec d) { out.commit(write_u32_padded(out.reserve(24), d.v, d.width, d.pad)); }
inline void emit_part(output& out, file_pos a) {
  out.commit(write_hex(out.reserve(24), static_cast<std::uint32_t>(a.v), 0));
}

inline void emit_part(output& out, file_text t) {
  if (!out.terminal_out()) return out.write(t.v);
  write_for_terminal<write_terminal_latin1>(out, t.v);
}
inline void emit_part(output& out, name_text t) {
  if (!out.terminal_out()) return out.write(t.v);
  write_for_terminal<write_terminal_name>(out, t.v);
}

template <typename... Parts>
void emit(output& out, const Parts&... parts) {
  (emit_part(out, parts), ...);
}

}  // namespace kwz
