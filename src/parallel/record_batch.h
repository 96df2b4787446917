// Records handled on worker threads: a batch adds the records of runs as its owner would handle
// them in order, and its owner merges the batch back, in the walk's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "logfile/area_walk.h"

namespace kwz {

class record_batch {
 public:
  virtual ~record_batch() = default;
  // Adds the `count` records of ring indexes first, first + 1, ... of `records`' area, whose
  // bytes lie one after another in `bytes`. Returns how many it added: all of them, or after a
  // lack of memory (or a record that only the walk in order can handle) those before the record
  // that failed, with whatever that record left rolled back.
  virtual std::uint32_t add_records(const area_records& records, std::span<const std::uint8_t> bytes,
                                    std::uint32_t first, std::uint32_t count) = 0;
};

// What batches are made for: a consumer of the walk's records.
class batching_consumer {
 public:
  virtual ~batching_consumer() = default;
  // A new batch that adds records exactly as this consumer would handle them with its headers as
  // they are now, or null when it handles records only in order.
  virtual std::unique_ptr<record_batch> make_batch() = 0;
  // Merges what a batch of this consumer's added, after everything before it, and empties it.
  virtual void merge_batch(record_batch& batch) = 0;
  // True once the consumer wants no more (its output failed).
  virtual bool stopped() const = 0;
  // About how many bytes one of its batches holds however few records it takes (a grid of
  // figures, say), so that a split that must stay small makes fewer; 0: little beside what its
  // records give.
  virtual std::size_t batch_bytes() const { return 0; }
};

}  // namespace kwz
