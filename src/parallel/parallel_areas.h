// Record areas taken on several threads: runs of consecutive slots, in the ring's order and split
// at its wrap (ring_runs), are read with positional reads and taken into batches by the workers of
// a pool, and the batches are handed back to the consumer in order by the thread that walks the
// file, which takes runs itself while the next one it needs has not been started.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logfile/area_walk.h"
#include "parallel/record_batch.h"
#include "parallel/work_pool.h"

namespace kwz {

// What the walk of one file among several on the workers answers to when it meets a big area.
// The runs formatted ahead of a split are held until they are written out, so only the file
// whose output goes out now (its turn) splits its areas; until its turn comes a file takes the
// area's runs in order itself, and the workers take the rest once it has come. The run counts
// the places of its splits.
class split_gate {
 public:
  virtual ~split_gate() = default;
  // On the walking thread, without waiting: whether the file's turn has come.
  virtual bool has_turn() = 0;
  // Where the records taken in order before the turn go: the walk's own consumer.
  virtual record_events& in_order() = 0;
  // Around a split into `places` places, from the first run on the workers to the last handed
  // back or given up.
  virtual void split_begins(std::size_t places) = 0;
  virtual void split_ends(std::size_t places) = 0;
};

// How many threads take records, the smallest area that is split among them, how many bytes of
// records a worker takes at a time (at least one record), and how many runs may be in flight
// (0: two per worker), fewer where the consumer's batches are heavy: at most place_bytes by their
// own size (batch_bytes), but at least two (0: no such bound); and the gate of a file's walk
// among others, if any.
struct parallel_options {
  unsigned workers = 1;
  std::uint32_t min_records = 8192;
  std::uint32_t run_bytes = std::uint32_t{1} << 18;
  std::size_t places = 0;
  std::size_t place_bytes = 0;
  split_gate* gate = nullptr;
};

// Takes an area when the pool has more than one worker, the area enough records, records small
// enough for a worker's buffers, every slot of the ring inside the source, and a consumer that
// takes batches (with a gate, first in order until the turn). It returns the ring index from which the walk in order goes on: the area's count
// when every record was handed back; the first record a worker could not read (a read error, a
// file that shrank) or take (no memory, or a record only the walk in order can take) otherwise,
// everything before it handed back. When the consumer stops (its output failed) it stops after
// the batch that failed.
class parallel_areas final : public record_hand_off {
 public:
  parallel_areas(batching_consumer& consumer, work_pool& pool, const parallel_options& options)
      : consumer_(consumer), pool_(pool), options_(options) {}
  std::uint32_t hand_off_records(const byte_source& source, const area_records& records) override;

 private:
  batching_consumer& consumer_;
  work_pool& pool_;
  parallel_options options_;
};

}  // namespace kwz
