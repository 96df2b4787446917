// What the platform files share: names between UTF-8 and UTF-16, and the words of errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/error_text.h"
#include "platform/wide_text.h"

namespace kwz {
namespace {

// Each row is checked in both directions against fixed text, so an error that both converters
// share still fails, which a plain round trip would let through.
TEST(WideText, NamesGoToUtf16AndBackUnchanged) {
  struct row {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  const row rows[] = {
      {"empty", "", u""},
      {"ASCII", "logs/a.kwz", u"logs/a.kwz"},
      {"two and three bytes", "\xc3\xa9\xe6\x97\xa5", u"\u00e9\u65e5"},
      {"a pair of surrogates", "\xf0\x9f\x98\x80.kwz", u"\U0001F600.kwz"},
      {"the last BMP unit", "\xef\xbf\xbf", u"\uffff"},
      // A lone surrogate is a legal Windows name: it keeps its own three bytes.
      {"lone high surrogate", "a\xed\xa0\x80" "b", std::u16string{u'a', char16_t(0xD800), u'b'}},
      {"lone low surrogate at the end", "a\xed\xb0\x80", std::u16string{u'a', char16_t(0xDC00)}},
      {"low before high", "\xed\xb0\x80\xed\xa0\x80", std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(utf16_of(r.utf8), r.utf16) << r.what;
    EXPECT_EQ(utf8_of(r.utf16), r.utf8) << r.what;
  }
}

// Each bad byte gives one result of its own, and decoding resumes at the next byte: E6 97 gives
// two units, and FF C3 A9 gives U+FFFD and then U+00E9. UTF-16 loses the byte's value, so there is
// no way back to check here.
TEST(WideText, BytesThatAreNotUtf8) {
  struct row {
    const char* what;
    std::string bytes;
    std::u16string utf16;
    std::u32string code_points;
  };
  // Code points keep the value of a bad byte as this base plus the byte, so FE and FF stay
  // different although both become U+FFFD in UTF-16.
  const char32_t x = not_utf8_base;
  // Decoded by their bits alone, C0 AF would be '/' and F4 90 80 80 would be U+110000.
  const row rows[] = {
      {"a byte no sequence starts with", "a\xff", u"a\ufffd", {U'a', x + 0xff}},
      {"a stray continuation byte", "\x80", u"\ufffd", {x + 0x80}},
      {"a sequence cut short", "\xe6\x97", u"\ufffd\ufffd", {x + 0xe6, x + 0x97}},
      {"an overlong form", "\xc0\xaf", u"\ufffd\ufffd", {x + 0xc0, x + 0xaf}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", {x + 0xf4, x + 0x90, x + 0x80, x + 0x80}},
      {"then a good one", "\xff\xc3\xa9", u"\ufffd\u00e9", {x + 0xff, U'\u00e9'}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(utf16_of(r.bytes), r.utf16) << r.what;
    EXPECT_EQ(code_points_of(r.bytes), r.code_points) << r.what;
  }
  // Three bytes that spell a lone surrogate count as one code point, not as three bad bytes.
  EXPECT_EQ(code_points_of("\xf0\x9f\x98\x80\xed\xa0\x80"), (std::u32string{U'\U0001F600', char32_t(0xD800)}));
}

// The words every platform prints for the errors its files report: those of the GNU C library,
// also on Windows, whose C runtime words several of them differently.
TEST(ErrorText, SameWordsOnEverySystem) {
  struct row {
    int error;
    const char* words;
  };
  // The rows use the macros because the numbers behind several of them differ between systems.
  const row rows[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EIO, "Input/output error"},
      {ENOSPC, "No space left on device"},
      {EPIPE, "Broken pipe"},
      {EISDIR, "Is a directory"},
      {ENOTDIR, "Not a directory"},
      {ENOMEM, "Cannot allocate memory"},
      {EINTR, "Interrupted system call"},
      {ESPIPE, "Illegal seek"},
      {ENAMETOOLONG, "File name too long"},
      {EBUSY, "Device or resource busy"},
      {EMFILE, "Too many open files"},
      {EBADF, "Bad file descriptor"},
      {EINVAL, "Invalid argument"},
      {EEXIST, "File exists"},
      {EROFS, "Read-only file system"},
      {EFBIG, "File too large"},
      {ENOTEMPTY, "Directory not empty"},
      {EXDEV, "Invalid cross-device link"},
      {ENOTTY, "Inappropriate ioctl for device"},
      {E2BIG, "Argument list too long"},
  };
  for (const row& r : rows) EXPECT_EQ(error_text(r.error), r.words) << "errno " << r.error;
}

}  // namespace
}  // namespace kwz
