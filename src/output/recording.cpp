/*
 * Holds what a piece of work writes to both streams until it can go to a real output in order. The
 * bytes lie end to end in pooled blocks, while pieces_ records the stream and length of each
 * stretch, which replay() uses to separate them again. Once past_limit_ supplies an output, the
 * recording is replayed there and later writes go straight to it.
 */
#include "output/recording.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace kwz {

block_pool::block block_pool::take() {
  {
    // The lock covers only the free list; it is released before a new block is allocated.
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

recording::recording(block_pool& blocks, std::size_t limit, std::function<output*()> past_limit)
    : blocks_(blocks), limit_(limit), past_limit_(std::move(past_limit)) {}

recording::~recording() { give_back(); }

void recording::give_back() {
  for (block_pool::block& b : data_) blocks_.give(std::move(b));
  data_.clear();
  // Marks the last block as full, so the next append() takes a fresh block instead of touching the
  // now empty data_.
  last_fill_ = block_pool::block_size;
  size_ = 0;
  pieces_.clear();
}

void recording::append(const char* data, std::size_t size) {
  while (size > 0) {
    if (last_fill_ == block_pool::block_size) {
      data_.push_back(blocks_.take());
      last_fill_ = 0;
    }
    const std::size_t room = block_pool::block_size - last_fill_;
    const std::size_t take = size < room ? size : room;
    std::memcpy(data_.back().get() + last_fill_, data, take);
    last_fill_ += take;
    size_ += take;
    data += take;
    size -= take;
  }
}

int recording::write(bool is_error, const char* data, std::size_t size) {
  if (const int error = failure_.load(); error != 0) return error;
  if (to_ != nullptr) {
    // Straight on: the run's output is this work's alone now.
    if (is_error) {
      to_->error_text({data, size});
    } else {
      to_->write_through({data, size});
    }
    return to_->error_code();
  }
  try {
    // Standard output's pieces run together; each of standard error's stays a write of its own,
    // as it was written.
    if (!is_error && !pieces_.empty() && !pieces_.back().is_error) {
      pieces_.back().size += size;
    } else {
      pieces_.push_back({is_error, size});
    }
    append(data, size);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  // Asked at most once per recording: if the answer is null, recording continues in memory beyond
  // the limit.
  if (!asked_ && size_ > limit_ && past_limit_) {
    asked_ = true;
    if (output* to = past_limit_(); to != nullptr) {
      // The bytes of this call are already appended, so the replay includes them and they must not
      // be written again.
      replay(*to);
      to_ = to;
      return to->error_code();
    }
  }
  return 0;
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
