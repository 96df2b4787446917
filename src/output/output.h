// The one output layer every byte of the tool goes through: a large buffer in front of standard
// output, and standard error written through at once after the buffered output has been flushed,
// so the two keep their relative order. A failed write is recorded here and nowhere else; once it
// has failed, further output is dropped and the run stops at its next check of failed().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kwz {

class block_pool;

// Where bytes end up. write() returns 0 on success or an errno value.
class sink {
 public:
  virtual ~sink() = default;
  virtual int write(const char* data, std::size_t size) = 0;
  // Before memory is kept that stands for output not written yet (the page's figures of a file
  // dumped ahead of its turn): room for its bytes among what the run holds ahead, waiting as a
  // write would. True when they were counted, to be given back with let_go; false when they
  // are not (nothing counts them here, the file's turn has come, or the run stops). held()
  // counts memory kept already, without waiting.
  virtual bool hold(std::size_t bytes) {
    (void)bytes;
    return false;
  }
  virtual bool held(std::size_t bytes) {
    (void)bytes;
    return false;
  }
  virtual void let_go(std::size_t bytes) { (void)bytes; }
  // Blocks of memory this sink takes from (a recording's, which a run shares), if any: for
  // memory its writer holds for output to come, so that both reuse the same blocks.
  virtual block_pool* blocks() { return nullptr; }
};

// A string in memory, for tests and the fuzzer. Past `limit` bytes it fails with ENOSPC, which
// stops a run the way a full disk would.
class string_sink final : public sink {
 public:
  explicit string_sink(std::size_t limit = SIZE_MAX) : limit_(limit) {}
  int write(const char* data, std::size_t size) override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t limit_;
};

// A growing string in memory, reused from run to run: a worker's formatted records before they
// are written in order.
class memory_sink final : public sink {
 public:
  int write(const char* data, std::size_t size) override;
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Where nothing may be written: a write throws standard_error_refused, which its owner catches
// to give the work that wanted to write back (a worker's batch hands such a record back to the
// walk in order), so that nothing lands in the wrong stream.
struct standard_error_refused {};
class refusing_sink final : public sink {
 public:
  int write(const char*, std::size_t) override { throw standard_error_refused{}; }
};

// Told of the output's writes as they happen, on the thread that makes them: the progress line
// on standard error steps aside for them (output/progress.h).
class output_watcher {
 public:
  virtual ~output_watcher() = default;
  virtual void before_error_text() = 0;
  virtual void after_error_text() = 0;
  virtual void before_output() = 0;  // bytes about to go to standard output
  virtual void after_output(char last) = 0;  // they went, the last of them `last`
};

class output {
 public:
  // The largest single reserve(); every field the tool writes fits well inside it.
  static constexpr std::size_t reserve_max = 4096;
  static constexpr std::size_t default_buffer_size = std::size_t{1} << 18;

  output(sink& out, sink& err, std::size_t buffer_size = default_buffer_size);
  ~output();
  output(const output&) = delete;
  output& operator=(const output&) = delete;

  void write(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(end_ - pos_)) {
      std::memcpy(pos_, text.data(), text.size());
      pos_ += text.size();
    } else {
      write_long(text);
    }
  }
  void put(char c) {
    if (pos_ == end_) flush();
    *pos_++ = c;
  }
  // Room for n <= reserve_max bytes at the returned pointer; finish with commit(end).
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) flush();  // the buffer holds at least 2 * reserve_max
    return pos_;
  }
  void commit(char* end) { pos_ = end; }

  // A large block written straight to standard output after what is buffered, without a copy
  // into the buffer.
  void write_through(std::string_view text);

  // Bytes handed to this output so far, the buffered ones included.
  std::uint64_t written() const { return handed_ + static_cast<std::uint64_t>(pos_ - begin_); }

  // Writes a line (or lines) of standard error right away, after everything buffered so far. It
  // may hold names and a file's texts: where standard error is a terminal, each control byte in
  // it but a final LF shows as a stand-in (render/terminal_text.h).
  void error_text(std::string_view text);
  // The tool's own text for standard error (the usage lines), as it is, after what is buffered.
  void error_lines(std::string_view text);

  // Whether standard output and standard error are terminals that must get a file's control
  // bytes as stand-ins: decided once for the run, before anything is written. The writers of
  // texts from a file and of names ask terminal_out(); to a file or a pipe both are false and
  // every byte goes out as it is.
  void show_on_terminals(bool out, bool err) {
    terminal_out_ = out;
    terminal_err_ = err;
  }
  bool terminal_out() const { return terminal_out_; }
  bool terminal_err() const { return terminal_err_; }
  // For JSON on a terminal: the C1 characters (U+0080 to U+009F, C2 80 to C2 9F in the UTF-8 of
  // standard output, which in JSON only a string can hold) go out as the escapes \u0080 to
  // \u009f, the same JSON value. Nothing changes where standard output is no terminal.
  void escape_c1_for_json() { c1_as_json_ = terminal_out_; }

  // Room for memory kept for output to come, and its return (sink::hold).
  bool hold(std::size_t bytes) { return out_.hold(bytes); }
  bool held(std::size_t bytes) { return out_.held(bytes); }
  block_pool* blocks() { return out_.blocks(); }
  void let_go(std::size_t bytes) { out_.let_go(bytes); }

  // The watcher of the writes from now on (null: none); it must outlive them.
  void watch(output_watcher* watcher) { watcher_ = watcher; }

  // Hands the buffered bytes to standard output; false once any write has failed.
  bool flush();
  bool failed() const { return error_ != 0; }
  // The errno of the first failed write (EPIPE for a closed pipe), 0 while none failed.
  int error_code() const { return error_; }

 private:
  void write_long(std::string_view text);
  // Hands bytes to standard output's sink; on a terminal, DEL as a space and (for JSON) the C1
  // characters as escapes.
  int send(const char* data, std::size_t size);

  sink& out_;
  sink& err_;
  std::uint64_t handed_ = 0;  // bytes flushed from the buffer or written through
  std::unique_ptr<char[]> buffer_;
  char* begin_;
  char* pos_;
  char* end_;
  int error_ = 0;
  output_watcher* watcher_ = nullptr;
  bool terminal_out_ = false;
  bool terminal_err_ = false;
  bool c1_as_json_ = false;
  bool held_c2_ = false;  // the last byte sent was a C2 held back, the next one decides
};

}  // namespace kwz
