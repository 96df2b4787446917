// The page's inline scripts and styles, embedded at build time (cmake/embed_page.cmake) from the
// vendored chart library (third_party/uplot/) and the page's own files (page/), each with
// the hash a Content-Security-Policy names it by ("sha256-" and the base64 digest).
#pragma once

#include <string_view>

namespace kwz::page_assets {

extern const std::string_view chart_script, chart_script_hash;  // uPlot.iife.min.js
extern const std::string_view chart_style, chart_style_hash;    // uPlot.min.css
extern const std::string_view page_script, page_script_hash;    // page.js
extern const std::string_view page_style, page_style_hash;      // page.css

}  // namespace kwz::page_assets
