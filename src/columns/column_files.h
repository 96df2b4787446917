// Many files read as columns into one table: each file walked whole by a column_reader of its own
// on the workers of one pool (a big area's runs on the same pool, taken by the file's own thread
// while no worker has them), then every file's rows copied into one table of the union of their
// keys, each column allocated once and each file's part copied into place by a worker. The read
// runs on a thread of its own, so that the caller may wait for it in slices and stop it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "columns/column_reader.h"
#include "logfile/byte_source.h"
#include "logfile/selection.h"
#include "parallel/parallel_areas.h"
#include "parallel/work_pool.h"

namespace kwz {

// What became of one file of the read.
struct file_part {
  std::string name;
  bool opened = false;  // false: it could not be opened (failed, error), or the read stopped before it
  opened_input::failure failed = opened_input::failure::none;
  int error = 0;
  std::size_t rows = 0;  // its rows in the table, which follow those of the files before it
  std::vector<met_problem> problems;  // a read error of the medium among them
  std::uint64_t problems_dropped = 0;
  file_summary summary;
  alarm_table alarms;  // its alarm records, where the request walks alarm areas
};

struct files_request {
  selection chosen;
  column_options options;  // chunk_rows is ignored: every row goes into the one table
  parallel_options parallel;
  // After a file that cannot be opened no file is begun (the files before it are all read).
  bool stop_at_open_failure = false;
  std::function<opened_file(const std::string& name)> open = open_file_source;
};

// The read: the files' rows in the order of the files, a column per key of any of them in the
// order the files bring them (a file that lacks a key has nothing in its rows), and the files.
struct files_table {
  data_table data;
  std::vector<file_part> files;
};

class column_files {
 public:
  // Starts the read of `names`, in this order.
  column_files(std::vector<std::string> names, files_request request);
  ~column_files();
  column_files(const column_files&) = delete;
  column_files& operator=(const column_files&) = delete;

  // Waits up to `wait` for the read to end; true once it has.
  bool wait(std::chrono::milliseconds wait);
  // Ends the read soon, from any thread: files under way stop, no other is begun.
  void stop();
  // Once wait() said so: the table. Rethrows what ended the read's thread early (a lack of memory
  // outside the records).
  files_table hand_over();

 private:
  void run();
  void read_file(std::size_t i, work_pool& pool);
  void merge(work_pool& pool);
  bool stopping();

  std::vector<std::string> names_;
  files_request request_;
  files_table table_;
  std::vector<data_table> parts_;  // each file's rows until they are copied into the table

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<column_reader*> running_;  // the readers under way, for stop()
  std::size_t first_open_failure_ = SIZE_MAX;  // with stop_at_open_failure: no file after it is begun
  bool stopping_ = false;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything above is made
};

}  // namespace kwz
