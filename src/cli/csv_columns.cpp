#include "cli/csv_columns.h"

#include <unordered_set>

#include "logfile/walk.h"

namespace kwz {

namespace {

// Gathers the keys of every channel table met, each once, in the order met; shows nothing.
class key_collector final : public log_events {
 public:
  // Seeded with the keys already in the table, so a later file adds only what is new: A,B and then
  // B,C give A,B,C.
  explicit key_collector(std::vector<std::string>& keys) : keys_(keys), seen_(keys.begin(), keys.end()) {}

  void data_header_read(const data_header& h) override {
    if (!h.channels_fit) return;
    for (const std::string& key : h.keys) {
      if (seen_.insert(key).second) keys_.push_back(key);
    }
  }

 private:
  std::vector<std::string>& keys_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

csv_table csv_table_for(const run_plan& plan) {
  csv_table table;
  table.alarms = plan.table == csv_table_kind::alarms;
  table.spreadsheet = plan.spreadsheet;
  if (!table.alarms && !plan.chosen.channels.empty()) {
    table.keys = plan.chosen.channels;
    table.chosen_keys = true;
  }
  return table;
}

bool uses_file_keys(const csv_table& table) { return !table.alarms && !table.chosen_keys; }

void add_file_keys(byte_source& source, csv_table& table) {
  key_collector keys(table.keys);
  selection headers_only;
  headers_only.data_areas = headers_only.alarm_areas = false;
  walk_file(source, headers_only, keys);
}

csv_table csv_table_of(const run_plan& plan, std::vector<run_item>& items) {
  csv_table table = csv_table_for(plan);
  if (!uses_file_keys(table)) return table;
  for (run_item& item : items) {
    if (item.no_match) continue;
    opened_file file = open_file_source(item.name);
    if (file.source) add_file_keys(*file.source, table);
    // A copy cannot be made again from an input read once: the run takes this one.
    if (file.copied || file.failed == opened_input::failure::cannot_copy) item.kept = std::move(file);
  }
  return table;
}

}  // namespace kwz
