/*
 * Creates a randomly named directory, fills it on request and deletes it with the owning object.
 * Paths are kept as UTF-8 strings and pass through fs_path at each file system call. Failures to
 * create or write throw std::system_error, so a constructed object has a directory of its own.
 */
#include "builder/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace kwz::test {

namespace fs = std::filesystem;

fs::path fs_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

temp_dir::temp_dir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  const fs::path root = base != nullptr && *base != '\0' ? fs_path(base) : fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + ".";
    // sizeof counts the closing NUL, so subtracting 1 leaves the 36 usable characters.
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    const fs::path candidate = root / fs_path(name);
    std::error_code ec;
    // Returns false with ec clear when the directory already exists; the loop then tries another
    // name, while a real error throws at once.
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, ec);
      path_ = utf8_path(candidate);
      return;
    }
    if (ec) throw std::system_error(ec, "cannot create a directory like " + utf8_path(candidate));
  }
  throw std::system_error(EEXIST, std::generic_category(), "cannot create a directory under " + utf8_path(root));
}

temp_dir::~temp_dir() {
  if (keep_) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(fs_path(path_), ec);
}

std::string temp_dir::write(const std::string& name, const blob& content) const {
  std::string full = path_ + "/" + name;
  std::ofstream file(fs_path(full), std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a late write error shows up in the check below.
  if (file) file.close();
  if (!file) throw std::system_error(errno, std::generic_category(), "cannot write " + full);
  return full;
}

std::string temp_dir::make_dir(const std::string& name) const {
  std::string full = path_ + "/" + name;
  // A directory that already exists is no error; its path is returned as well.
  fs::create_directory(fs_path(full));  // throws when it cannot
  return full;
}

}  // namespace kwz::test
