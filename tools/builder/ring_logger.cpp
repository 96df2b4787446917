/*
 * Keeps a log file open and adds numbered records to its ring, flushing after each piece so that a
 * reader can meet the states in between. The ring's position lives in memory, and put_indexes
 * copies the two indexes into the file. A record is started by write_half or write_index_first and
 * completed by finish, which alone moves on to the next number.
 */
#include "builder/ring_logger.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "builder/temp_dir.h"

namespace kwz::test {

namespace {

std::vector<channel> sim_channels() {
  return {channel{.name = "Count", .identifier = "N", .prefix = 0x0421},
          channel{.name = "Temp", .identifier = "T", .units = "C", .prefix = 0x0411}};
}

}  // namespace

ring_logger::ring_logger(std::string path, const ring_logger_options& options)
    : path_(std::move(path)),
      options_(options),
      first_time_(options.first_time != 0 ? options.first_time : at_time(2026, 1, 1)),
      step_(options.step_us) {
  create(path_);
}

ring_logger::~ring_logger() {
  if (file_ != nullptr) std::fclose(file_);
}

void ring_logger::create(const std::string& name) {
  const blob hdr1 = job_header({.name = options_.job});
  const blob dhdr = data_header({bytes_per_record, 0xffffffff, 0xffffffff}, sim_channels());
  const blob ahdr = alarm_header({32, 0xffffffff, 0xffffffff});
  const blob data = area("DATA", {}, std::size_t{options_.capacity} * bytes_per_record);
  const blob alrm = area("ALRM", {}, 32 * 4);
  const blob file = container({hdr1, dhdr, ahdr, data, alrm});
  // Each 8 is a tag and a length, the container's and then the section's own: with the default
  // 72-byte HDR1 body, 8 + 80 + 8 = 96. Both offsets depend on the section order given to
  // container().
  geometry_at_ = 8 + hdr1.size() + 8;
  area_at_ = 8 + hdr1.size() + dhdr.size() + ahdr.size() + 8;
  if (!write_file(name, file)) throw std::runtime_error("ring_logger: cannot write " + name);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(name.c_str(), "r+b");
  if (file_ == nullptr) throw std::runtime_error("ring_logger: cannot open " + name);
  // An empty ring is known by this count, not by the indexes, which are 0 here but 0xffffffff in
  // the file until the first put_indexes. next_ is left alone so that numbering goes on after
  // replace().
  in_ring_ = 0;
  oldest_ = newest_ = 0;
}

// The datapoints must follow the order of sim_channels(). Record 1234 carries 1234 and 234 / 4 =
// 58.5.
blob ring_logger::record(std::uint64_t n) const {
  return data_record(8, time_of(n), {int_point(static_cast<std::int32_t>(n)), float_point(static_cast<float>(n % 1000) / 4)},
                     bytes_per_record);
}

void ring_logger::put(std::uint64_t position, const std::uint8_t* bytes, std::size_t size) {
  if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0 || std::fwrite(bytes, 1, size, file_) != size ||
      std::fflush(file_) != 0) {
    throw std::runtime_error("ring_logger: cannot write " + path_);
  }
}

void ring_logger::put_indexes() {
  const blob indexes = cat({be32(oldest_), be32(newest_)});
  // Skips the 4-byte record size, which stays fixed.
  put(geometry_at_ + 4, indexes.data(), indexes.size());
}

// The slot of the next record and the indexes after it.
void ring_logger::write_next() {
  write_half();
  finish();
}

void ring_logger::write_half() {
  const blob r = record(next_);
  // newest_ and in_ring_ stay unchanged here, so finish() arrives at the same slot. In a full ring
  // this half overwrites the oldest record while the file's indexes still name it.
  const std::uint32_t slot = in_ring_ == 0 ? 0 : (newest_ + 1) % options_.capacity;
  put(slot_position(slot), r.data(), r.size() / 2);
  pending_ = pending::rest_of_record;
}

void ring_logger::write_index_first() {
  const std::uint32_t slot = in_ring_ == 0 ? 0 : (newest_ + 1) % options_.capacity;
  newest_ = slot;
  // In a full ring of 100, record 100 takes slot 0 and the oldest becomes slot 1.
  if (in_ring_ == options_.capacity) oldest_ = (slot + 1) % options_.capacity;
  put_indexes();
  pending_ = pending::record_after_index;
}

void ring_logger::finish() {
  const blob r = record(next_);
  if (pending_ == pending::rest_of_record) {
    const std::uint32_t slot = in_ring_ == 0 ? 0 : (newest_ + 1) % options_.capacity;
    put(slot_position(slot) + r.size() / 2, r.data() + r.size() / 2, r.size() - r.size() / 2);
    newest_ = slot;
    if (in_ring_ == options_.capacity) oldest_ = (slot + 1) % options_.capacity;
    put_indexes();
  } else if (pending_ == pending::record_after_index) {
    put(slot_position(newest_), r.data(), r.size());
  }
  // Counted last, because the slot and the oldest index above depend on how many records were
  // there before this one.
  if (in_ring_ < options_.capacity) ++in_ring_;
  pending_ = pending::none;
  ++next_;
}

void ring_logger::replace() {
  const std::string aside = path_ + ".new";
  create(aside);
  std::error_code error;
  std::filesystem::rename(fs_path(aside), fs_path(path_), error);
  if (error) throw std::runtime_error("ring_logger: cannot rename onto " + path_);
}

}  // namespace kwz::test
