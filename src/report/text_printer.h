// The text output: the lines a person reads, in the forms the file format's tradition fixes.
#pragma once

#include <string>
#include <vector>

#include "output/output.h"
#include "render/number_format.h"
#include "render/time_format.h"
#include "report/printer.h"

namespace kwz {

class text_printer final : public decoding_printer<text_printer> {
 public:
  using decoding_printer::decoding_printer;
  // For a worker's batch: formats records as `owner` does, into `out`.
  text_printer(const text_printer& owner, output& out)
      : decoding_printer(owner, out), forms_(owner.forms_) {}
  KWZ_PRINTER_EVENTS

 private:
  // How a channel's values are written, from its format spec. Each channel keeps the date of
  // its own latest timestamp value: a channel's values, like the records, mostly share a day.
  struct channel_form {
    float_form real;
    time_form time = time_form::full;
    date_cache dates;
  };

  void geometry_lines(const record_geometry& g);
  void record_index(std::uint32_t slot);

  std::vector<channel_form> forms_;  // of the latest data header whose channel table fits
  std::string heading_;              // the data records' column heading, ends with '\n'
  date_cache record_dates_;  // of the records' own timestamps
};

extern template class decoding_printer<text_printer>;

}  // namespace kwz
