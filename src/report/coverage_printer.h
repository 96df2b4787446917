// The report of --coverage: per logger, a line (text, comma-separated like the summary) or an
// object (JSON) per item of what its files cover.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "parallel/history.h"
#include "render/time_format.h"

namespace kwz {

class coverage_printer {
 public:
  // `files`: the run's file names as given, which the items' indexes name.
  coverage_printer(output& out, bool json, const std::vector<std::string>& files) : out_(out), json_(json), files_(files) {}

  void item(std::string_view logger, const coverage_item& c);

 private:
  void text_item(std::string_view logger, const coverage_item& c);
  void json_item(std::string_view logger, const coverage_item& c);

  output& out_;
  bool json_;
  const std::vector<std::string>& files_;
  date_cache text_dates_;
  date_cache json_dates_{'-'};
};

// The name of an item's kind, as both forms write it.
std::string_view coverage_kind_name(coverage_item::kind k);

}  // namespace kwz
