#include "parallel/history.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "logfile/log_events.h"
#include "logfile/record_decoder.h"
#include "logfile/time_text.h"
#include "logfile/walk.h"

namespace kwz {

std::shared_ptr<const kept_header> keep_header(const data_header& h) {
  auto kept = std::make_shared<kept_header>();
  kept->header = h;
  const auto copy = [&](std::string_view& view) {
    view = kept->texts.emplace_back(view);
  };
  for (channel_entry& c : kept->header.channels) {
    copy(c.name);
    copy(c.identifier);
    copy(c.units);
    copy(c.format_field);
    copy(c.format_spec);
    copy(c.name_extension);
  }
  std::string& s = kept->signature;
  for (std::size_t j = 0; j < h.keys.size(); ++j) {
    s += h.keys[j];
    s += '\0';
    const std::uint16_t prefix = j < h.channels.size() ? h.channels[j].datapoint_prefix : 0;
    s += static_cast<char>(prefix >> 8);
    s += static_cast<char>(prefix & 0xff);
  }
  return kept;
}

namespace {

// The name of the logger a record belongs to: the serial of the governing job header, or, with
// none, the file's own name (by_file).
struct logger_key {
  std::string name;
  bool by_file = false;
  bool operator<(const logger_key& o) const { return std::tie(by_file, name) < std::tie(o.by_file, o.name); }
  bool operator==(const logger_key& o) const = default;
};

// One logger's records in one file, as the first read finds them.
struct piece {
  std::uint32_t file = 0;
  std::uint64_t first = UINT64_MAX, last = 0;  // least and greatest time
  std::uint64_t records = 0;
  bool has_zone = false;
  std::int32_t zone_minutes = 0;
};

// The walk's job headers, as they govern the records after them.
class serial_tracker {
 public:
  explicit serial_tracker(const std::string& file, const history_options* order = nullptr)
      : file_(file), utc_(order != nullptr && order->utc), zones_(order != nullptr ? order->zone : std::nullopt) {}
  // The time a record is ordered by: as stored, or the instant (stored minus the governing
  // offset; before 1989 UTC, 0).
  std::uint64_t order_time(std::uint64_t stored) const {
    if (!utc_ || !zones_.offset()) return stored;
    const std::int64_t utc = stored_to_utc(stored, *zones_.offset());
    return utc < 0 ? 0 : static_cast<std::uint64_t>(utc);
  }
  void job(const job_header& h) {
    zones_.job(h);
    const std::string_view serial = h.serial;
    if (serial.empty()) {
      current_ = {file_, true};
    } else {
      current_ = {std::string(serial), false};
    }
    zone_ = h.timezone == timezone_state::valid ? std::optional<std::int32_t>(h.timezone_minutes) : std::nullopt;
  }
  const logger_key& current() const { return current_; }
  const std::optional<std::int32_t>& zone() const { return zone_; }

 private:
  std::string file_;
  logger_key current_{file_, true};
  std::optional<std::int32_t> zone_;
  bool utc_ = false;
  zone_tracker zones_;
};

bool is_medium_fault(const problem& p) {
  return p.kind == problem_kind::read_error || p.kind == problem_kind::cannot_read ||
         p.kind == problem_kind::too_many_read_errors;
}

// The first read, of the oldest and newest record of each area only (as the summary reads
// them): per logger, the span of its records in the file and how many there are.
class piece_scan final : public log_events {
 public:
  piece_scan(const std::string& name, std::uint32_t file, const history_options& options)
      : serials_(name, &options), file_(file) {}

  void job(const job_header& h) override { serials_.job(h); }
  void area_begin(const area_info& a) override {
    kind_ = a.kind;
    if (a.count > 0) piece_of(serials_.current()).records += a.count;
  }
  void data_record_read(std::span<const std::uint8_t> record, const data_header&, record_place) override { take(record); }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place) override { take(record); }

  void diagnostic(const problem& p) override {
    if (is_medium_fault(p)) faults.push_back(p);
  }

  // The pieces in the order their loggers were met.
  std::vector<std::pair<logger_key, piece>> finish() { return std::move(pieces_); }

  std::vector<problem> faults;  // of the medium, met by this read

 private:
  piece& piece_of(const logger_key& key) {
    auto it = std::find_if(pieces_.begin(), pieces_.end(), [&](const auto& e) { return e.first == key; });
    if (it == pieces_.end()) {
      piece p;
      p.file = file_;
      if (serials_.zone()) {
        p.has_zone = true;
        p.zone_minutes = *serials_.zone();
      }
      pieces_.emplace_back(key, p);
      it = pieces_.end() - 1;
    }
    return it->second;
  }
  void take(std::span<const std::uint8_t> record) {
    piece& p = piece_of(serials_.current());
    std::uint64_t stored = 0;
    if (!record_time(record, kind_, stored)) return;
    const std::uint64_t t = serials_.order_time(stored);
    p.first = std::min(p.first, t);
    p.last = std::max(p.last, t);
  }

  serial_tracker serials_;
  std::uint32_t file_;
  area_kind kind_ = area_kind::data;
  std::vector<std::pair<logger_key, piece>> pieces_;
};

// The second read: one logger's records in one file, whole, with the diagnostics met; their
// bytes one after another in one buffer.
struct loaded_record {
  std::uint64_t time = 0;
  std::uint64_t offset = 0;  // of its bytes in the piece's buffer
  std::uint32_t size = 0;
  std::uint32_t order = 0;
  std::uint32_t header = 0;  // index into the piece's headers (data records)
  record_place place;
  bool alarm = false;
  bool comparable = true;
};

struct loaded_piece {
  std::vector<std::uint8_t> bytes;
  std::vector<loaded_record> records;  // sorted by time, then order, once merged
  std::vector<std::shared_ptr<const kept_header>> headers;
  std::vector<problem> problems;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> clock_steps;  // before, after
  std::uint64_t first = UINT64_MAX, last = 0;
  std::uint64_t median_interval = 0;
  bool read_error = false;

  std::string_view bytes_of(const loaded_record& r) const {
    return {reinterpret_cast<const char*>(bytes.data() + r.offset), r.size};
  }
};

class piece_load final : public log_events {
 public:
  piece_load(const std::string& name, const logger_key& logger, loaded_piece& out, std::uint64_t expected,
             const history_options& options)
      : serials_(name, &options), logger_(logger), out_(out) {
    out_.records.reserve(expected);
  }

  void job(const job_header& h) override { serials_.job(h); }
  void area_begin(const area_info& a) override {
    kind_ = a.kind;
    has_last_ = false;
    if (serials_.current() == logger_ && a.count > 0) {
      out_.bytes.reserve(out_.bytes.size() + std::size_t{a.count} * a.geometry.bytes_per_record);
    }
  }
  void data_header_read(const data_header&) override { header_address_ = nullptr; }
  void data_record_read(std::span<const std::uint8_t> record, const data_header& h, record_place place) override {
    if (!(serials_.current() == logger_)) return;
    if (header_address_ != &h) {
      out_.headers.push_back(keep_header(h));
      header_address_ = &h;
    }
    take(record, place, false);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    if (serials_.current() == logger_) take(record, place, true);
  }
  // A fault of the medium is the file's, whichever logger's records it cut: told with each.
  void diagnostic(const problem& p) override {
    if (serials_.current() == logger_ || is_medium_fault(p)) out_.problems.push_back(p);
  }

  // The median of the intervals between consecutive data records that step forward.
  void finish() {
    if (intervals_.empty()) return;
    auto mid = intervals_.begin() + static_cast<std::ptrdiff_t>(intervals_.size() / 2);
    std::nth_element(intervals_.begin(), mid, intervals_.end());
    out_.median_interval = *mid;
  }

 private:
  void take(std::span<const std::uint8_t> record, record_place place, bool alarm) {
    loaded_record r;
    r.order = order_++;
    r.place = place;
    r.alarm = alarm;
    r.header = alarm ? 0 : static_cast<std::uint32_t>(out_.headers.size() - 1);
    r.offset = out_.bytes.size();
    r.size = static_cast<std::uint32_t>(record.size());
    std::uint64_t stored = 0;
    if (record_time(record, kind_, stored)) {
      const std::uint64_t t = serials_.order_time(stored);
      r.time = t;
      if (has_last_ && t < last_) out_.clock_steps.emplace_back(last_, t);
      if (has_last_ && t > last_ && !alarm) intervals_.push_back(t - last_);
      last_ = t;
      has_last_ = true;
      out_.first = std::min(out_.first, t);
      out_.last = std::max(out_.last, t);
    } else {
      // Unreadable: it keeps its place after the record before it.
      r.comparable = false;
      r.time = has_last_ ? last_ : 0;
    }
    out_.bytes.insert(out_.bytes.end(), record.begin(), record.end());
    out_.records.push_back(r);
  }

  serial_tracker serials_;
  logger_key logger_;
  loaded_piece& out_;
  area_kind kind_ = area_kind::data;
  const data_header* header_address_ = nullptr;
  std::uint32_t order_ = 0;
  bool has_last_ = false;
  std::uint64_t last_ = 0;
  std::vector<std::uint64_t> intervals_;
};

bool before(const history_record& a, const history_record& b) {
  return std::tie(a.time, a.file, a.order) < std::tie(b.time, b.file, b.order);
}

// Results handed from the workers to the merge, in the order they were asked for.
class piece_queue {
 public:
  // The merge may end the queue as soon as it sees the piece: nothing here touches the queue
  // after the lock is given up.
  void put(std::size_t index, loaded_piece&& p) {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_[index] = std::move(p);
  }
  loaded_piece take(std::size_t index, work_pool& pool) {
    // Runs queued work here rather than wait on a worker busy elsewhere.
    pool.help_until([&] {
      const std::lock_guard<std::mutex> l(mutex_);
      return done_.find(index) != done_.end();
    });
    const std::lock_guard<std::mutex> lock(mutex_);
    loaded_piece p = std::move(done_[index]);
    done_.erase(index);
    return p;
  }
  // The buffers of a piece merged, for the next piece read: reused, they keep the memory of the
  // pieces in flight to what they hold at once, whichever thread's heap they came from.
  void give_back(loaded_piece&& p) {
    p.records.clear();
    p.bytes.clear();
    p.headers.clear();
    p.problems.clear();
    p.clock_steps.clear();
    p.first = UINT64_MAX;
    p.last = 0;
    p.median_interval = 0;
    p.read_error = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(p));
  }
  loaded_piece spare() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    loaded_piece p = std::move(spare_.back());
    spare_.pop_back();
    return p;
  }

 private:
  std::vector<loaded_piece> spare_;
  std::mutex mutex_;
  std::map<std::size_t, loaded_piece> done_;
};

// Runs `task` on the pool (or at once, without one), and wakes a merge waiting for it.
void post_piece(work_pool* pool, piece_queue& queue, std::size_t index, std::function<loaded_piece()> task) {
  if (pool == nullptr) {
    queue.put(index, task());
    return;
  }
  pool->post_short([pool, &queue, index, task = std::move(task)] {
    queue.put(index, task());
    pool->wake_helpers();
  });
}

struct logger_state {
  logger_key key;
  std::vector<piece> pieces;  // in file order, then sorted by first time
};

std::string zone_text(bool has, std::int32_t minutes) {
  if (!has) return "none";
  std::string s = minutes < 0 ? "-" : "+";
  const std::int32_t m = minutes < 0 ? -minutes : minutes;
  s += std::to_string(m / 60);
  s += ':';
  if (m % 60 < 10) s += '0';
  s += std::to_string(m % 60);
  return s;
}

// How the channel table `b` differs from `a`: keys added, removed, retyped.
std::string table_change(const kept_header& a, const kept_header& b) {
  std::string added, removed, retyped;
  const auto prefix_of = [](const kept_header& k, std::size_t j) {
    return j < k.header.channels.size() ? k.header.channels[j].datapoint_prefix : std::uint16_t{0};
  };
  const auto append = [](std::string& list, const std::string& key) {
    if (!list.empty()) list += ' ';
    list += key;
  };
  for (std::size_t j = 0; j < b.header.keys.size(); ++j) {
    const auto it = std::find(a.header.keys.begin(), a.header.keys.end(), b.header.keys[j]);
    if (it == a.header.keys.end()) {
      append(added, b.header.keys[j]);
    } else if (prefix_of(a, static_cast<std::size_t>(it - a.header.keys.begin())) != prefix_of(b, j)) {
      append(retyped, b.header.keys[j]);
    }
  }
  for (const std::string& key : a.header.keys) {
    if (std::find(b.header.keys.begin(), b.header.keys.end(), key) == b.header.keys.end()) append(removed, key);
  }
  std::string text;
  const auto part = [&](std::string_view what, const std::string& list) {
    if (list.empty()) return;
    if (!text.empty()) text += "; ";
    text.append(what).append(" ").append(list);
  };
  part("added", added);
  part("removed", removed);
  part("retyped", retyped);
  if (text.empty()) text = "reordered";
  return text;
}

class logger_merge {
 public:
  logger_merge(const logger_state& logger, const history_options& options, history_events& events)
      : logger_(logger), options_(options), events_(events), gap_(options.gap_us) {}

  // Merges the next piece (in the order of first times) into what is pending.
  void merge(const piece& p, loaded_piece& loaded) {
    // Without a gap given: from the first download with intervals, which comes before any record
    // goes out.
    if (gap_ == 0 && loaded.median_interval > 0) gap_ = loaded.median_interval * gap_default_times2 / 2;
    for (const problem& pr : loaded.problems) events_.file_problem(p.file, pr);
    for (const auto& step : loaded.clock_steps) clock_steps_.insert(step);
    std::vector<loaded_record>& records = loaded.records;
    const auto by_time = [](const loaded_record& a, const loaded_record& b) { return a.time < b.time; };
    if (!std::is_sorted(records.begin(), records.end(), by_time)) std::stable_sort(records.begin(), records.end(), by_time);
    coverage_item file_item;
    file_item.what = coverage_item::kind::file;
    file_item.file = p.file;
    file_item.first = loaded.first == UINT64_MAX ? p.first : loaded.first;
    file_item.last = loaded.first == UINT64_MAX ? p.last : loaded.last;
    file_item.records = records.size();
    read_ += records.size();
    note_tables(p, loaded);

    std::vector<history_record> added;
    std::size_t i = 0;
    for (const loaded_record& r : records) {
      while (i < pending_.size() && pending_[i].time < r.time) ++i;
      const std::string_view bytes = loaded.bytes_of(r);
      const kept_header* header = r.alarm ? nullptr : loaded.headers[r.header].get();
      const auto same = [&](const history_record& q) {
        if (!q.comparable || !r.comparable || q.alarm != r.alarm || q.bytes != bytes) return false;
        if (r.alarm || q.header.get() == header) return true;
        return q.header != nullptr && header != nullptr && q.header->signature == header->signature;
      };
      bool duplicate = false;
      const history_record* differing = nullptr;
      for (std::size_t j = i; j < pending_.size() && pending_[j].time == r.time; ++j) {
        history_record& q = pending_[j];
        if (same(q)) {
          duplicate = true;
          if (p.file < q.file) {  // written as read from the first named file that holds it
            q.file = p.file;
            q.order = r.order;
            q.place = r.place;
            q.header = r.alarm ? nullptr : loaded.headers[r.header];
            resort_ = true;
          }
          break;
        }
        if (differing == nullptr && q.comparable && r.comparable && q.alarm == r.alarm) differing = &q;
      }
      if (duplicate) continue;
      // Within the piece itself: records of one time that differ (a clock set back).
      for (auto q = added.rbegin(); differing == nullptr && q != added.rend() && q->time == r.time; ++q) {
        if (q->comparable && r.comparable && q->alarm == r.alarm && !same(*q)) differing = &*q;
      }
      history_record h;
      h.time = r.time;
      h.file = p.file;
      h.order = r.order;
      h.place = r.place;
      h.alarm = r.alarm;
      h.comparable = r.comparable;
      if (!r.alarm) h.header = loaded.headers[r.header];
      h.bytes.assign(bytes);
      if (differing != nullptr) {
        const history_record& a = before(*differing, h) ? *differing : h;
        const history_record& b = before(*differing, h) ? h : *differing;
        events_.conflict(logger_.key.name, a, b);
        coverage_item c;
        c.what = coverage_item::kind::conflict;
        c.first = r.time;
        c.file = a.file;
        c.slot = a.place.slot;
        c.other_file = b.file;
        c.other_slot = b.place.slot;
        conflicts_.push_back(std::move(c));
      }
      ++file_item.new_records;
      added.push_back(std::move(h));
    }
    if (resort_) {
      std::sort(pending_.begin(), pending_.end(), before);
      resort_ = false;
    }
    std::sort(added.begin(), added.end(), before);
    if (!added.empty() && (pending_.empty() || !before(added.front(), pending_.back()))) {
      pending_.insert(pending_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    } else {
      std::vector<history_record> merged;
      merged.reserve(pending_.size() + added.size());
      std::merge(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()),
                 std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                 std::back_inserter(merged), before);
      pending_ = std::move(merged);
    }
    files_.push_back(file_item);
    if (file_item.new_records == 0) {
      coverage_item nothing;
      nothing.what = coverage_item::kind::adds_nothing;
      nothing.file = p.file;
      nothing.first = file_item.first;
      nothing.last = file_item.last;
      nothing.records = file_item.records;
      adds_nothing_.push_back(nothing);
    }
    if (has_zone_seen_ && (p.has_zone != last_has_zone_ || p.zone_minutes != last_zone_)) {
      coverage_item z;
      z.what = coverage_item::kind::zone;
      z.file = p.file;
      z.first = file_item.first;
      z.detail = zone_text(last_has_zone_, last_zone_) + " to " + zone_text(p.has_zone, p.zone_minutes);
      zones_.push_back(std::move(z));
    }
    has_zone_seen_ = true;
    last_has_zone_ = p.has_zone;
    last_zone_ = p.has_zone ? p.zone_minutes : 0;
  }

  // The records of the piece merged last that no earlier piece held.
  std::uint64_t last_new() const { return files_.empty() ? 0 : files_.back().new_records; }

  // Writes out what is older than `frontier` (everything when none).
  void emit_before(std::optional<std::uint64_t> frontier) {
    std::size_t n = 0;
    while (n < pending_.size() && (!frontier || pending_[n].time < *frontier)) {
      note_emitted(pending_[n]);
      ++n;
    }
    if (n == 0) return;
    const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(n);
    // In batches of a bounded number of records, so that what a consumer holds of them at once
    // (formatted ahead on a worker) stays small, whatever goes out at once (the last records).
    constexpr std::size_t batch_max = 8192;
    for (auto from = pending_.begin(); from != end && options_.records && !events_.stopped();) {
      const auto to = end - from > static_cast<std::ptrdiff_t>(batch_max) ? from + batch_max : end;
      std::vector<history_record> batch(std::make_move_iterator(from), std::make_move_iterator(to));
      events_.records(std::move(batch));
      from = to;
    }
    pending_.erase(pending_.begin(), end);
  }

  void finish() {
    emit_before(std::nullopt);
    const auto by_time = [](const coverage_item& a, const coverage_item& b) { return a.first < b.first; };
    std::stable_sort(files_.begin(), files_.end(), by_time);
    for (const coverage_item& c : files_) events_.coverage(logger_.key.name, c);
    for (const coverage_item& c : gaps_) events_.coverage(logger_.key.name, c);
    for (const coverage_item& c : adds_nothing_) events_.coverage(logger_.key.name, c);
    for (const auto& [from, to] : clock_steps_) {
      coverage_item c;
      c.what = coverage_item::kind::clock_back;
      c.first = from;
      c.last = to;
      events_.coverage(logger_.key.name, c);
    }
    for (const coverage_item& c : tables_) events_.coverage(logger_.key.name, c);
    for (const coverage_item& c : zones_) events_.coverage(logger_.key.name, c);
    for (const coverage_item& c : conflicts_) events_.coverage(logger_.key.name, c);
    coverage_item total;
    total.what = coverage_item::kind::total;
    total.first = first_;
    total.last = last_;
    total.records = read_;
    total.new_records = distinct_;
    const std::uint64_t span = distinct_ > 0 ? last_ - first_ : 0;
    total.covered = span == 0 ? (distinct_ > 0 ? 1.0 : 0.0)
                              : static_cast<double>(span - std::min(span, gap_time_)) / static_cast<double>(span);
    total.gap_us = gap_;
    events_.coverage(logger_.key.name, total);
  }

 private:
  void note_emitted(const history_record& r) {
    ++distinct_;
    if (!r.comparable) return;
    if (!r.alarm) {
      if (has_data_ && gap_ > 0 && r.time > last_data_ && r.time - last_data_ > gap_) {
        coverage_item g;
        g.what = coverage_item::kind::gap;
        g.first = last_data_;
        g.last = r.time;
        gap_time_ += r.time - last_data_;
        gaps_.push_back(g);
      }
      if (!has_data_ || r.time > last_data_) last_data_ = r.time;
      has_data_ = true;
    }
    if (!has_any_) first_ = r.time;
    has_any_ = true;
    first_ = std::min(first_, r.time);
    last_ = std::max(last_, r.time);
  }

  // A channel table no earlier download (in time order) of the logger had: a change from the
  // table the download before ended with. Several tables in one download are no change.
  void note_tables(const piece& p, const loaded_piece& loaded) {
    const kept_header* last = nullptr;
    const bool first_piece = tables_known_.empty();
    for (const loaded_record& r : loaded.records) {
      if (r.alarm) continue;
      const std::shared_ptr<const kept_header>& h = loaded.headers[r.header];
      if (h.get() == last) continue;
      last = h.get();
      if (!tables_known_.insert(h->signature).second) continue;
      if (!first_piece && last_header_ != nullptr) {
        coverage_item c;
        c.what = coverage_item::kind::channels;
        c.first = r.time;
        c.file = p.file;
        c.detail = table_change(*last_header_, *h);
        tables_.push_back(std::move(c));
      }
    }
    for (auto r = loaded.records.rbegin(); r != loaded.records.rend(); ++r) {
      if (!r->alarm) {
        last_header_ = loaded.headers[r->header];
        break;
      }
    }
  }

  const logger_state& logger_;
  const history_options& options_;
  history_events& events_;
  std::uint64_t gap_ = 0;
  std::vector<history_record> pending_;
  bool resort_ = false;
  std::uint64_t read_ = 0, distinct_ = 0;
  std::vector<coverage_item> files_, gaps_, adds_nothing_, tables_, zones_, conflicts_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> clock_steps_;
  bool has_zone_seen_ = false, last_has_zone_ = false;
  std::int32_t last_zone_ = 0;
  bool has_data_ = false, has_any_ = false;
  std::uint64_t last_data_ = 0, first_ = 0, last_ = 0, gap_time_ = 0;
  std::shared_ptr<const kept_header> last_header_;
  std::set<std::string> tables_known_;
};

}  // namespace

history_outcome read_history(const std::vector<std::string>& files, const history_options& options,
                             history_events& events, work_pool& pool) {
  history_outcome outcome;
  outcome.channels_found.assign(options.chosen.channels.size(), false);
  const auto note_found = [&](const std::vector<bool>& found) {
    for (std::size_t k = 0; k < found.size() && k < outcome.channels_found.size(); ++k) {
      if (found[k]) outcome.channels_found[k] = true;
    }
  };

  // The first read of every file, on the workers.
  struct scanned {
    std::vector<std::pair<logger_key, piece>> pieces;
    bool opened = false;
    opened_file failure;
    bool read_error = false;
    std::vector<problem> faults;
    std::vector<bool> found;
  };
  std::vector<scanned> scans(files.size());
  {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t done = 0;
    for (std::uint32_t f = 0; f < files.size(); ++f) {
      pool.post([&, f] {
        scanned& s = scans[f];
        opened_file opened = options.open(files[f]);
        if (opened.source != nullptr) {
          s.opened = true;
          piece_scan scan(files[f], f, options);
          // Every record's ends, whatever the window: the order of the pieces and the frontier
          // of what may go out stand on the files' whole spans.
          selection ends = options.chosen;
          ends.ends_only = true;
          ends.window = time_window{};
          const walk_outcome w = walk_file(*opened.source, ends, scan);
          s.read_error = w.read_error;
          s.found = w.channels_found;
          s.pieces = scan.finish();
          s.faults = std::move(scan.faults);
        } else {
          s.failure = std::move(opened);
        }
        // Told under the lock: the waiting thread ends the condition once it sees the count.
        const std::lock_guard<std::mutex> lock(mutex);
        ++done;
        cv.notify_all();
      });
    }
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done == files.size(); });
  }

  // The loggers in the order first met.
  std::vector<logger_state> loggers;
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    scanned& s = scans[f];
    if (!s.opened) {
      outcome.all_read = false;
      events.cannot_open(f, s.failure);
      continue;
    }
    if (s.read_error) outcome.all_read = false;
    // The first read's faults of the medium, before any logger's records (the second read of
    // the file tells its own).
    for (const problem& p : s.faults) events.file_problem(f, p);
    note_found(s.found);
    for (auto& entry : s.pieces) {
      const logger_key& key = entry.first;
      const piece& p = entry.second;
      auto it = std::find_if(loggers.begin(), loggers.end(), [&](const logger_state& l) { return l.key == key; });
      if (it == loggers.end()) {
        loggers.push_back({key, {}});
        it = loggers.end() - 1;
      }
      it->pieces.push_back(p);
    }
  }
  scans.clear();

  // A file is done once its every piece is merged; one with none (not opened, no records) now.
  std::vector<std::uint32_t> pieces_left;
  if (options.progress != nullptr) {
    pieces_left.assign(files.size(), 0);
    for (const logger_state& logger : loggers) {
      for (const piece& p : logger.pieces) ++pieces_left[p.file];
    }
    options.progress->files.fetch_add(static_cast<std::uint64_t>(std::count(pieces_left.begin(), pieces_left.end(), 0U)),
                                      std::memory_order_relaxed);
  }

  for (logger_state& logger : loggers) {
    if (events.stopped()) break;
    // A piece whose ends could not be read goes first: nothing goes out before it is merged.
    for (piece& p : logger.pieces) {
      if (p.first == UINT64_MAX) p.first = 0;
    }
    std::stable_sort(logger.pieces.begin(), logger.pieces.end(),
                     [](const piece& a, const piece& b) { return a.first < b.first; });
    events.logger_begin(logger.key.name, logger.key.by_file);
    logger_merge merge(logger, options, events);
    piece_queue queue;
    // One piece at a time is read on this thread: on a worker it would only move the reads'
    // buffers from heap to heap (each thread's own), for nothing gained.
    const bool on_workers = pool.threads() > 0 && options.reads_ahead > 1;
    const auto load = [&](std::size_t index) {
      const piece p = logger.pieces[index];
      post_piece(on_workers ? &pool : nullptr, queue, index, [&options, &files, &logger, &queue, p] {
        loaded_piece out = queue.spare();
        opened_file opened = options.open(files[p.file]);
        if (opened.source == nullptr) {
          out.read_error = true;
          return out;
        }
        piece_load reader(files[p.file], logger.key, out, p.records, options);
        const walk_outcome w = walk_file(*opened.source, options.chosen, reader);
        reader.finish();
        out.read_error = w.read_error;
        return out;
      });
    };
    // Without workers a piece is read when asked for: one at a time.
    const std::size_t ahead = pool.threads() == 0 ? 1 : std::max<std::size_t>(1, options.reads_ahead);
    std::size_t asked = 0;
    for (std::size_t index = 0; index < logger.pieces.size(); ++index) {
      while (asked < logger.pieces.size() && asked < index + ahead) load(asked++);
      loaded_piece loaded = queue.take(index, pool);  // (already there when read on this thread)
      if (loaded.read_error) outcome.all_read = false;
      merge.merge(logger.pieces[index], loaded);
      if (options.progress != nullptr) {
        options.progress->records.fetch_add(merge.last_new(), std::memory_order_relaxed);
        if (--pieces_left[logger.pieces[index].file] == 0) options.progress->files.fetch_add(1, std::memory_order_relaxed);
      }
      queue.give_back(std::move(loaded));
      if (index + 1 < logger.pieces.size()) {
        merge.emit_before(logger.pieces[index + 1].first);
      }
    }
    merge.finish();
    events.logger_end();
  }
  return outcome;
}

}  // namespace kwz
