/*
 * Makes a uniquely named directory whose path the constructor stores, writes files below it
 * through POSIX calls that turn errno into std::system_error, and deletes the tree at destruction.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kwz::test {

temp_dir::temp_dir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a directory like " + pattern);
  }
  path_ = pattern;
}

temp_dir::~temp_dir() {
  if (keep_) return;
  // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string temp_dir::write(const std::string& name, const blob& content) const {
  std::string full = path_ + "/" + name;
  auto fail = [&full] { throw std::system_error(errno, std::generic_category(), "cannot write " + full); };
  const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail();
  const std::uint8_t* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, which fail() reads.
      const int e = errno;
      ::close(fd);
      errno = e;
      fail();
    }
    // write may take fewer bytes than asked; the loop continues with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail();
  return full;
}

}  // namespace kwz::test
