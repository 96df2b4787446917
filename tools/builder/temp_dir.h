// A fresh temporary directory for tests and the benchmark.
#pragma once

#include <filesystem>
#include <string>

#include "builder/log_builder.h"

namespace kwz::test {

// UTF-8 names as paths of the file system library and back. On Windows a path made from a
// narrow string would take it in the ANSI code page, so names go through char8_t.
std::filesystem::path fs_path(const std::string& utf8);
std::string utf8_path(const std::filesystem::path& path);

// Made under $TMPDIR (or the system's temporary folder when that is unset or empty) as
// <prefix>.XXXXXX, and removed with everything below it when the object goes away, unless
// keep() was called.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix = "dump_kwz_test");
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory (its folders must exist) and returns its full path.
  std::string write(const std::string& name, const blob& content) const;
  // Makes a directory below the directory (its parent must exist) and returns its full path.
  std::string make_dir(const std::string& name) const;
  // Leaves the directory in place at destruction.
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace kwz::test
