/*
 * Collects bytes in one buffer and passes them on to a sink when it fills or is flushed. Whatever
 * goes to standard output passes through send(), which rewrites some bytes on a terminal, save a
 * lone C2 the destructor may add. The first error code sticks in error_, after which flushing
 * still empties the buffer but sends nothing. Error text flushes first, so the two streams keep
 * their order.
 */
#include "output/output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "render/terminal_text.h"

namespace kwz {

int string_sink::write(const char* data, std::size_t size) {
  // The text never grows past limit_, so the subtraction cannot wrap. With limit 10 and 8 bytes
  // held, a write of 5 keeps 2 and fails.
  if (size > limit_ - text_.size()) {
    text_.append(data, limit_ - text_.size());
    return ENOSPC;
  }
  text_.append(data, size);
  return 0;
}

output::output(sink& out, sink& err, std::size_t buffer_size)
    : out_(out), err_(err), buffer_(new char[buffer_size < 2 * reserve_max ? 2 * reserve_max : buffer_size]) {
  begin_ = pos_ = buffer_.get();
  end_ = begin_ + (buffer_size < 2 * reserve_max ? 2 * reserve_max : buffer_size);
}

output::~output() {
  flush();
  // Checked after the flush, since that last send may itself hold a C2 back.
  if (held_c2_ && error_ == 0) out_.write("\xc2", 1);  // no C1 character followed it
}

int memory_sink::write(const char* data, std::size_t size) {
  text_.append(data, size);
  return 0;
}

bool output::flush() {
  if (pos_ != begin_) {
    const auto size = static_cast<std::size_t>(pos_ - begin_);
    if (watcher_ != nullptr) watcher_->before_output();
    if (error_ == 0) error_ = send(begin_, size);
    if (watcher_ != nullptr) watcher_->after_output(begin_[size - 1]);
    // Counted even when dropped, so written() does not fall back as pos_ returns to the start.
    handed_ += size;
    pos_ = begin_;
  }
  return error_ == 0;
}

void output::write_through(std::string_view text) {
  if (text.size() < static_cast<std::size_t>(end_ - begin_)) {
    write(text);
    return;
  }
  flush();
  if (watcher_ != nullptr) watcher_->before_output();
  if (error_ == 0) error_ = send(text.data(), text.size());
  if (watcher_ != nullptr && !text.empty()) watcher_->after_output(text.back());
  handed_ += text.size();
}

void output::write_long(std::string_view text) {
  while (!text.empty()) {
    if (pos_ == end_) flush();  // after a failure the buffer is reused and its contents dropped
    std::size_t room = static_cast<std::size_t>(end_ - pos_);
    std::size_t take = text.size() < room ? text.size() : room;
    std::memcpy(pos_, text.data(), take);
    pos_ += take;
    text.remove_prefix(take);
  }
}

int output::send(const char* data, std::size_t size) {
  if (!terminal_out_) return out_.write(data, size);
  // On a terminal: DEL, which only a file's text in a record line can bring this far (every
  // other writer has shown it as '?' or escaped it), as the space those lines make of a control
  // byte; and for JSON the C1 characters as escapes.
  std::string shown;
  shown.reserve(size + 16);
  if (held_c2_) shown += '\xc2';
  held_c2_ = false;
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    const bool c1 = c1_as_json_ && !shown.empty() && static_cast<unsigned char>(shown.back()) == 0xc2 && b >= 0x80 &&
                    b < 0xa0;
    if (c1) {
      shown.pop_back();
      static constexpr char digits[] = "0123456789abcdef";
      shown.append("\\u00").append(1, digits[b >> 4]).append(1, digits[b & 0xf]);
    } else {
      shown += b == 0x7f ? ' ' : static_cast<char>(b);
    }
  }
  if (c1_as_json_ && !shown.empty() && static_cast<unsigned char>(shown.back()) == 0xc2) {
    shown.pop_back();
    held_c2_ = true;
  }
  return shown.empty() ? 0 : out_.write(shown.data(), shown.size());
}

void output::error_text(std::string_view text) {
  if (!terminal_err_) return error_lines(text);
  const bool line_end = !text.empty() && text.back() == '\n';
  std::string shown = terminal_name(line_end ? text.substr(0, text.size() - 1) : text);
  if (line_end) shown += '\n';
  error_lines(shown);
}

void output::error_lines(std::string_view text) {
  // Before the watcher is told, because flush() makes its own before_output and after_output
  // calls, and the two pairs must not nest.
  flush();
  if (watcher_ != nullptr) watcher_->before_error_text();
  err_.write(text.data(), text.size());
  if (watcher_ != nullptr) watcher_->after_error_text();
}

}  // namespace kwz
