// Every diagnostic the walk can raise, as a plain value made by one constructor per kind; the
// parameters of each constructor are what that kind carries. The words and the shown members of
// each kind are in one table of the printers (report/messages.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwz {

enum class problem_kind : std::uint8_t {
  no_container,
  unknown_tag,
  invalid_header_length,
  data_header_inconsistent,
  channel_map_inconsistent,
  bad_timezone,
  no_usable_header,
  invalid_bytes_per_record,
  indexes_beyond_capacity,
  cannot_allocate,
  cannot_read,
  read_error,
  bad_record_prefix,
  record_too_short,
  bad_datapoint_prefix,
  datapoint_too_short,
  datapoint_past_end,
  too_many_read_errors,
  records_past_end,
  file_ends_early,
};
inline constexpr std::size_t problem_kinds = static_cast<std::size_t>(problem_kind::file_ends_early) + 1;

struct problem {
  problem_kind kind{};
  std::uint32_t tag = 0;                // the section it names
  std::uint64_t value = 0;              // the number shown after '?'
  std::uint64_t at = 0;                 // where in the file
  std::uint64_t read = 0, expected = 0;  // bytes of a block cut off by the end of the file
  std::uint32_t oldest = 0, newest = 0, capacity = 0;  // a ring's indexes and its capacity
  std::uint32_t slot = 0;               // the record's slot
  std::uint32_t container = 0;          // a container's number
  std::uint64_t missing = 0;            // bytes missing at the end of the file
  int error = 0;                        // errno of a read error

  // The file does not open with a container section.
  static problem no_container() { return {problem_kind::no_container}; }
  static problem unknown_tag(std::uint32_t tag, std::uint64_t at) {
    problem p{problem_kind::unknown_tag};
    p.value = tag;
    p.at = at;
    return p;
  }
  // A header section (HDR1, DHDR or AHDR) whose length is out of range.
  static problem invalid_header_length(std::uint32_t tag, std::uint32_t length) {
    problem p{problem_kind::invalid_header_length, tag};
    p.value = length;
    return p;
  }
  // The DHDR is shorter than its channel count asks.
  static problem data_header_inconsistent() { return {problem_kind::data_header_inconsistent}; }
  // The channel table asks for more bytes than a record has.
  static problem channel_map_inconsistent() { return {problem_kind::channel_map_inconsistent}; }
  static problem bad_timezone(std::int32_t minutes) {
    problem p{problem_kind::bad_timezone};
    p.value = static_cast<std::uint32_t>(minutes);
    return p;
  }
  // A DATA or ALRM area met without a usable header of its kind.
  static problem no_usable_header(std::uint32_t area_tag, std::uint64_t at) { return area(problem_kind::no_usable_header, area_tag, at); }
  static problem invalid_bytes_per_record(std::uint32_t area_tag, std::uint32_t bytes_per_record, std::uint64_t at) {
    problem p = area(problem_kind::invalid_bytes_per_record, area_tag, at);
    p.value = bytes_per_record;
    return p;
  }
  static problem indexes_beyond_capacity(std::uint32_t area_tag, std::uint32_t oldest, std::uint32_t newest,
                                         std::uint32_t capacity, std::uint64_t at) {
    problem p = area(problem_kind::indexes_beyond_capacity, area_tag, at);
    p.oldest = oldest;
    p.newest = newest;
    p.capacity = capacity;
    return p;
  }
  static problem cannot_allocate(std::uint32_t area_tag, std::uint32_t bytes_per_record, std::uint64_t at) {
    problem p = area(problem_kind::cannot_allocate, area_tag, at);
    p.value = bytes_per_record;
    return p;
  }
  // The file ends inside a block.
  static problem cannot_read(std::uint64_t at, std::uint64_t read, std::uint64_t expected) {
    problem p{problem_kind::cannot_read};
    p.at = at;
    p.read = read;
    p.expected = expected;
    return p;
  }
  // The medium failed.
  static problem read_error(int error) {
    problem p{problem_kind::read_error};
    p.error = error;
    return p;
  }
  static problem bad_record_prefix(std::uint16_t prefix, std::uint32_t slot, std::uint64_t at) {
    return record(problem_kind::bad_record_prefix, prefix, slot, at);
  }
  static problem record_too_short(std::uint64_t size, std::uint32_t slot, std::uint64_t at) {
    return record(problem_kind::record_too_short, size, slot, at);
  }
  // Faults that cut a data record's line off, with the datapoint's prefix where it has one.
  static problem bad_datapoint_prefix(std::uint16_t prefix) { return datapoint(problem_kind::bad_datapoint_prefix, prefix); }
  static problem datapoint_too_short(std::uint16_t prefix) { return datapoint(problem_kind::datapoint_too_short, prefix); }
  static problem datapoint_past_end() { return {problem_kind::datapoint_past_end}; }
  // Record reads kept failing: the rest of the file is skipped.
  static problem too_many_read_errors(std::uint64_t at) {
    problem p{problem_kind::too_many_read_errors};
    p.at = at;
    return p;
  }
  // This many more records lie wholly past the end of the file.
  static problem records_past_end(std::uint32_t count, std::uint64_t at) {
    problem p{problem_kind::records_past_end};
    p.value = count;
    p.at = at;
    return p;
  }
  // The file ends inside container number `container`: at its size, `missing` bytes short.
  static problem file_ends_early(std::uint32_t container, std::uint64_t size, std::uint64_t missing) {
    problem p{problem_kind::file_ends_early};
    p.container = container;
    p.at = size;
    p.missing = missing;
    return p;
  }

 private:
  static problem area(problem_kind kind, std::uint32_t area_tag, std::uint64_t at) {
    problem p{kind, area_tag};
    p.at = at;
    return p;
  }
  static problem record(problem_kind kind, std::uint64_t value, std::uint32_t slot, std::uint64_t at) {
    problem p{kind};
    p.value = value;
    p.slot = slot;
    p.at = at;
    return p;
  }
  static problem datapoint(problem_kind kind, std::uint16_t prefix) {
    problem p{kind};
    p.value = prefix;
    return p;
  }
};

// Where a record was found: its slot in the ring and its file position.
struct record_place {
  std::uint32_t slot = 0;
  std::uint64_t position = 0;
};

// A diagnostic as met, for those who keep them (the page, the Python package): a fault that cut a
// data record off carries the record's place.
struct met_problem {
  problem p;
  bool in_record = false;
  record_place record{};
};

// Where a data record's line is cut off, as the record decoder says it (with the datapoint's
// prefix as the fault's value): none, or one of the three datapoint faults above.
enum class record_fault : std::uint8_t { none, bad_datapoint_prefix, datapoint_too_short, datapoint_past_end };

inline problem fault_problem(record_fault fault, std::uint16_t value) {
  switch (fault) {
    case record_fault::bad_datapoint_prefix: return problem::bad_datapoint_prefix(value);
    case record_fault::datapoint_too_short: return problem::datapoint_too_short(value);
    case record_fault::datapoint_past_end:
    case record_fault::none: break;
  }
  return problem::datapoint_past_end();
}

}  // namespace kwz
