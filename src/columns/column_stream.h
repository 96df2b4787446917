// A columnar read of one file on a thread of its own: the walk fills chunks of columns (a
// column_reader), and the caller takes them one at a time as they are handed over, so that it
// converts one while the next fills. At most one chunk waits between the two, so memory stays
// flat. Stopping the stream, or destroying it, ends the walk soon and joins its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "columns/column_reader.h"
#include "logfile/byte_source.h"
#include "logfile/selection.h"
#include "parallel/parallel_areas.h"

namespace kwz {

struct column_request {
  selection chosen;
  column_options options;
  parallel_options parallel;
};

class column_stream final : private chunk_sink {
 public:
  // Reads `base` through a window of its own (window_source), so that several streams may read
  // one open file at once.
  column_stream(std::shared_ptr<const byte_source> base, column_request request);
  ~column_stream() override;
  column_stream(const column_stream&) = delete;
  column_stream& operator=(const column_stream&) = delete;

  enum class status {
    chunk,    // `out` holds the next chunk; more follow
    last,     // the walk is over: `out` holds its last rows (none once taken), summary() is
              // final; a read error of the medium is among the problems
    waiting,  // nothing yet within the wait
  };
  // Waits up to `wait` for the next chunk. Rethrows what ended the walk's thread early (a lack
  // of memory outside the records, which the walk reports itself).
  status next(column_chunk& out, std::chrono::milliseconds wait);
  // Ends the walk soon, from any thread; chunks not yet taken are dropped.
  void stop();

  const file_summary& summary() const { return reader_.summary(); }

 private:
  bool accept_chunk(column_chunk& chunk) override;
  void run();

  std::shared_ptr<const byte_source> base_;
  column_request request_;
  column_reader reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  column_chunk waiting_;  // handed over, not yet taken
  bool full_ = false;     // waiting_ holds a chunk
  bool last_ = false;     // waiting_ holds the last one, or it has been taken
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything above is made
};

}  // namespace kwz
