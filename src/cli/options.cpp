#include "cli/options.h"

namespace kwz {

parsed_command_line parse_options(const std::vector<std::string>& arguments) {
  parsed_command_line result;
  run_options& opt = result.options;
  std::size_t i = 1;
  // Every argument that starts with '-' is an option, known or not; the first one that does
  // not is the first pattern, and so are all after it.
  for (; i < arguments.size() && !arguments[i].empty() && arguments[i][0] == '-'; ++i) {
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
