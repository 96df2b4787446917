// The walk of a file counted for the progress of the run (output/progress.h): stands between the
// walk and the printer, and between the printer's batches and their merge, only in a run that
// shows its progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "logfile/log_events.h"
#include "output/progress.h"
#include "parallel/record_batch.h"
#include "report/printer.h"

namespace kwz {

// The walk's events on their way to the printer, and the batches of its split areas, counted for
// the progress of the run: the records read in order every few thousand, a batch's records as it
// is merged back, and at the end of each area the rest of its records and the file's bytes up to
// the area's end. Only a run that shows its progress walks through it.
class counted_events final : public log_events_relay, public batching_consumer {
 public:
  counted_events(printer& to, progress_tally& tally) : log_events_relay(to), printer_(to), tally_(tally) {}

  // Counted first, so that the record goes on to the printer as a tail call.
  void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) override {
    count_in_order(place.position + record.size());
    to_.data_record_read(record, header, place);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    count_in_order(place.position + record.size());
    to_.alarm_record_read(record, place);
  }
  void area_begin(const area_info& a) override {
    area_records_ = 0;
    to_.area_begin(a);
  }
  void area_end(const area_info& a) override {
    to_.area_end(a);
    publish(0);
    if (a.count > area_records_) tally_.records.fetch_add(a.count - area_records_, std::memory_order_relaxed);
    area_records_ = 0;
    bytes_to(a.start + a.length);
  }

  std::unique_ptr<record_batch> make_batch() override {
    std::unique_ptr<record_batch> inner = printer_.make_batch();
    if (inner == nullptr) return nullptr;
    return std::make_unique<counted_batch>(std::move(inner));
  }
  void merge_batch(record_batch& batch) override {
    auto& counted = static_cast<counted_batch&>(batch);
    printer_.merge_batch(*counted.inner);
    add(counted.records, counted.bytes);
    counted.records = 0;
    counted.bytes = 0;
  }
  std::size_t batch_bytes() const override { return printer_.batch_bytes(); }
  bool stopped() const override { return log_events_relay::stopped(); }

  // The file's bytes up to `position` counted, those before it once.
  void bytes_to(std::uint64_t position) {
    if (position <= counted_bytes_) return;
    tally_.bytes.fetch_add(position - counted_bytes_, std::memory_order_relaxed);
    counted_bytes_ = position;
  }

 private:
  // A batch of the printer's, with what it took since it was last merged (on a worker; merged
  // back on the walk's thread once the worker is done with it).
  struct counted_batch final : record_batch {
    explicit counted_batch(std::unique_ptr<record_batch> b) : inner(std::move(b)) {}
    std::uint32_t add_records(const area_records& records, std::span<const std::uint8_t> bytes, std::uint32_t first,
                              std::uint32_t count) override {
      const std::uint32_t added = inner->add_records(records, bytes, first, count);
      this->records += added;
      this->bytes += std::uint64_t{added} * records.area().geometry.bytes_per_record;
      return added;
    }
    std::unique_ptr<record_batch> inner;
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
  };

  static constexpr std::uint32_t in_order_step = 4096;

  // A record read in order, whose bytes end at `end` in the file: every in_order_step of them
  // the records, and the file's bytes up to there (a wrapped ring's records lie behind the
  // bytes counted already: those wait for the area's end).
  void count_in_order(std::uint64_t end) {
    if (++pending_records_ == in_order_step) [[unlikely]] publish(end);
  }
  void publish(std::uint64_t end) {
    area_records_ += pending_records_;
    tally_.records.fetch_add(pending_records_, std::memory_order_relaxed);
    pending_records_ = 0;
    bytes_to(end);
  }
  // A batch's records and bytes, merged back.
  void add(std::uint64_t records, std::uint64_t bytes) {
    area_records_ += records;
    counted_bytes_ += bytes;
    tally_.records.fetch_add(records, std::memory_order_relaxed);
    tally_.bytes.fetch_add(bytes, std::memory_order_relaxed);
  }

  printer& printer_;
  progress_tally& tally_;
  std::uint64_t counted_bytes_ = 0;  // of the file, in the tally
  std::uint64_t area_records_ = 0;   // of the area under way, in the tally
  std::uint32_t pending_records_ = 0;  // read in order, not yet in the tally
};

}  // namespace kwz
