#include "logfile/selection.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

namespace kwz {

namespace {

// The index "#<digits>" names (in plain decimal, no leading zero), if the key has that form and
// the index lies in the table.
bool index_key(std::string_view key, std::size_t channels, std::uint32_t& index) {
  if (key.size() < 2 || key[0] != '#' || (key[1] == '0' && key.size() > 2)) return false;
  const char* end = key.data() + key.size();
  const auto [stop, error] = std::from_chars(key.data() + 1, end, index);
  return error == std::errc() && stop == end && index < channels;
}

}  // namespace

channel_choice choose_channels(const data_header& h, const std::vector<std::string>& keys) {
  channel_choice choice;
  std::unordered_map<std::string_view, std::uint32_t> by_key;
  for (std::uint32_t j = 0; j < h.keys.size(); ++j) by_key.emplace(h.keys[j], j);
  std::vector<bool> taken(h.channels.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::uint32_t channel = 0;
    if (const auto found = by_key.find(keys[k]); found != by_key.end()) {
      channel = found->second;
    } else if (!index_key(keys[k], h.channels.size(), channel)) {
      choice.missing.push_back(k);
      continue;
    }
    if (!taken[channel]) {
      taken[channel] = true;
      choice.channels.push_back(channel);
      choice.keys.push_back(static_cast<std::uint32_t>(k));
    }
  }
  return choice;
}

}  // namespace kwz
