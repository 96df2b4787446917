#include "page/html_printer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "page/page_assets.h"
#include "render/html_text.h"
#include "render/json_text.h"
#include "render/number_format.h"
#include "report/coverage_printer.h"
#include "report/messages.h"

namespace kwz {

void page_part::write_to(output& to, const std::function<void()>& after_block) {
  out_.flush();
  sink_.write_to(to, after_block);
}

int page_part::blocks::write(const char* data, std::size_t size) {
  try {
    while (size > 0) {
      const std::size_t at = size_ % block_pool::block_size;
      if (at == 0 && size_ / block_pool::block_size == blocks_.size()) blocks_.push_back(pool_->acquire());
      const std::size_t take = std::min(size, block_pool::block_size - at);
      std::memcpy(blocks_.back().get() + at, data, take);
      size_ += take;
      data += take;
      size -= take;
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

void page_part::blocks::write_to(output& to, const std::function<void()>& after_block) {
  for (block_pool::block& b : blocks_) {
    const std::size_t bytes = std::min(block_pool::block_size, size_);
    to.write_through({b.get(), bytes});
    pool_->give(std::move(b));
    size_ -= bytes;
    after_block();
  }
  blocks_.clear();
  size_ = 0;
}

void page_part::blocks::clear() {
  for (block_pool::block& b : blocks_) pool_->give(std::move(b));
  blocks_.clear();
  size_ = 0;
}

namespace {

// Bytes from a file (Latin-1) as HTML text, a part at a time.
void html_text(output& out, std::string_view bytes) {
  constexpr std::size_t part_size = 512;
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, part_size);
    out.commit(write_html_latin1(out.reserve(html_text_max(part.size())), part));
    bytes.remove_prefix(part.size());
  }
}

// A name as the system gave it, as HTML text.
void html_name(output& out, std::string_view name) {
  std::string text(html_text_max(name.size()), '\0');
  text.resize(static_cast<std::size_t>(write_html_name(text.data(), name) - text.data()));
  out.write(text);
}

void decimal(output& out, std::uint64_t v) { out.commit(write_u64(out.reserve(24), v)); }

// "0x" and the digits, at least min_width of them.
void hex_number(output& out, std::uint64_t v, int min_width = 0) {
  char* p = out.reserve(24);
  *p++ = '0';
  *p++ = 'x';
  out.commit(write_hex(p, v, min_width));
}

// A file position as the text shows it: its low 32 bits.
void position(output& out, std::uint64_t at) { hex_number(out, static_cast<std::uint32_t>(at)); }

void time_text(output& out, std::uint64_t t, date_cache& dates) {
  out.commit(write_timestamp(out.reserve(time_text_max), t, time_form::full, dates));
}

// A figure or a bucket's value: a whole number as its digits ("-1500", not "-1500.0"), any other
// as the shortest decimal that reads back as the same value.
void number(output& out, double v) {
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    out.commit(write_i64(out.reserve(24), static_cast<std::int64_t>(v)));
    return;
  }
  out.commit(write_json_number(out.reserve(json_number_max), v));
}

// A time of the logger's clock as seconds since 1970 for the chart, exact to the microsecond.
void chart_seconds(output& out, std::uint64_t us_since_1989) {
  constexpr std::uint64_t million = 1000000;
  char* p = out.reserve(48);
  p = write_u64(p, us_since_1989 / million + days_1970_to_1989 * 86400);
  std::uint64_t fraction = us_since_1989 % million;
  if (fraction != 0) {
    int digits = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    *p++ = '.';
    char text[8];
    char* end = write_u64(text, fraction);
    const auto written = static_cast<int>(end - text);
    for (int i = written; i < digits; ++i) *p++ = '0';
    std::memcpy(p, text, static_cast<std::size_t>(written));
    p += written;
  }
  out.commit(p);
}

// A text from a file as a JSON string inside a data block.
void script_string(output& out, std::string_view bytes) {
  std::string json(json_string_max(bytes.size()), '\0');
  json.resize(static_cast<std::size_t>(write_json_latin1(json.data(), bytes) - json.data()));
  std::string safe(script_json_max(json.size()), '\0');
  safe.resize(static_cast<std::size_t>(write_script_json(safe.data(), json) - safe.data()));
  out.write(safe);
}

// A job header's time zone as the text shows it: "none", "+01:00", or the diagnostic's words.
void timezone_text(output& out, std::int32_t minutes, timezone_state state) {
  if (state == timezone_state::none) return out.write("none");
  if (state == timezone_state::bad) {
    out.commit(write_problem_text(out.reserve(message_text_max), problem::bad_timezone(minutes)));
    return;
  }
  const auto magnitude = static_cast<std::uint32_t>(minutes < 0 ? -minutes : minutes);
  out.put(minutes < 0 ? '-' : '+');
  decimal(out, magnitude / 60);
  out.put(':');
  out.commit(write_u32_padded(out.reserve(8), magnitude % 60, 2, '0'));
}

// The page's tables, a piece at a time (a part written ahead may hold the rows of a table begun
// later): <table class="C">, its caption where it has one, a header row, rows, </table>.
void table_begin(output& out, std::string_view css_class, std::string_view caption = {}) {
  out.write("<table class=\"");
  out.write(css_class);
  out.write("\">");
  if (caption.empty()) return;
  out.write("<caption>");
  out.write(caption);
  out.write("</caption>\n");
}

void header_row(output& out, std::initializer_list<std::string_view> names) {
  out.write("<tr>");
  for (const std::string_view name : names) {
    out.write("<th>");
    out.write(name);
    out.write("</th>");
  }
  out.write("</tr>\n");
}

void table_end(output& out) { out.write("</table>\n"); }

// One row: <tr>, its cells, </tr>. What is written after cell() is the cell's content, up to the
// next cell or the row's end.
class table_row {
 public:
  explicit table_row(output& out) : out_(out) { out_.write("<tr>"); }
  // A row of a table of names and values, its name in a heading cell first.
  table_row(output& out, std::string_view name) : table_row(out) {
    out_.write("<th>");
    out_.write(name);
    out_.write("</th>");
  }
  table_row(const table_row&) = delete;
  table_row& operator=(const table_row&) = delete;
  ~table_row() {
    close_cell();
    out_.write("</tr>\n");
  }

  // <td>, or <td class="C">.
  output& cell(std::string_view css_class = {}) {
    close_cell();
    if (css_class.empty()) {
      out_.write("<td>");
    } else {
      out_.write("<td class=\"");
      out_.write(css_class);
      out_.write("\">");
    }
    open_ = true;
    return out_;
  }

 private:
  void close_cell() {
    if (open_) out_.write("</td>");
    open_ = false;
  }

  output& out_;
  bool open_ = false;
};

// A row of a table of names and values whose value is a number in hex, and one whose value is a
// text of the file.
void hex_row(output& out, std::string_view name, std::uint64_t v) {
  table_row row(out, name);
  hex_number(row.cell(), v);
}
void text_row(output& out, std::string_view name, std::string_view text) {
  table_row row(out, name);
  html_text(row.cell(), text);
}

// The last row of a table whose rows were capped: how many more there were, if any.
void more_row(output& out, std::string_view columns, std::uint64_t more) {
  if (more == 0) return;
  out.write("<tr><td colspan=\"");
  out.write(columns);
  out.write("\" class=\"more\">and ");
  decimal(out, more);
  out.write(" more</td></tr>\n");
}

// "N things", or "1 thing": a table's caption of how many rows it stands for.
std::string count_caption(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n).append(" ").append(n == 1 ? one : many);
}

void geometry_table(output& out, std::string_view caption, const record_geometry& g) {
  table_begin(out, "geometry", caption);
  hex_row(out, "Oldest record", g.oldest);
  hex_row(out, "Newest record", g.newest);
  hex_row(out, "Bytes/record", g.bytes_per_record);
}

}  // namespace

html_printer::html_printer(output& out, const print_options& options)
    : printer(out, options), pool_(std::make_shared<block_pool>()) {}

html_printer::html_printer(output& out, const print_options& options, std::uint32_t number,
                           std::shared_ptr<block_pool> pool, std::shared_ptr<figure_tally> tally)
    : printer(out, options), pool_(std::move(pool)), tally_(std::move(tally)), page_begun_(true), files_(number - 1) {}

std::unique_ptr<printer> html_printer::for_file(output& out, std::uint32_t number) const {
  // The blocks of the run's recordings where the file's output has them (the run outlives the
  // printers of its files), so that the page's memory and the recordings reuse the same.
  block_pool* const run_blocks = out.blocks();
  std::shared_ptr<block_pool> pool = run_blocks != nullptr ? std::shared_ptr<block_pool>(pool_, run_blocks) : pool_;
  return std::make_unique<html_printer>(out, options_, number, std::move(pool), tally_);
}

html_printer::~html_printer() {
  if (counted_ > 0) out_.let_go(counted_);
}

void html_printer::grid_grew() {
  // A kind of status met: its counts for every chosen channel, as they come.
  const unsigned kinds = gathered_.kinds_met();
  for (unsigned k = 0; k < status_classes; ++k) {
    if ((kinds & ~kinds_held_ & (1u << k)) != 0) {
      grid_held_ += std::size_t{data_setup_.limit} * data_setup_.chosen * sizeof(std::uint32_t);
    }
  }
  kinds_held_ = kinds;
  account();
}

void html_printer::account(bool may_wait) {
  grid_held_ = std::max(grid_held_, gathered_.grid_bytes());
  const std::size_t bytes = grid_held_ + text_ahead_ + sections_.size() + headers_.size() + areas_part_.size();
  if (bytes > held_ && counting_) {
    if (may_wait ? out_.hold(bytes - held_) : out_.held(bytes - held_)) {
      counted_ += bytes - held_;
    } else {
      // The file's turn has come (or nothing counts the page): nothing is counted any more.
      counting_ = false;
      if (counted_ > 0) out_.let_go(counted_);
      counted_ = 0;
    }
  } else if (bytes < held_ && counted_ > 0) {
    const std::size_t back = std::min(counted_, held_ - bytes);
    out_.let_go(back);
    counted_ -= back;
  }
  held_ = bytes;
}

void html_printer::run_begin(std::string_view first_file) {
  if (!page_begun_) begin_page(first_file);
}

void html_printer::begin_page(std::string_view first_name) {
  page_begun_ = true;
  out_.write(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src '");
  out_.write(page_assets::chart_script_hash);
  out_.write("' '");
  out_.write(page_assets::page_script_hash);
  out_.write("'; style-src '");
  out_.write(page_assets::chart_style_hash);
  out_.write("' '");
  out_.write(page_assets::page_style_hash);
  out_.write(
      "'; img-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>dump_kwz");
  if (!first_name.empty()) {
    out_.write(": ");
    html_name(out_, first_name);
  }
  out_.write("</title>\n<style>");
  out_.write(page_assets::chart_style);
  out_.write("</style>\n<style>");
  out_.write(page_assets::page_style);
  out_.write("</style>\n</head>\n<body>\n<h1>dump_kwz</h1>\n");
}

// A file's section of the page and its heading, for a file walked and one that cannot be opened:
// what the file before it owes first, the page's head before the first.
void html_printer::begin_file_section(std::string_view name) {
  if (file_open_) end_file();
  if (!page_begun_) begin_page(name);
  ++files_;
  out_.write("<section class=\"file\" id=\"file-");
  decimal(out_, files_);
  out_.write("\">\n<h2>");
  html_name(out_, name);
  out_.write("</h2>\n");
}

void html_printer::file_begun(std::string_view name) {
  begin_file_section(name);
  areas_ = 0;
  file_open_ = true;
  has_size_ = false;
  has_sections_ = false;
  gathered_.clear_rows();
}

void html_printer::file_size(std::uint64_t bytes) {
  size_ = bytes;
  has_size_ = true;
}

void html_printer::cannot_open(std::string_view name) {
  begin_file_section(name);
  out_.write("<p class=\"problem\">Cannot open ");
  html_name(out_, name);
  out_.write(" for read</p>\n</section>\n");
}

// A logger's coverage, before its areas: a timeline (an SVG drawing, no script) of its downloads
// as bars, one lane each, over the span of its records, the gaps marked across all lanes, and a
// table of the items other than the downloads.
void html_printer::history_coverage(const std::vector<coverage_item>& items, const std::vector<std::string>& files) {
  if (!file_open_) return;
  output& out = headers_.out();
  const coverage_item* total = nullptr;
  std::size_t lanes = 0;
  for (const coverage_item& c : items) {
    if (c.what == coverage_item::kind::total) total = &c;
    if (c.what == coverage_item::kind::file) ++lanes;
  }
  if (total == nullptr) return;
  const auto name_of = [&](std::uint32_t f) { return f < files.size() ? std::string_view(files[f]) : std::string_view(); };
  out.write("<div class=\"timeline\">\n<h3>Coverage</h3>\n");
  if (total->new_records > 0 && total->last > total->first && lanes > 0) {
    constexpr double width = 1000;
    const double lane = lanes > 100 ? 2 : 4;
    const double height = lane * static_cast<double>(lanes) + 4;
    const double span = static_cast<double>(total->last - total->first);
    const auto x_of = [&](std::uint64_t t) {
      const double at = t <= total->first ? 0 : static_cast<double>(t - total->first);
      return at >= span ? width : at / span * width;
    };
    // Tenths of a unit are fine enough for a drawing 1,000 wide.
    const auto number = [&](double v) {
      const auto tenths = static_cast<std::uint64_t>(std::lround(v * 10));
      decimal(out, tenths / 10);
      out.put('.');
      out.put(static_cast<char>('0' + tenths % 10));
    };
    out.write("<svg class=\"timeline\" viewBox=\"0 0 1000 ");
    number(height);
    out.write("\" width=\"100%\" role=\"img\" aria-label=\"downloads and gaps over time\">\n");
    std::size_t row = 0;
    for (const coverage_item& c : items) {
      if (c.what == coverage_item::kind::file) {
        const double x = x_of(c.first), w = std::max(1.0, x_of(c.last) - x);
        out.write("<rect x=\"");
        number(x);
        out.write("\" y=\"");
        number(2 + lane * static_cast<double>(row++));
        out.write("\" width=\"");
        number(w);
        out.write("\" height=\"");
        number(lane * 0.8);
        out.write(c.new_records == 0 ? "\" fill=\"#999\"><title>" : "\" fill=\"#3572b0\"><title>");
        html_name(out, name_of(c.file));
        out.write("</title></rect>\n");
      } else if (c.what == coverage_item::kind::gap) {
        const double x = x_of(c.first), w = std::max(1.0, x_of(c.last) - x);
        out.write("<rect x=\"");
        number(x);
        out.write("\" y=\"0\" width=\"");
        number(w);
        out.write("\" height=\"");
        number(height);
        out.write("\" fill=\"#d9534f\" fill-opacity=\"0.35\"><title>gap</title></rect>\n");
      }
    }
    out.write("</svg>\n");
  }
  table_begin(out, "coverage", "Coverage");
  header_row(out, {"item", "at", "until", "file", "detail"});
  for (const coverage_item& c : items) {
    if (c.what == coverage_item::kind::file) continue;
    out.write("<tr><td>");
    out.write(coverage_kind_name(c.what));
    out.write("</td><td>");
    if (c.what != coverage_item::kind::adds_nothing && !(c.what == coverage_item::kind::total && c.new_records == 0)) {
      time_text(out, c.first, dates_);
    }
    out.write("</td><td>");
    if (c.what == coverage_item::kind::gap || c.what == coverage_item::kind::clock_back ||
        (c.what == coverage_item::kind::total && c.new_records > 0)) {
      time_text(out, c.last, dates_);
    }
    out.write("</td><td>");
    if (c.what != coverage_item::kind::gap && c.what != coverage_item::kind::clock_back &&
        c.what != coverage_item::kind::total) {
      html_name(out, name_of(c.file));
    }
    out.write("</td><td>");
    if (c.what == coverage_item::kind::channels || c.what == coverage_item::kind::zone) {
      html_text(out, c.detail);
    } else if (c.what == coverage_item::kind::conflict) {
      out.write("slot ");
      decimal(out, c.slot);
      out.write(", ");
      html_name(out, name_of(c.other_file));
      out.write(" slot ");
      decimal(out, c.other_slot);
    } else if (c.what == coverage_item::kind::total) {
      decimal(out, c.records);
      out.write(" records, ");
      decimal(out, c.new_records);
      out.write(" distinct, ");
      decimal(out, static_cast<std::uint64_t>(c.covered * 10000) / 100);
      out.write("% covered");
    }
    out.write("</td></tr>\n");
  }
  table_end(out);
  out.write("</div>\n");
}

void html_printer::file_end() {
  if (file_open_) end_file();
}

void html_printer::end_file() {
  file_open_ = false;
  // Each block of the parts written out is given back after it: the bytes stay counted, as held
  // and then as recorded.
  const std::function<void()> after_block = [this] { account(); };
  if (has_size_) {
    out_.write("<p class=\"size\">");
    decimal(out_, size_);
    out_.write(" bytes</p>\n");
  }
  write_problems();
  out_.write("<div class=\"headers\">\n");
  if (has_sections_) {
    table_begin(out_, "sections", "Sections");
    header_row(out_, {"section", "start", "size"});
    sections_.write_to(out_, after_block);
    table_end(out_);
  }
  headers_.write_to(out_, after_block);
  out_.write("</div>\n");
  areas_part_.write_to(out_, after_block);
  write_alarms();
  out_.write("</section>\n");
  account();
}

void html_printer::write_problems() {
  const capped_rows<met_problem>& problems = gathered_.problems();
  if (problems.rows.empty()) return;
  table_begin(out_, "problems", count_caption(problems.rows.size() + problems.more, "diagnostic", "diagnostics"));
  header_row(out_, {"diagnostic", "value", "position"});
  for (const met_problem& row : problems.rows) {
    const problem& p = row.p;
    const message_form& form = form_of(p.kind);
    table_row tr(out_);
    tr.cell();
    out_.commit(write_words(out_.reserve(message_words_max), p));
    tr.cell("num");
    if (form.value_digits > 0) out_.commit(write_hex(out_.reserve(24), p.value, form.value_digits));
    tr.cell("num");
    out_.commit(write_place(out_.reserve(message_place_max), row));
    const bool in_slot = row.in_record || form.shows(member::slot);
    if (in_slot && shown_.record_detail) {
      out_.write(" (record ");
      decimal(out_, row.in_record ? row.record.slot : p.slot);
      out_.put(')');
    }
  }
  more_row(out_, "3", problems.more);
  table_end(out_);
}

void html_printer::write_alarms() {
  const capped_rows<alarm_row>& alarms = gathered_.alarms();
  if (alarms.rows.empty()) return;
  out_.write("<h3>Alarms</h3>\n<p class=\"legend-alarms\">On the charts: <span class=\"on\">solid red</span> an alarm on "
             "(transition other than 0), <span class=\"off\">dashed blue</span> off.</p>\n");
  table_begin(out_, "alarms", count_caption(alarms.rows.size() + alarms.more, "alarm", "alarms"));
  header_row(out_, {"time", "alarm", "transition", "text"});
  for (const alarm_row& a : alarms.rows) {
    table_row tr(out_);
    time_text(tr.cell(), a.time, dates_);
    tr.cell().write("ALARM");
    decimal(out_, a.number);
    decimal(tr.cell(a.transition != 0 ? "num on" : "num off"), a.transition);
    html_text(tr.cell(), a.text);
  }
  more_row(out_, "4", alarms.more);
  table_end(out_);
  out_.write("<script type=\"application/json\" class=\"alarm-data\" id=\"alarms-");
  decimal(out_, files_);
  out_.write("\">[");
  bool first = true;
  for (const alarm_row& a : alarms.rows) {
    if (!first) out_.put(',');
    first = false;
    out_.put('[');
    chart_seconds(out_, a.time);
    out_.put(',');
    decimal(out_, a.number);
    out_.put(',');
    decimal(out_, a.transition);
    out_.put(',');
    script_string(out_, a.text);
    out_.put(']');
  }
  out_.write("]</script>\n");
}

void html_printer::show_run_end() { end_marker_ = true; }

void html_printer::finish() {
  if (file_open_) end_file();
  if (!page_begun_) begin_page({});
  if (end_marker_) out_.write("<footer>--End--</footer>\n");
  out_.write("<script>");
  out_.write(page_assets::chart_script);
  out_.write("</script>\n<script>");
  out_.write(page_assets::page_script);
  out_.write("</script>\n</body>\n</html>\n");
}

// A row of the sections' table, kept until the file's part of the page is written.
void html_printer::section_row(std::string_view name, std::uint64_t start, std::uint32_t length) {
  output& out = sections_.out();
  has_sections_ = true;
  table_row tr(out);
  tr.cell().write(name);
  position(tr.cell("num"), start);
  hex_number(tr.cell("num"), length);
}

void html_printer::show_container(std::uint32_t number, std::uint64_t start, std::uint32_t length) {
  section_row("QZQZ #" + std::to_string(number), start, length);
}

void html_printer::show_section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) {
  section_row(tag_name(tag), start, length);
}

void html_printer::show_job(const job_header& h) {
  // A bad time zone is shown in its row, as the text shows it in its line, and listed too.
  if (h.timezone == timezone_state::bad) gathered_.walk_problem(problem::bad_timezone(h.timezone_minutes));
  output& out = headers_.out();
  table_begin(out, "job", "Job header");
  text_row(out, "Job", h.name);
  {
    table_row tr(out, "Schedule");
    const char schedule_type = static_cast<char>(h.schedule & 0xff);
    html_text(tr.cell(), {&schedule_type, 1});
    out.write(" &quot;");
    html_text(out, h.schedule_text);
    out.write("&quot;");
  }
  text_row(out, "Serial num", h.serial);
  {
    table_row tr(out, "Timezone");
    timezone_text(tr.cell(), h.timezone_minutes, h.timezone);
  }
  {
    table_row tr(out, "SHA-1");
    tr.cell();
    out.commit(write_hex_bytes(out.reserve(2 * digest_size), h.digest, digest_size));
  }
  table_end(out);
}

void html_printer::use_data_header(const data_header& h) {
  channels_.clear();
  data_setup_ = area_setup{};
  if (!h.channels_fit) return;
  data_setup_.data = true;
  data_setup_.slot_of_channel.assign(h.channels.size(), -1);
  for (const std::uint32_t j : h.chosen) {
    if (j >= h.channels.size()) continue;
    const channel_entry& c = h.channels[j];
    data_setup_.slot_of_channel[j] = static_cast<std::int32_t>(channels_.size());
    channels_.push_back({h.names[j], std::string(c.units), j < h.keys.size() ? h.keys[j] : std::string()});
  }
  data_setup_.chosen = channels_.size();
  data_setup_.limit = bucket_limit_for(channels_.size());
}

void html_printer::show_data_header(const data_header& h) {
  output& out = headers_.out();
  geometry_table(out, "DHDR", h.geometry);
  hex_row(out, "DataPoints/record", h.channel_count);
  table_end(out);
  if (!h.channels_fit) return;
  table_begin(out, "channels", "Channel map");
  header_row(out, {"#", "key", "identifier", "name", "units", "fmt", "prefix"});
  for (std::size_t j = 0; j < h.channels.size(); ++j) {
    const channel_entry& c = h.channels[j];
    table_row tr(out);
    decimal(tr.cell("num"), j);
    tr.cell();
    if (j < h.keys.size()) html_text(out, h.keys[j]);
    html_text(tr.cell(), c.identifier);
    html_text(tr.cell(), h.names[j]);
    html_text(tr.cell(), c.units);
    html_text(tr.cell(), c.format_field);
    hex_number(tr.cell("num"), c.datapoint_prefix, 4);
  }
  table_end(out);
}

void html_printer::show_alarm_header(const record_geometry& g) {
  output& out = headers_.out();
  geometry_table(out, "AHDR", g);
  table_end(out);
}

void html_printer::show_problem(const problem& p) { gathered_.walk_problem(p); }

void html_printer::area_begin(const area_info& a) {
  if (a.kind == area_kind::data && data_setup_.data) {
    // The numbers' lists of every chosen channel (floats, as most are) and the ring's scratch
    // space.
    const std::size_t per_slot = data_setup_.chosen * (2 * sizeof(float) + sizeof(std::uint32_t)) +
                                 sizeof(double) + sizeof(std::uint32_t);
    grid_held_ = std::size_t{data_setup_.limit} * per_slot;
    kinds_held_ = 0;
    account(true);
  }
  area_setup setup = a.kind == area_kind::data ? data_setup_ : area_setup{};
  setup.clock = clock_ = area_clock(options_.clock, a.zone);
  gathered_.begin_area(setup);
}

// "<h3>DATA at 0x4c: 6 records</h3>": an area's tag and place, with -v its count.
void html_printer::area_heading(output& out, const area_info& a) const {
  out.write("<h3>");
  out.write(tag_name(area_tag(a.kind)));
  out.write(" at ");
  position(out, a.start);
  if (shown_.counts) {
    out.write(": ");
    decimal(out, a.count);
    out.write(a.count == 1 ? " record" : " records");
  }
  out.write("</h3>\n");
  if (options_.clock == time_clock::logger) return;
  // The clock its times are in: "Times in UTC", "Times in the logger's clock, UTC+01:00".
  out.write("<p class=\"clock\">Times in ");
  if (clock_.clock() == time_clock::logger) {
    out.write("the logger's clock (no time zone)");
  } else if (clock_.converts()) {
    out.write("UTC (the logger's clock at UTC");
    char zone[6];
    out.write({zone, static_cast<std::size_t>(write_zone(zone, clock_.minutes()) - zone)});
    out.write(")");
  } else {
    out.write("the logger's clock, UTC");
    char zone[6];
    out.write({zone, static_cast<std::size_t>(write_zone(zone, clock_.minutes()) - zone)});
  }
  out.write("</p>\n");
}

void html_printer::area_end(const area_info& a) {
  output& out = areas_part_.out();
  if (a.kind == area_kind::alarm) return area_heading(out, a);
  // Room for the area's text before it is written, as for its grid: its chart's numbers, a
  // few dozen bytes a bucket of each charted channel, and each channel's heading and figures;
  // what it needs past the grid, which it replaces once written (the more of the two counted
  // while both are held).
  if (gathered_.has_records()) {
    const std::uint64_t span = gathered_.hi() - gathered_.lo() + 1;
    const std::uint64_t buckets = span < chart_buckets_max ? span : chart_buckets_max;
    std::size_t charted = 0;
    for (const channel_figures& f : gathered_.figures()) charted += f.numbers > 0 ? 1 : 0;
    constexpr std::size_t bucket_text = 32, channel_text = 1024;
    const std::size_t text = static_cast<std::size_t>(buckets) * charted * bucket_text + gathered_.figures().size() * channel_text;
    text_ahead_ = text > grid_held_ ? text - grid_held_ : 0;
    account(true);
  }
  write_data_area(a);
  gathered_.release_grid();
  grid_held_ = 0;
  text_ahead_ = 0;
  account();
}

void html_printer::write_data_area(const area_info& a) {
  output& out = areas_part_.out();
  ++areas_;
  // Unique in the page: the file's number and the area's in the file.
  std::string id = std::to_string(files_) + "-" + std::to_string(areas_);
  out.write("<section class=\"area\" id=\"area-");
  out.write(id);
  out.write("\">\n");
  area_heading(out, a);
  if (a.count == 0) {
    out.write("<p class=\"note\">No records</p>\n</section>\n");
    return;
  }
  for (std::size_t c = 0; c < channels_.size() && c < gathered_.figures().size(); ++c) write_channel(c, id);
  write_area_data(id);
  out.write("</section>\n");
}

void html_printer::write_channel(std::size_t c, const std::string& area_id) {
  output& out = areas_part_.out();
  const chosen_channel& ch = channels_[c];
  const channel_figures& f = gathered_.figures()[c];
  out.write("<div class=\"channel\">\n<h4>");
  html_text(out, ch.name);
  if (!ch.units.empty()) {
    out.write(" <span class=\"units\">(");
    html_text(out, ch.units);
    out.write(")</span>");
  }
  out.write(" <span class=\"key\">");
  html_text(out, ch.key);
  out.write("</span></h4>\n");
  if (f.numbers > 0) {
    out.write("<div class=\"chart\" id=\"chart-");
    out.write(area_id);
    out.put('-');
    decimal(out, c);
    out.write("\"></div>\n<p class=\"alarm-near\"></p>\n");
  }
  table_begin(out, "figures");
  header_row(out, {"values", "minimum", "maximum", "mean", "first", "last", "statuses"});
  {
    table_row tr(out);
    decimal(tr.cell("num"), f.values);
    for (const double v : {f.min, f.max}) {
      tr.cell("num");
      if (f.numbers > 0) number(out, v);
    }
    tr.cell("num");
    if (f.numbers > 0) number(out, f.mean());
    for (const std::uint64_t t : {f.first_time, f.last_time}) {
      tr.cell();
      if (f.has_time) time_text(out, t, dates_);
    }
    tr.cell();
    bool any = false;
    for (std::size_t k = 0; k < status_classes; ++k) {
      if (f.statuses[k] == 0) continue;
      if (any) out.write(", ");
      any = true;
      out.write(status_class_name(static_cast<status_class>(k)));
      out.put(' ');
      decimal(out, f.statuses[k]);
    }
    if (!any) out.write("none");
  }
  table_end(out);
  // The distinct values, where there are any: each with its count, then how many records hold
  // others.
  const distinct_values& d = gathered_.distinct()[c];
  const bool listed = d.others > 0 || std::any_of(d.entries.begin(), d.entries.end(),
                                                  [](const distinct_values::entry& e) { return e.count > 0; });
  if (listed) {
    table_begin(out, "values");
    header_row(out, {"value", "records"});
    for (const distinct_values::entry& e : d.entries) {
      if (e.count == 0) continue;
      table_row tr(out);
      const std::string_view bytes = std::string_view(e.key).substr(1);
      if (e.key[0] == 't') {
        html_text(tr.cell(), bytes);
      } else {
        std::uint64_t t = 0;
        for (const char b : bytes) t = (t << 8) | static_cast<unsigned char>(b);
        const std::uint64_t stored = t;
        time_text(tr.cell(), clock_.shift(t) ? t : stored, dates_);
      }
      decimal(tr.cell("num"), e.count);
    }
    if (d.others > 0) {
      table_row tr(out);
      tr.cell("more").write("other values");
      decimal(tr.cell("num"), d.others);
    }
    table_end(out);
  }
  out.write("</div>\n");
}

// The area's data block: the start of each of the chart's buckets that holds anything
// (seconds since 1970), and per charted channel the minimum, maximum and count of each
// bucket's values (null where it has none) and the count of its statuses by kind (area_chart).
void html_printer::write_area_data(const std::string& area_id) {
  output& out = areas_part_.out();
  if (!gathered_.has_records()) return;
  const std::vector<channel_figures>& figures = gathered_.figures();
  std::vector<std::size_t> charted;
  for (std::size_t c = 0; c < figures.size() && c < gathered_.series().size(); ++c) {
    if (figures[c].numbers > 0) charted.push_back(c);
  }
  if (charted.empty()) return;
  area_chart chart(gathered_, std::move(charted), *tally_);
  out.write("<script type=\"application/json\" class=\"area-data\">{\"id\":\"");
  out.write(area_id);
  out.write("\",\"file\":");
  decimal(out, files_);
  out.write(",\"x\":[");
  for (std::size_t g = 0; g < chart.starts().size(); ++g) {
    if (g > 0) out.put(',');
    chart_seconds(out, chart.starts()[g] << gathered_.k());
  }
  out.write("],\"series\":[");
  for (std::size_t j = 0; j < chart.charted().size(); ++j) {
    const std::size_t c = chart.charted()[j];
    const std::vector<area_chart::bucket>& buckets = chart.join(c);
    if (j > 0) out.put(',');
    out.write("{\"c\":");
    decimal(out, c);
    const auto items = [&](auto write_one) {
      out.put('[');
      for (std::size_t g = 0; g < buckets.size(); ++g) {
        if (g > 0) out.put(',');
        write_one(buckets[g]);
      }
      out.put(']');
    };
    const auto list = [&](std::string_view name, auto write_one) {
      out.write(",\"");
      out.write(name);
      out.write("\":");
      items(write_one);
    };
    using bucket = area_chart::bucket;
    list("min", [&](const bucket& cell) { cell.values > 0 ? number(out, cell.min) : out.write("null"); });
    list("max", [&](const bucket& cell) { cell.values > 0 ? number(out, cell.max) : out.write("null"); });
    list("n", [&](const bucket& cell) { decimal(out, cell.values); });
    bool any_status = false;
    for (std::size_t k = 0; k < status_classes; ++k) {
      if (figures[c].statuses[k] == 0) continue;
      out.write(any_status ? ",\"" : ",\"status\":{\"");
      any_status = true;
      out.write(status_class_name(static_cast<status_class>(k)));
      out.write("\":");
      items([&](const bucket& cell) { decimal(out, cell.statuses[k]); });
    }
    if (any_status) out.put('}');
    out.put('}');
  }
  out.write("]}</script>\n");
}

// A batch of a worker: the printer's state for the area as it stands, nothing gathered yet.
namespace {

class html_batch final : public record_batch, private record_events {
 public:
  html_batch(std::shared_ptr<figure_tally> tally, const page_records& printer) : state_(std::move(tally), printer) {}

  std::uint32_t add_records(const area_records& records, std::span<const std::uint8_t> bytes, std::uint32_t first,
                            std::uint32_t count) override {
    const area_info& area = records.area();
    const std::size_t size = area.geometry.bytes_per_record;
    std::uint32_t added = 0;
    try {
      // Room for a bucket per record at most; a record's effects are all or nothing
      // (page_records), so a lack of memory leaves those of the records before it.
      state_.reserve_buckets(count);
      for (; added < count; ++added) {
        records.deliver(bytes.subspan(added * size, size), area.slot_of(first + added), *this);
      }
    } catch (const std::bad_alloc&) {
    }
    return added;
  }

  page_records state_;

 private:
  void data_record_read(std::span<const std::uint8_t> record, const data_header& h, record_place place) override {
    state_.data_record(record, h, place);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    state_.alarm_record(record, place);
  }
};

}  // namespace

std::unique_ptr<record_batch> html_printer::make_batch() { return std::make_unique<html_batch>(tally_, gathered_); }

void html_printer::merge_batch(record_batch& batch) {
  page_records& state = static_cast<html_batch&>(batch).state_;
  gathered_.merge_from(state);
  state.clear_gathered(gathered_.k());
  if (gathered_.kinds_met() != kinds_held_ || gathered_.grid_bytes() > grid_held_) grid_grew();
}

}  // namespace kwz
