// Names as the two kinds of system spell them: UTF-8 bytes in the tool, UTF-16 units on Windows.
// A Windows name need not be valid UTF-16 (a lone surrogate is a legal name), so the UTF-8 side
// is the generalised form that writes a lone surrogate as its own three bytes: every name goes
// to UTF-8 and back unchanged. Plain C++, so the rules built on it are tested on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kwz {

std::string utf8_of(std::u16string_view units);

// Bytes that start no UTF-8 sequence (which Windows never hands out) become U+FFFD.
std::u16string utf16_of(std::string_view text);

// The code points of a UTF-8 text. A byte that starts no sequence becomes
// not_utf8_base + the byte, a value outside Unicode, so that different bytes stay different.
inline constexpr char32_t not_utf8_base = 0x110000;
std::u32string code_points_of(std::string_view text);

}  // namespace kwz
