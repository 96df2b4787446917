/*
 * Plays a logger through a plan on a simulated clock and builds the file that each download would
 * give. simulate_logger steps once per interval, applies the plan's events, numbers the records it
 * writes and copies the ring at each download. download_bytes lays such a copy out as a container,
 * looking the records up in the truth by seq, so a download must be in the truth before its bytes
 * are built. The truth also keeps records the ring dropped between downloads; its distinct list
 * does not.
 */
#include "download_sim.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <set>

#include "log_builder.h"

namespace kwz::test {

namespace {

void put_be64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
}
void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
}

// Two lead bytes and an 8-byte time make 10; each channel adds a length byte, a type and status
// byte and a 4-byte float. Two channels give 22 bytes, three give 28, and write_record must fill
// exactly that.
std::uint32_t record_size(std::uint32_t channels) { return 10 + 6 * channels; }

// A record's bytes: kind 8, its stored time, a float per channel.
void write_record(std::uint8_t* p, const sim_record& r) {
  p[0] = 0x08;
  p[1] = 0x80;
  put_be64(p + 2, r.stored);
  for (std::uint32_t c = 0; c < r.channels; ++c) {
    std::uint8_t* d = p + 10 + 6 * c;
    d[0] = 4;
    d[1] = 0x11;
    put_be32(d + 2, std::bit_cast<std::uint32_t>(r.value(c)));
  }
}

}  // namespace

logger_plan eventful_plan() {
  constexpr std::uint64_t s = 1'000'000;
  logger_plan plan;
  plan.serial = "SN-EVENTS";
  plan.ring = 30;
  plan.interval_us = 10 * s;
  const std::uint64_t t0 = at_time(2025, 1, 1);
  plan.start_us = t0;
  for (std::uint64_t k = 1; k <= 22; ++k) {
    if (k >= 9 && k <= 11) continue;  // missed: 800 s between downloads, the ring spans 300 s
    plan.downloads.push_back(t0 + 200 * s * k);
  }
  // The download at 1200 s adds nothing. The one at 1400 s adds a single record, since the end of
  // the span is exclusive.
  plan.off.emplace_back(t0 + 1000 * s, t0 + 1400 * s);
  // The record due at 2700 s is stored as 2650 s, so it and the next four repeat the stored times
  // 2650 to 2690 s.
  plan.clock_back.emplace(t0 + 2700 * s, 50 * s);
  // This is an index into downloads, not k: with three values skipped, k = 15 lands at index 11.
  plan.damaged = 11;  // the download at 3000 s; the next one holds its newest record too
  plan.zone_change.emplace(t0 + 3300 * s, 120);
  plan.channel_added = t0 + 3900 * s;
  return plan;
}

sim_truth simulate_logger(const logger_plan& plan, const std::string& dir, bool write) {
  sim_truth truth;
  std::vector<std::uint64_t> ring;  // seqs, oldest first
  std::uint32_t channels = plan.channels;
  std::int64_t clock_shift = 0;
  std::int32_t zone = plan.zone_minutes;
  bool stepped = false, added = false, zoned = false;
  std::uint64_t next = plan.start_us;
  for (std::size_t d = 0; d < plan.downloads.size(); ++d) {
    const std::uint64_t at = plan.downloads[d];
    // `next` carries over between downloads, and a record due at the very moment of a download is
    // part of it: in eventful_plan the first, at 200 s, holds 21 records.
    for (; next <= at; next += plan.interval_us) {
      // The events are checked before the off test, so they take effect even while the logger is
      // off. The flags let each happen once.
      if (plan.clock_back && !stepped && next >= plan.clock_back->first) {
        clock_shift -= static_cast<std::int64_t>(plan.clock_back->second);
        stepped = true;
      }
      if (plan.zone_change && !zoned && next >= plan.zone_change->first) {
        clock_shift += std::int64_t{plan.zone_change->second - zone} * 60'000'000;
        zone = plan.zone_change->second;
        zoned = true;
      }
      if (plan.channel_added && !added && next >= *plan.channel_added) {
        ++channels;
        // Keeps one channel count per ring; download_bytes takes the count for the whole area from
        // the oldest record.
        ring.clear();
        added = true;
      }
      const bool off = std::any_of(plan.off.begin(), plan.off.end(),
                                   [&](const auto& o) { return next >= o.first && next < o.second; });
      if (off) continue;
      sim_record r;
      // Intervals skipped while off take no number, so seq stays the record's index in
      // truth.written, which the lookups below rely on.
      r.seq = truth.written.size();
      r.stored = static_cast<std::uint64_t>(static_cast<std::int64_t>(next) + clock_shift);
      r.channels = channels;
      truth.written.push_back(r);
      ring.push_back(r.seq);
      if (ring.size() > plan.ring) ring.erase(ring.begin());
    }
    sim_download dl;
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%03zu.kwz", plan.serial.c_str(), d);
    dl.path = dir + name;
    dl.kept = ring;
    // The zone in force at the download, though the ring may still hold records stored under the
    // previous one: at 3400 s in eventful_plan, 19 of 30 do.
    dl.zone_minutes = zone;
    truth.records_read += ring.size();
    truth.downloads.push_back(std::move(dl));
    if (write) {
      const std::vector<std::uint8_t> bytes = download_bytes(plan, truth, d);
      write_file(truth.downloads.back().path, bytes);
    }
  }
  std::set<std::uint64_t> seen;
  for (const sim_download& dl : truth.downloads) seen.insert(dl.kept.begin(), dl.kept.end());
  truth.distinct.assign(seen.begin(), seen.end());
  // The set yields ascending seqs, and a stable sort keeps that order among equal stored times, so
  // records that share a time after a setback both stay, the earlier written first.
  std::stable_sort(truth.distinct.begin(), truth.distinct.end(), [&](std::uint64_t a, std::uint64_t b) {
    return truth.written[a].stored < truth.written[b].stored;
  });
  return truth;
}

std::vector<std::uint8_t> download_bytes(const logger_plan& plan, const sim_truth& truth, std::size_t download) {
  const sim_download& dl = truth.downloads[download];
  const std::uint32_t channels = dl.kept.empty() ? plan.channels : truth.written[dl.kept.front()].channels;
  const std::uint32_t size = record_size(channels);
  // The ring as stored: slot seq % ring (counted from the ring's start), oldest and newest slots.
  const std::uint64_t base = dl.kept.empty() ? 0 : dl.kept.front() - (dl.kept.front() % plan.ring);
  // Slot 0 belongs to the first record with this channel count, so walk back to it. If that is seq
  // 350 and the ring of 30 holds 351 to 380, the oldest is in slot 1 and the newest has wrapped to
  // slot 0.
  std::uint64_t first_of_table = dl.kept.empty() ? 0 : dl.kept.front();
  while (first_of_table > 0 && truth.written[first_of_table - 1].channels == channels) --first_of_table;
  (void)base;
  std::vector<std::uint8_t> area(std::size_t{plan.ring} * size, 0);
  std::uint32_t oldest = 0, newest = 0;
  for (std::size_t i = 0; i < dl.kept.size(); ++i) {
    const std::uint64_t seq = dl.kept[i];
    const auto slot = static_cast<std::uint32_t>((seq - first_of_table) % plan.ring);
    if (i == 0) oldest = slot;
    newest = slot;
    write_record(area.data() + std::size_t{slot} * size, truth.written[seq]);
    // Only this download's bytes change: the truth still lists the record as kept, and a later
    // download holding it writes it whole.
    if (plan.damaged && *plan.damaged == download && i + 1 == dl.kept.size()) {
      area[std::size_t{slot} * size + 1] = 0x30;  // neither data kind
    }
  }
  std::vector<channel> table;
  for (std::uint32_t c = 0; c < channels; ++c) {
    table.push_back(channel{.name = "Value" + std::to_string(c + 1), .identifier = "CH" + std::to_string(c + 1),
                            .units = "", .format = "", .prefix = 0x0411});
  }
  const geometry g{.bytes_per_record = size,
                   .oldest = dl.kept.empty() ? 0xffffffffU : oldest,
                   .newest = dl.kept.empty() ? 0xffffffffU : newest};
  const blob header = data_header(g, table);
  const blob data = section_header("DATA", static_cast<std::uint32_t>(area.size()));
  blob job = job_header({.name = "SIM", .timezone = dl.zone_minutes, .schedule_text = "sim", .serial = plan.serial});
  blob inner = cat({job, header, data, area, section("EOF!", {})});
  blob file = cat({section_header("QZQZ", static_cast<std::uint32_t>(inner.size())), inner});
  return file;
}

}  // namespace kwz::test
