// The walk over a file's sections: the container at the start, the sections inside it, further
// containers after its end, the header sections and the record areas.
#include "logfile/walk.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "logfile/checked_read.h"
#include "logfile/headers.h"

namespace kwz {

namespace {

enum class section_result { continue_walk, end_file };

bool is_known_section(std::uint32_t tag) {
  return tag == tag_hdr1 || tag == tag_dhdr || tag == tag_ahdr || tag == tag_data || tag == tag_alrm || tag == tag_eof;
}

// The walk of one file, from its first byte until its run ends.
class file_walk {
 public:
  file_walk(byte_source& source, const selection& chosen, log_events& events, record_hand_off* hand_off)
      : source_(source),
        chosen_(chosen),
        events_(events),
        areas_(source, events, chosen, hand_off, medium_),
        zones_(chosen.zone),
        found_(chosen.channels.size(), false) {}

  walk_outcome run();

 private:
  bool read_header_body(std::uint32_t tag, std::uint32_t length, std::uint32_t minimum,
                        std::vector<std::uint8_t>& body, section_result& result);
  section_result load_job_header(std::uint32_t length);
  section_result load_data_header(std::uint32_t length);
  section_result load_alarm_header(std::uint32_t length);
  section_result area_section(area_kind kind, std::uint64_t start, std::uint32_t length);
  void choose_channels_of(data_header& h);
  void name_missing_channels();
  void check_file_end();
  void check_zone(timezone_state state);

  // The data header records are decoded against: read whole, and its channel table fits.
  const data_header* usable_data() const { return data_ && data_->channels_fit ? &*data_ : nullptr; }

  byte_source& source_;
  const selection& chosen_;
  log_events& events_;
  medium_state medium_;
  area_walker areas_;

  std::uint32_t container_count_ = 0;
  // Just past the latest container's body; 64-bit, so a container reaching past 2^31 simply
  // holds the rest of the file.
  std::optional<std::uint64_t> container_end_;

  // The headers in effect: the latest of each kind read whole.
  std::vector<std::uint8_t> job_body_;
  std::vector<std::uint8_t> data_body_;  // data_'s texts are views into it
  std::optional<data_header> data_;
  std::vector<std::uint8_t> alarm_body_;
  std::optional<record_geometry> alarm_;
  // The offset in effect, and whether the file has been said to have none.
  zone_tracker zones_;
  bool told_zone_ = false;

  // Per channel key of the selection: found in a channel table of the file. The keys of every
  // channel table of the file, each once, in the order met.
  std::vector<bool> found_;
  std::vector<std::string> file_keys_;
  std::unordered_set<std::string> file_key_set_;
};

// A header section's body: its length checked before anything is read (a bad one is reported and
// skipped whole), then read whole into `body`. False when the section gives no body to decode;
// `result` says whether the walk goes on.
bool file_walk::read_header_body(std::uint32_t tag, std::uint32_t length, std::uint32_t minimum,
                                 std::vector<std::uint8_t>& body, section_result& result) {
  result = section_result::continue_walk;
  if (length < minimum || length > header_length_max) {
    events_.diagnostic(problem::invalid_header_length(tag, length));
    source_.skip(length);
    return false;
  }
  const read_status got = read_block(source_, events_, length, body);
  if (got == read_status::ok) return true;
  if (got == read_status::error) medium_.read_error = true;
  result = section_result::end_file;
  return false;
}

section_result file_walk::load_job_header(std::uint32_t length) {
  section_result result;
  if (read_header_body(tag_hdr1, length, job_header_min, job_body_, result)) {
    const job_header h = decode_job_header(job_body_);
    zones_.job(h);
    events_.job(h);
    check_zone(h.timezone);
  }
  return result;
}

// Where the run's clock or window needs an offset and none is known: says so, once per file.
void file_walk::check_zone(timezone_state state) {
  if (told_zone_ || zones_.offset()) return;
  const bool hidden = chosen_.window_needs_zone(std::nullopt);
  if (chosen_.clock == time_clock::logger && !hidden) return;
  told_zone_ = true;
  events_.zone_unknown(state == timezone_state::valid ? timezone_state::none : state, hidden);
}

// A DHDR read whole replaces the earlier one, even when its channel table does not fit (records
// then cannot be decoded until the next one); one skipped for its length leaves it in effect.
// (A body that cannot be read ends the file, so what it would have replaced no longer matters.)
section_result file_walk::load_data_header(std::uint32_t length) {
  section_result result;
  if (!read_header_body(tag_dhdr, length, data_header_min, data_body_, result)) return result;
  data_header& h = data_.emplace(decode_data_header(data_body_));
  if (h.channels_fit) choose_channels_of(h);
  events_.data_header_read(h);
  if (!h.channels_fit) {
    events_.diagnostic(problem::data_header_inconsistent());
  } else if (h.table_record_size > h.geometry.bytes_per_record) {
    events_.diagnostic(problem::channel_map_inconsistent());
  }
  return result;
}

// The channels whose values go out, as the selection names them.
void file_walk::choose_channels_of(data_header& h) {
  if (chosen_.channels.empty()) return;
  channel_choice choice = choose_channels(h, chosen_.channels);
  h.every_channel = choice.channels.size() == h.channels.size();
  for (std::uint32_t j = 0; h.every_channel && j < choice.channels.size(); ++j) h.every_channel = choice.channels[j] == j;
  h.chosen = std::move(choice.channels);
  h.chosen_keys = std::move(choice.keys);
  std::vector<bool> lacking(chosen_.channels.size(), false);
  for (const std::size_t k : choice.missing) lacking[k] = true;
  for (std::size_t k = 0; k < chosen_.channels.size(); ++k) {
    if (!lacking[k]) found_[k] = true;
  }
  for (const std::string& key : h.keys) {
    if (file_key_set_.insert(key).second) file_keys_.push_back(key);
  }
}

// At the file's end: each chosen key that no channel table of the file has, once. A file without
// a channel table has no channels to lack.
void file_walk::name_missing_channels() {
  if (file_keys_.empty()) return;
  for (std::size_t k = 0; k < chosen_.channels.size(); ++k) {
    if (!found_[k]) events_.channel_missing(chosen_.channels[k], file_keys_);
  }
}

section_result file_walk::load_alarm_header(std::uint32_t length) {
  section_result result;
  if (read_header_body(tag_ahdr, length, alarm_header_min, alarm_body_, result)) {
    events_.alarm_header_read(alarm_.emplace(decode_geometry(alarm_body_)));
  }
  return result;
}

section_result file_walk::area_section(area_kind kind, std::uint64_t start, std::uint32_t length) {
  if (!chosen_.walks(kind)) {
    source_.seek(start + length);
    return section_result::continue_walk;
  }
  area_header header;
  if (kind == area_kind::data) {
    header.data = usable_data();
    if (header.data != nullptr) header.geometry = &header.data->geometry;
  } else {
    header.geometry = alarm_ ? &*alarm_ : nullptr;
  }
  header.zone = zones_.offset();
  if (!header.zone) check_zone(timezone_state::none);
  areas_.walk(kind, header, start, length);
  return medium_.given_up ? section_result::end_file : section_result::continue_walk;
}

// The walk has met the end of the file where a section header should be. A file that stops
// short of its container's end says so, unless a read has already said that it ends early or
// the medium failed.
void file_walk::check_file_end() {
  std::uint64_t size = 0;
  if (medium_.told_end || medium_.read_error || !container_end_ || !source_.size(size) || size >= *container_end_) {
    return;
  }
  events_.diagnostic(problem::file_ends_early(container_count_, size, *container_end_ - size));
}

walk_outcome file_walk::run() {
  for (bool first_section = true;; first_section = false) {
    if (events_.stopped()) break;
    section_header header;
    const read_status got = read_section_header(source_, events_, header);
    if (got == read_status::error) medium_.read_error = true;
    const std::uint64_t start = source_.tell();

    if (first_section && (got != read_status::ok || header.tag != tag_qzqz)) {
      events_.diagnostic(problem::no_container());
      break;
    }
    if (got != read_status::ok) {
      if (got == read_status::end_of_file) check_file_end();
      break;
    }

    // Past the latest container's end only another container may follow.
    if (container_end_ && start > *container_end_ && header.tag != tag_qzqz) break;

    if (header.tag == tag_qzqz) {
      events_.container(++container_count_, start, header.length);
      container_end_ = start + header.length;
      continue;
    }
    if (!is_known_section(header.tag)) {
      events_.diagnostic(problem::unknown_tag(header.tag, start));
      break;
    }
    events_.section(header.tag, start, header.length);
    section_result result = section_result::continue_walk;
    switch (header.tag) {
      case tag_hdr1: result = load_job_header(header.length); break;
      case tag_dhdr: result = load_data_header(header.length); break;
      case tag_ahdr: result = load_alarm_header(header.length); break;
      case tag_data: result = area_section(area_kind::data, start, header.length); break;
      case tag_alrm: result = area_section(area_kind::alarm, start, header.length); break;
      default: break;  // EOF!: its body is not skipped, the next header follows right after this one
    }
    if (result == section_result::end_file) break;
  }
  name_missing_channels();
  return {medium_.read_error, found_};
}

}  // namespace

walk_outcome walk_file(byte_source& source, const selection& chosen, log_events& events, record_hand_off* hand_off) {
  return file_walk(source, chosen, events, hand_off).run();
}

}  // namespace kwz
