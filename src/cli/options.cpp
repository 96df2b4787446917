#include "cli/options.h"

#include <string_view>

namespace kwz {

namespace {

// "--jobs=N", N from 1 to jobs_max in plain decimal; false for anything else.
bool parse_jobs(std::string_view value, unsigned& jobs) {
  if (value.empty() || value.size() > 2) return false;
  unsigned n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > jobs_max) return false;
  jobs = n;
  return true;
}

}  // namespace

parsed_command_line parse_options(const std::vector<std::string>& arguments) {
  parsed_command_line result;
  run_options& opt = result.options;
  std::size_t i = 1;
  // Every argument that starts with '-' is an option, known or not; the first one that does
  // not is the first pattern, and so are all after it.
  for (; i < arguments.size() && !arguments[i].empty() && arguments[i][0] == '-'; ++i) {
    constexpr std::string_view jobs_option = "--jobs=";
    if (arguments[i].starts_with(jobs_option)) {
      const std::string_view value = std::string_view(arguments[i]).substr(jobs_option.size());
      if (!parse_jobs(value, opt.jobs)) {
        result.error = "dump_kwz: invalid --jobs value '" + std::string(value) + "'\n";
        return result;
      }
      continue;
    }
    const char letter = arguments[i].size() > 1 ? arguments[i][1] : '\0';
    switch (letter) {
      case 'a': opt.show_alarms = true; break;
      case 'd': opt.show_data = true; break;
      case 'h': opt.show_headers = true; break;
      case 'i': opt.ignore_format = true; break;
      case 'n': opt.show_names = true; break;
      case 'v': opt.verbose = true; break;
      default: break;
    }
  }
  if (i >= arguments.size()) {
    result.usage_error = true;
    return result;
  }
  result.first_pattern = i;
  opt.apply_default_selection();
  return result;
}

}  // namespace kwz
