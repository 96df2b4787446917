#include "output/recording.h"

#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

namespace kwz {

recording::recording(std::size_t limit, std::function<output*()> past_limit)
    : limit_(limit), past_limit_(std::move(past_limit)) {}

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
    bytes_.append(data, size);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (!asked_ && bytes_.size() > limit_ && past_limit_) {
    asked_ = true;
    if (output* to = past_limit_(); to != nullptr) {
      replay(*to);
      to_ = to;
      return to->error_code();
    }
  }
  return 0;
}

void recording::replay(output& to) {
  std::size_t at = 0;
  for (const piece& p : pieces_) {
    const std::string_view text(bytes_.data() + at, p.size);
    at += p.size;
    if (p.is_error) {
      to.error_text(text);
    } else {
      to.write_through(text);
    }
    if (to.failed()) break;
  }
  bytes_.clear();
  bytes_.shrink_to_fit();
  pieces_.clear();
}

}  // namespace kwz
