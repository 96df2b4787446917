// A fresh temporary directory for tests and the benchmark.
#pragma once

#include <string>

#include "support/log_builder.h"

namespace kwz::test {

// Made under $TMPDIR (or /tmp when that is unset or empty) as <prefix>.XXXXXX, and removed with
// everything below it when the object goes away, unless keep() was called.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix = "dump_kwz_test");
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory (its folders must exist) and returns its full path.
  std::string write(const std::string& name, const blob& content) const;
  // Leaves the directory in place at destruction.
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace kwz::test
