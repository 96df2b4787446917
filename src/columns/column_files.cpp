#include "columns/column_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "logfile/walk.h"
#include "parallel/work_pool.h"

namespace kwz {

namespace {

constexpr std::uint32_t absent = UINT32_MAX;

// Tasks on the pool and the wait for them all; the first exception a task throws is kept for the
// waiting thread.
class task_group {
 public:
  explicit task_group(work_pool& pool) : pool_(pool) {}
  ~task_group() { wait_all(); }
  task_group(const task_group&) = delete;
  task_group& operator=(const task_group&) = delete;

  // Runs the task on a worker (at once, on this thread, where the pool has none or cannot queue).
  void run(std::function<void()> task) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++under_way_;
    }
    std::function<void()> counted = [this, task = std::move(task)] {
      try {
        task();
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_ == nullptr) failure_ = std::current_exception();
      }
      // Under the lock: once the waiting thread sees the count at zero it may end the group.
      const std::lock_guard<std::mutex> lock(mutex_);
      --under_way_;
      done_.notify_all();
    };
    try {
      pool_.post(counted);
    } catch (const std::bad_alloc&) {
      counted();  // no room to queue it
    }
  }

  // Waits for every task; rethrows the first exception one threw.
  void wait() {
    wait_all();
    std::exception_ptr failure;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure = std::exchange(failure_, nullptr);
    }
    if (failure != nullptr) std::rethrow_exception(failure);
  }

 private:
  void wait_all() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return under_way_ == 0; });
  }

  work_pool& pool_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t under_way_ = 0;
  std::exception_ptr failure_;
};

// Items 0 to count - 1, each run once, in order, by whichever of the pool's workers is free (by
// this thread where the pool has none): a task per worker that claims the next item until none is
// left, so that thousands of small files cost no task each.
void run_in_order(work_pool& pool, std::size_t count, const std::function<void(std::size_t)>& item) {
  std::atomic<std::size_t> next{0};
  task_group tasks(pool);
  const std::size_t workers = std::max(1u, pool.threads());
  for (std::size_t t = 0; t < workers && t < count; ++t) {
    tasks.run([&] {
      for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) item(i);
    });
  }
  tasks.wait();
}

// Rows [start, start + rows) of a column of the table: a file's part where it has one (a part
// holds its column up to the last row that has something, complete() made it whole), zero
// elsewhere. Nothing where no file has the column.
template <typename T>
void place(column_buffer<T>& to, std::size_t start, std::size_t rows, const column_buffer<T>* from) {
  if (to.empty()) return;
  const std::size_t n = from == nullptr ? 0 : std::min(from->size(), rows);
  if (n > 0) std::memcpy(to.data() + start, from->data(), n * sizeof(T));
  std::fill(to.data() + start + n, to.data() + start + rows, T{});
}

// The bytes of a part's texts, to its last row (none where its ends and bytes disagree, which the
// reader never leaves).
std::uint64_t text_bytes_of(const channel_column* c, std::size_t rows) {
  if (c == nullptr || c->text_ends.empty() || rows == 0) return 0;
  const std::uint64_t bytes = c->text_ends[std::min(c->text_ends.size(), rows) - 1];
  return bytes <= c->text_bytes.size() ? bytes : 0;
}

// A part's texts after the `base` bytes of the files before it; its rows past the last text, and
// the rows of a file without texts, hold empty texts.
void place_texts(channel_column& to, std::size_t start, std::size_t rows, std::uint64_t base,
                 const channel_column* from) {
  if (to.text_ends.empty()) return;
  const std::uint64_t bytes = text_bytes_of(from, rows);
  std::size_t n = 0;
  if (bytes > 0) {
    n = std::min(from->text_ends.size(), rows);
    for (std::size_t r = 0; r < n; ++r) to.text_ends[start + r] = base + from->text_ends[r];
    if (bytes > 0) std::memcpy(to.text_bytes.data() + base, from->text_bytes.data(), static_cast<std::size_t>(bytes));
  }
  std::fill(to.text_ends.data() + start + n, to.text_ends.data() + start + rows, base + (n > 0 ? bytes : 0));
}

// A column of the table, made once: for the total of rows where any part has it.
template <typename T, typename Parts, typename Of>
void make_column(column_buffer<T>& to, std::size_t total, const Parts& parts, Of column_of) {
  for (const auto& part : parts) {
    const column_buffer<T>* from = column_of(part);
    if (from != nullptr && !from->empty()) {
      to.resize_for_overwrite(total);
      return;
    }
  }
}

}  // namespace

column_files::column_files(std::vector<std::string> names, files_request request)
    : names_(std::move(names)), request_(std::move(request)) {
  table_.files.resize(names_.size());
  parts_.resize(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) table_.files[i].name = names_[i];
  thread_ = std::thread([this] { run(); });
}

column_files::~column_files() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void column_files::run() {
  std::exception_ptr failure;
  try {
    work_pool pool(request_.parallel.workers > 1 ? request_.parallel.workers : 0);
    run_in_order(pool, names_.size(), [this, &pool](std::size_t i) { read_file(i, pool); });
    if (!stopping()) merge(pool);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    done_ = true;
  }
  changed_.notify_all();
}

bool column_files::stopping() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

// The files are taken in their order: when file k cannot be opened, every file before it has been
// begun, and each of them is opened and read. So the first file that cannot be opened is always
// found, whatever the workers.
void column_files::read_file(std::size_t i, work_pool& pool) {
  file_part& part = table_.files[i];
  // Counted done however the file's read ends.
  struct counted {
    column_files& files;
    const file_part& part;
    counted(column_files& f, const file_part& p) : files(f), part(p) {}
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    ~counted() {
      files.rows_done_.fetch_add(part.rows);
      files.files_done_.fetch_add(1);
    }
  } count{*this, part};
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || i > first_open_failure_) return;
  }
  const opened_file file = request_.open(names_[i]);
  if (!file.source) {
    part.failed = file.failed;
    part.error = file.error;
    if (request_.stop_at_open_failure) {
      const std::lock_guard<std::mutex> lock(mutex_);
      first_open_failure_ = std::min(first_open_failure_, i);
    }
    return;
  }
  part.opened = true;
  column_options options = request_.options;
  options.chunk_rows = 0;
  column_reader reader(options);
  // Known to stop() while it runs.
  struct running {
    column_files& files;
    column_reader& reader;
    running(column_files& f, column_reader& r) : files(f), reader(r) {
      const std::lock_guard<std::mutex> lock(files.mutex_);
      if (files.stopping_) reader.stop();
      files.running_.push_back(&reader);
    }
    ~running() {
      const std::lock_guard<std::mutex> lock(files.mutex_);
      std::erase(files.running_, &reader);
    }
    running(const running&) = delete;
    running& operator=(const running&) = delete;
  } known(*this, reader);
  parallel_areas workers(reader, pool, request_.parallel);
  walk_file(*file.source, request_.chosen, reader, &workers);
  column_chunk& rest = reader.rest();
  parts_[i] = std::move(rest.data);
  part.rows = parts_[i].rows;
  part.problems = std::move(rest.problems);
  part.problems_dropped = rest.problems_dropped;
  part.alarms = std::move(rest.alarms);
  part.summary = reader.summary();
}

void column_files::merge(work_pool& pool) {
  const std::size_t files = parts_.size();
  // The keys in the order the files bring them, and where each file has each.
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::uint32_t> key_index;
  for (const data_table& part : parts_) {
    for (const channel_column& c : part.channels) {
      if (key_index.try_emplace(c.key, static_cast<std::uint32_t>(keys.size())).second) keys.push_back(c.key);
    }
  }
  std::vector<std::vector<std::uint32_t>> column_in(files, std::vector<std::uint32_t>(keys.size(), absent));
  for (std::size_t i = 0; i < files; ++i) {
    for (std::size_t j = 0; j < parts_[i].channels.size(); ++j) {
      column_in[i][key_index.at(parts_[i].channels[j].key)] = static_cast<std::uint32_t>(j);
    }
  }
  std::vector<std::size_t> start(files + 1, 0);
  for (std::size_t i = 0; i < files; ++i) start[i + 1] = start[i] + parts_[i].rows;
  const std::size_t total = start[files];

  data_table& to = table_.data;
  to.rows = total;
  make_column(to.time_us, total, parts_, [](const data_table& p) { return &p.time_us; });
  make_column(to.utc_us, total, parts_, [](const data_table& p) { return &p.utc_us; });
  make_column(to.slot, total, parts_, [](const data_table& p) { return &p.slot; });
  make_column(to.at, total, parts_, [](const data_table& p) { return &p.at; });
  make_column(to.prefix, total, parts_, [](const data_table& p) { return &p.prefix; });
  make_column(to.has_offsets, total, parts_, [](const data_table& p) { return &p.has_offsets; });
  make_column(to.fault, total, parts_, [](const data_table& p) { return &p.fault; });
  make_column(to.fault_value, total, parts_, [](const data_table& p) { return &p.fault_value; });
  // Per key with texts, where each file's text bytes begin.
  std::vector<std::vector<std::uint64_t>> text_base(keys.size());
  to.channels.resize(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    channel_column& c = to.channels[k];
    c.key = keys[k];
    std::vector<const channel_column*> of(files, nullptr);
    for (std::size_t i = 0; i < files; ++i) {
      if (column_in[i][k] != absent) of[i] = &parts_[i].channels[column_in[i][k]];
    }
    using column = const channel_column*;
    make_column(c.cells, total, of, [](column p) { return p == nullptr ? nullptr : &p->cells; });
    make_column(c.reals, total, of, [](column p) { return p == nullptr ? nullptr : &p->reals; });
    make_column(c.integers, total, of, [](column p) { return p == nullptr ? nullptr : &p->integers; });
    make_column(c.times, total, of, [](column p) { return p == nullptr ? nullptr : &p->times; });
    make_column(c.raw, total, of, [](column p) { return p == nullptr ? nullptr : &p->raw; });
    make_column(c.offsets, total, of, [](column p) { return p == nullptr ? nullptr : &p->offsets; });
    make_column(c.prefixes, total, of, [](column p) { return p == nullptr ? nullptr : &p->prefixes; });
    make_column(c.text_ends, total, of, [](column p) { return p == nullptr ? nullptr : &p->text_ends; });
    if (!c.text_ends.empty()) {
      std::vector<std::uint64_t>& base = text_base[k];
      base.assign(files + 1, 0);
      for (std::size_t i = 0; i < files; ++i) base[i + 1] = base[i] + text_bytes_of(of[i], parts_[i].rows);
      c.text_bytes.resize_for_overwrite(static_cast<std::size_t>(base[files]));
    }
  }

  // Each file's part into place, on the workers; a part is let go of once it is copied.
  run_in_order(pool, files, [this, &start, &column_in, &text_base](std::size_t i) {
    data_table& from = parts_[i];
    data_table& into = table_.data;
    const std::size_t at = start[i], rows = from.rows;
    place(into.time_us, at, rows, &from.time_us);
    place(into.utc_us, at, rows, &from.utc_us);
    place(into.slot, at, rows, &from.slot);
    place(into.at, at, rows, &from.at);
    place(into.prefix, at, rows, &from.prefix);
    place(into.has_offsets, at, rows, &from.has_offsets);
    place(into.fault, at, rows, &from.fault);
    place(into.fault_value, at, rows, &from.fault_value);
    for (std::size_t k = 0; k < into.channels.size(); ++k) {
      channel_column& c = into.channels[k];
      const channel_column* f = column_in[i][k] == absent ? nullptr : &from.channels[column_in[i][k]];
      place(c.cells, at, rows, f == nullptr ? nullptr : &f->cells);
      place(c.reals, at, rows, f == nullptr ? nullptr : &f->reals);
      place(c.integers, at, rows, f == nullptr ? nullptr : &f->integers);
      place(c.times, at, rows, f == nullptr ? nullptr : &f->times);
      place(c.raw, at, rows, f == nullptr ? nullptr : &f->raw);
      place(c.offsets, at, rows, f == nullptr ? nullptr : &f->offsets);
      place(c.prefixes, at, rows, f == nullptr ? nullptr : &f->prefixes);
      if (!c.text_ends.empty()) place_texts(c, at, rows, text_base[k][i], f);
    }
    from = data_table{};
  });
}

bool column_files::wait(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, wait, [this] { return done_; });
}

void column_files::stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  for (column_reader* reader : running_) reader->stop();
}

files_table column_files::hand_over() {
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  return std::move(table_);
}

}  // namespace kwz
