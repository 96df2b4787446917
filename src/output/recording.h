// Standard output and standard error of one piece of work done on a worker (a whole file of a
// run), kept as pieces in the order they were written, to be written out later in the run's
// order; and, once the run has got to the work (its turn), handed on as it comes. The run bounds
// what its recordings hold in all, with the memory their work holds for output to come
// (sink::hold): a recording that would pass that waits for room, or for its turn.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

  block acquire();
  void give(block b);

 private:
  std::mutex mutex_;
  std::vector<block> free_;
};

// The run's side of its recordings: what they may hold in all, and each one's turn.
class recording_room {
 public:
  virtual ~recording_room() = default;
  struct answer {
    bool kept = false;     // the bytes fit, and are counted
    output* to = nullptr;  // or the recording's turn has come: the run's output
  };
  // On the writing thread, before the recording keeps `bytes` more: waits while they do not fit
  // in what the recordings may hold, unless the recording's turn comes first. Neither kept nor a
  // turn: the run stops.
  virtual answer room_for(std::size_t bytes) = 0;
  // Memory the work keeps already for output to come, counted with the bytes recorded without
  // waiting: false once the turn has come (or the run stops).
  virtual bool held_anyway(std::size_t bytes) = 0;
  // On the writing thread, without waiting: the run's output once the recording's turn has
  // come, else null.
  virtual output* turn_if_come() = 0;
  // Bytes kept before are given back: written out, dropped, or memory held and freed.
  virtual void released(std::size_t bytes) = 0;
};

class recording {
 public:
  recording(block_pool& blocks, recording_room& room);
  ~recording();
  recording(const recording&) = delete;
  recording& operator=(const recording&) = delete;

  sink& out() { return out_; }
  sink& err() { return err_; }

  // Writes the pieces into `to`, in order: standard output's after what `to` holds, standard
  // error's through error_text, which keeps the two streams' order; and empties the recording.
  void replay(output& to);
  // On the writing thread: whether the writes go straight into the run's output; once the
  // recording's turn has come they do from the next one on, after what was recorded.
  bool straight_if_turn();
  // From now on every write fails with `error` (the run's output has failed: the work stops).
  void fail(int error) { failure_.store(error); }

 private:
  class stream final : public sink {
   public:
    stream(recording& r, bool is_error) : r_(r), is_error_(is_error) {}
    int write(const char* data, std::size_t size) override { return r_.write(is_error_, data, size); }
    bool hold(std::size_t bytes) override { return r_.hold(bytes, true); }
    bool held(std::size_t bytes) override { return r_.hold(bytes, false); }
    block_pool* blocks() override { return &r_.blocks_; }
    void let_go(std::size_t bytes) override { r_.let_go(bytes); }

   private:
    recording& r_;
    bool is_error_;
  };
  struct piece {
    bool is_error;
    std::size_t size;
  };

  int write(bool is_error, const char* data, std::size_t size);
  bool hold(std::size_t bytes, bool may_wait);
  void let_go(std::size_t bytes);
  int write_straight(bool is_error, const char* data, std::size_t size);
  void append(const char* data, std::size_t size);
  void go_straight(output& to);
  void give_back();

  block_pool& blocks_;
  recording_room& room_;
  output* to_ = nullptr;
  std::atomic<int> failure_{0};
  // The bytes, one block after another (the last ones possibly not used yet).
  std::vector<block_pool::block> data_;
  std::size_t size_ = 0;
  std::size_t held_ = 0;  // bytes held for output to come (hold) and counted
  std::vector<piece> pieces_;
  stream out_{*this, false};
  stream err_{*this, true};
};

}  // namespace kwz
