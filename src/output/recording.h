// Standard output and standard error of one piece of work done on a worker (a whole file of a
// run), kept as pieces in the order they were written, to be written out later in the run's
// order; and, for work whose output grows past a limit, handed on as it comes once the run has
// got to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/output.h"

namespace kwz {

// Blocks of memory that recordings take and give back, so that a run over many files reuses the
// same few megabytes rather than asking the system for fresh pages for every file.
class block_pool {
 public:
  static constexpr std::size_t block_size = std::size_t{1} << 16;
  using block = std::unique_ptr<char[]>;

  block take();
  void give(block b);

 private:
  std::mutex mutex_;
  std::vector<block> free_;
};

class recording {
 public:
  // `past_limit` is called on the writing thread when the recording first passes `limit` bytes.
  // It returns where the rest goes, once everything before this work has been written there:
  // the recording is written there first, and every later piece goes straight on. Or null: the
  // recording goes on.
  recording(block_pool& blocks, std::size_t limit, std::function<output*()> past_limit);
  ~recording();
  recording(const recording&) = delete;
  recording& operator=(const recording&) = delete;

  sink& out() { return out_; }
  sink& err() { return err_; }

  // Writes the pieces into `to`, in order: standard output's after what `to` holds, standard
  // error's through error_text, which keeps the two streams' order; and empties the recording.
  void replay(output& to);
  // From now on every write fails with `error` (the run's output has failed: the work stops).
  void fail(int error) { failure_.store(error); }

 private:
  class stream final : public sink {
   public:
    stream(recording& r, bool is_error) : r_(r), is_error_(is_error) {}
    int write(const char* data, std::size_t size) override { return r_.write(is_error_, data, size); }

   private:
    recording& r_;
    bool is_error_;
  };
  struct piece {
    bool is_error;
    std::size_t size;
  };

  int write(bool is_error, const char* data, std::size_t size);
  void append(const char* data, std::size_t size);
  void give_back();

  block_pool& blocks_;
  std::size_t limit_;
  std::function<output*()> past_limit_;
  bool asked_ = false;
  output* to_ = nullptr;
  std::atomic<int> failure_{0};
  // The bytes, one block after another, the last filled up to `last_fill_`.
  std::vector<block_pool::block> data_;
  std::size_t last_fill_ = block_pool::block_size;
  std::size_t size_ = 0;
  std::vector<piece> pieces_;
  stream out_{*this, false};
  stream err_{*this, true};
};

}  // namespace kwz
