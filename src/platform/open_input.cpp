/*
 * Opens an input so that the caller can seek in it: one that cannot seek is first copied to its
 * end into a temporary file, which then takes its place.
 */
#include "platform/open_input.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kwz {

namespace {

constexpr std::size_t copy_piece = std::size_t{1} << 20;

// Copies what is left of `input` into `copy` and rewinds the copy.
bool copy_all(os_file& input, os_file& copy, int& error) {
  std::vector<std::uint8_t> piece(copy_piece);
  for (;;) {
    const std::int64_t n = input.read(piece.data(), piece.size(), error);
    if (n < 0) return false;
    if (n == 0) break;
    if (!copy.write_all(piece.data(), static_cast<std::size_t>(n), error)) return false;
  }
  // The writes left the position at the copy's end, where a first read would find nothing.
  return copy.seek(0, error);
}

}  // namespace

opened_input open_input(const std::string& name) {
  opened_input result;
  os_file file = os_file::open_read(name, result.error);
  if (!file.is_open()) {
    result.failed = opened_input::failure::cannot_open;
    return result;
  }
  if (!file.seekable()) {
    os_file copy = os_file::temporary(result.error);
    // Both steps report through result.error, and on failure result.file is never assigned.
    if (!copy.is_open() || !copy_all(file, copy, result.error)) {
      result.failed = opened_input::failure::cannot_copy;
      return result;
    }
    file = std::move(copy);
    result.copied = true;
  }
  result.file = std::move(file);
  return result;
}

}  // namespace kwz
