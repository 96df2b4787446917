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

// The key whose text is `text`, if there is one: text of ASCII and of the two-byte UTF-8 forms of
// U+0080 to U+00FF only (lead byte 0xC2 or 0xC3; 0xC0 and 0xC1 would be overlong forms).
bool key_of_text(std::string_view text, std::string& key) {
  key.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      key += static_cast<char>(b);
      continue;
    }
    if ((b != 0xc2 && b != 0xc3) || i + 1 == text.size()) return false;
    const auto next = static_cast<unsigned char>(text[++i]);
    if ((next & 0xc0) != 0x80) return false;
    key += static_cast<char>(((b & 0x03) << 6) | (next & 0x3f));
  }
  return true;
}

}  // namespace

std::string key_text(std::string_view key) {
  std::string text;
  text.reserve(key.size() + 8);
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xc0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return text;
}

channel_choice choose_channels(const data_header& h, const std::vector<std::string>& keys) {
  channel_choice choice;
  std::unordered_map<std::string_view, std::uint32_t> by_key;
  for (std::uint32_t j = 0; j < h.keys.size(); ++j) by_key.emplace(h.keys[j], j);
  std::string text_key;
  const auto named = [&](const std::string& key, std::uint32_t& channel) {
    if (const auto found = by_key.find(key); found != by_key.end()) {
      channel = found->second;
      return true;
    }
    if (key_of_text(key, text_key)) {
      if (const auto found = by_key.find(text_key); found != by_key.end()) {
        channel = found->second;
        return true;
      }
    }
    return index_key(key, h.channels.size(), channel);
  };
  std::vector<bool> taken(h.channels.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::uint32_t channel = 0;
    if (!named(keys[k], channel)) {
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

namespace {

// A bound in an area's stored clock, signed (an instant before 1989 in that clock is negative).
std::int64_t stored_bound(const typed_time& t, time_clock clock, std::optional<std::int32_t> offset) {
  if (t.zone_minutes) return t.utc_us() + std::int64_t{*offset} * 60'000'000;
  const auto us = static_cast<std::int64_t>(t.us);
  return clock == time_clock::utc && offset ? us + std::int64_t{*offset} * 60'000'000 : us;
}

}  // namespace

time_window selection::window_for(std::optional<std::int32_t> offset) const {
  if (!clock_window) return window;
  time_window w;
  if (window_needs_zone(offset)) {
    w.has_to = true;  // [0, 0): nothing
    return w;
  }
  // Typed times are below 10000-01-01 and offsets within a day: no bound overflows.
  if (bounds.from) {
    const std::int64_t from = stored_bound(*bounds.from, clock, offset);
    w.from = from < 0 ? 0 : static_cast<std::uint64_t>(from);
  }
  if (bounds.to) {
    const std::int64_t to = stored_bound(*bounds.to, clock, offset);
    w.has_to = true;
    w.to = to < 0 ? 0 : static_cast<std::uint64_t>(to);
  }
  return w;
}

}  // namespace kwz
