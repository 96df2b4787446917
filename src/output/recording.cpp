#include "output/recording.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace kwz {

block_pool::block block_pool::acquire() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      block b = std::move(free_.back());
      free_.pop_back();
      return b;
    }
  }
  return block(new char[block_size]);
}

void block_pool::give(block b) {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(b));
}

recording::recording(block_pool& blocks, recording_room& room) : blocks_(blocks), room_(room) {}

recording::~recording() {
  give_back();
  let_go(held_);
}

void recording::give_back() {
  for (block_pool::block& b : data_) blocks_.give(std::move(b));
  data_.clear();
  pieces_.clear();
  if (size_ > 0) room_.released(size_);
  size_ = 0;
}

// Either all of the bytes or, after a lack of memory, none of them.
void recording::append(const char* data, std::size_t size) {
  std::size_t at = size_;
  while (size > 0) {
    const std::size_t block = at / block_pool::block_size, offset = at % block_pool::block_size;
    if (block == data_.size()) data_.push_back(blocks_.acquire());  // may throw: size_ is as it was
    const std::size_t room = block_pool::block_size - offset;
    const std::size_t take = size < room ? size : room;
    std::memcpy(data_[block].get() + offset, data, take);
    at += take;
    data += take;
    size -= take;
  }
  size_ = at;
}

int recording::write_straight(bool is_error, const char* data, std::size_t size) {
  // The run's output is this work's alone now.
  if (is_error) {
    to_->error_text({data, size});
  } else {
    to_->write_through({data, size});
  }
  return to_->error_code();
}

void recording::go_straight(output& to) {
  replay(to);
  to_ = &to;
  let_go(held_);
}

int recording::write(bool is_error, const char* data, std::size_t size) {
  if (const int error = failure_.load(); error != 0) return error;
  if (size == 0) return 0;
  if (to_ != nullptr) return write_straight(is_error, data, size);
  const recording_room::answer room = room_.room_for(size);
  if (room.to != nullptr) {
    go_straight(*room.to);
    return write_straight(is_error, data, size);
  }
  if (!room.kept) {
    const int error = failure_.load();
    return error != 0 ? error : ECANCELED;
  }
  // Standard output's pieces run together; each of standard error's stays a write of its own,
  // as it was written.
  const bool joins = !is_error && !pieces_.empty() && !pieces_.back().is_error;
  try {
    if (!joins && pieces_.size() == pieces_.capacity()) pieces_.reserve(2 * pieces_.size() + 8);
    append(data, size);
  } catch (const std::bad_alloc&) {
    room_.released(size);
    return ENOMEM;
  }
  if (joins) {
    pieces_.back().size += size;
  } else {
    pieces_.push_back({is_error, size});  // into the room reserved
  }
  return 0;
}

// Counted as recorded bytes are, but given back by the work that holds them, or all at once
// when its turn comes: from then on its memory is no longer counted.
bool recording::hold(std::size_t bytes, bool may_wait) {
  if (to_ != nullptr || failure_.load() != 0 || bytes == 0) return false;
  if (may_wait ? !room_.room_for(bytes).kept : !room_.held_anyway(bytes)) return false;
  held_ += bytes;
  return true;
}

void recording::let_go(std::size_t bytes) {
  const std::size_t back = bytes < held_ ? bytes : held_;
  held_ -= back;
  if (back > 0) room_.released(back);
}

bool recording::straight_if_turn() {
  if (to_ != nullptr) return true;
  if (failure_.load() != 0) return false;
  output* to = room_.turn_if_come();
  if (to == nullptr) return false;
  go_straight(*to);
  return true;
}

void recording::replay(output& to) {
  std::size_t block = 0, at = 0;  // where the next piece starts
  std::string error_piece;
  for (const piece& p : pieces_) {
    if (p.is_error) error_piece.clear();
    for (std::size_t left = p.size; left > 0;) {
      const std::size_t room = block_pool::block_size - at;
      const std::size_t take = left < room ? left : room;
      const std::string_view part(data_[block].get() + at, take);
      if (p.is_error) {
        // An error piece may span blocks; joining its parts first lets it go out as one write.
        error_piece.append(part);
      } else {
        to.write_through(part);
      }
      at += take;
      left -= take;
      if (at == block_pool::block_size) {
        ++block;
        at = 0;
      }
    }
    if (p.is_error) to.error_text(error_piece);
    if (to.failed()) break;
  }
  // The blocks return to the pool even when a failed output ended the loop early.
  give_back();
}

}  // namespace kwz
