#include "cli/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/harness.h"
#include "builder/temp_dir.h"

namespace {

using strings = std::vector<std::string>;

struct match_case {
  const char* pattern;
  const char* name;
  bool expected;
};

TEST(PatternsWildcard, MatchTable) {
  const match_case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "", true},
      {"*?", "", false},
      {"?*", "a", true},
      {"*.kwz", "log.kwz", true},
      {"*.kwz", ".kwz", true},
      {"*.kwz", "log.kwz.bak", false},
      {"*.kwz", "log.KWZ", false},
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"?", "\xc3\xa9", false},  // one byte, not one character
      {"\xc3?", "\xc3\xa9", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"*a*", "banana", true},
      {"*a*", "a", true},
      {"*a*", "xyz", false},
      {"a*", "ba", false},
      {"*ab", "aab", true},
      {"a*b*c", "abbbc", true},
      {"a*b*c", "abcb", false},
      {"*x*y", "axbxcy", true},
      {"ABC", "abc", false},
      {"abc", "ABC", false},
      {"[1]", "[1]", true},
      {"[1]", "1", false},
      {"[a-c]", "b", false},
      {"x[1]*", "x[1].kwz", true},
      {"a\\*", "a\\bc", true},  // the backslash escapes nothing
      {"a\\*", "a*", false},
      {"\\?", "\\x", true},
      {"*", ".hidden", true},
      {"?hidden", ".hidden", true},
      {".*", ".hidden", true},
  };
  for (const match_case& c : cases) {
    EXPECT_EQ(kwz::wildcard_match(c.pattern, c.name), c.expected)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

TEST(PatternsWildcard, ManyStarsAgainstLongName) {
  std::string name(20000, 'a');
  EXPECT_FALSE(kwz::wildcard_match("a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(kwz::wildcard_match("a*a*a*a*a*a*a*a*a*a*", name));
  name.back() = 'b';
  EXPECT_TRUE(kwz::wildcard_match("a*a*a*a*a*a*a*a*a*a*b", name));
}

// Runs the rest of a test inside a directory and goes back at its end.
class inside_directory {
 public:
  explicit inside_directory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(kwz::test::fs_path(path));
  }
  ~inside_directory() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  inside_directory(const inside_directory&) = delete;
  inside_directory& operator=(const inside_directory&) = delete;

 private:
  std::filesystem::path saved_;
};

// A fresh directory tree in a temporary directory, removed again after each test:
//   .hidden B.kwz a.kwz b.kwz c.txt x1.kwz x[1].kwz \xc3\xa9.kwz   plain files
//   dangling -> missing-target                                     dangling link
//   link_sub -> sub                                                link to a directory
//   sub/inner.kwz  d*r/in.kwz  dar/other.kwz  only_dirs/{one,two}/
//   empty/                                                         nothing but . and ..
//   <120 x 'l'>/<240 x 'n'>.kwz                                    a path of 365 bytes
// Its names (B.kwz beside b.kwz, d*r) and links are those of a POSIX system, and so are the
// expectations of the tests over it; the Windows rules have tests of their own below.
class patterns_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kwz::test::on_windows) GTEST_SKIP() << "a tree of POSIX names (B.kwz beside b.kwz, d*r) and symbolic links";
    root_ = tree_.path();

    for (const char* name : {".hidden", "B.kwz", "a.kwz", "b.kwz", "c.txt", "x1.kwz", "x[1].kwz", "\xc3\xa9.kwz"}) {
      make_file(name);
    }
    std::filesystem::create_symlink("missing-target", kwz::test::fs_path(path("dangling")));
    for (const char* dir : {"sub", "d*r", "dar", "only_dirs", "only_dirs/one", "only_dirs/two", "empty"}) {
      tree_.make_dir(dir);
    }
    std::filesystem::create_directory_symlink("sub", kwz::test::fs_path(path("link_sub")));
    make_file("sub/inner.kwz");
    make_file("d*r/in.kwz");
    make_file("dar/other.kwz");
    long_dir_ = std::string(120, 'l');
    long_name_ = std::string(240, 'n') + ".kwz";
    tree_.make_dir(long_dir_);
    make_file(long_dir_ + "/" + long_name_);
  }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void make_file(const std::string& relative) { tree_.write(relative, {}); }

  // Runs the rest of the test inside the tree; the fixture goes back before the tree goes.
  void enter_tree() { inside_.emplace(root_); }

  static strings search(const std::string& pattern, bool& any_entry) {
    any_entry = !any_entry;  // the search must set it either way
    return kwz::search_pattern(pattern, any_entry);
  }

  kwz::test::temp_dir tree_{"patterns_test"};
  std::string root_;
  std::string long_dir_;
  std::string long_name_;
  std::optional<inside_directory> inside_;
};

class PatternsSearch : public patterns_tree {};
class PatternsExpand : public patterns_tree {};

struct search_case {
  std::string pattern;
  bool any_entry;
  strings expected;
};

TEST_F(PatternsSearch, RelativePatterns) {
  enter_tree();
  const search_case cases[] = {
      // Sorted by unsigned byte value; directories and the link to one are left out, the
      // dangling link is kept, and a leading dot needs no special pattern.
      {"*", true,
       {".hidden", "B.kwz", "a.kwz", "b.kwz", "c.txt", "dangling", "x1.kwz", "x[1].kwz", "\xc3\xa9.kwz"}},
      {"*.kwz", true, {"B.kwz", "a.kwz", "b.kwz", "x1.kwz", "x[1].kwz", "\xc3\xa9.kwz"}},
      {"x?.kwz", true, {"x1.kwz"}},
      {"x[1]*", true, {"x[1].kwz"}},
      {"*.txt", true, {"c.txt"}},
      {"*.none", false, {}},
      {".*", true, {".hidden"}},
      {".", true, {}},  // exists as a name, and is a directory
      // Without wildcards: exactly that entry.
      {"a.kwz", true, {"a.kwz"}},
      {"x[1].kwz", true, {"x[1].kwz"}},
      {"dangling", true, {"dangling"}},
      {"sub", true, {}},
      {"link_sub", true, {}},
      {"A.kwz", false, {}},
      {"missing", false, {}},
      // Only directories matched: something was found, nothing is kept.
      {"*_dirs", true, {}},
      {"only_dirs/*", true, {}},
      {"s*", true, {}},
      // A directory holding nothing but "." and "..": no wildcard finds an entry there.
      {"empty/*", false, {}},
      {"empty/?", false, {}},
      {"empty/.*", false, {}},
      {"empty/.?", false, {}},
      {"empty/*.", false, {}},
      // The directory part is kept exactly as typed.
      {"sub/*", true, {"sub/inner.kwz"}},
      {"sub//*", true, {"sub//inner.kwz"}},
      {"./sub/*.kwz", true, {"./sub/inner.kwz"}},
      {"./?.kwz", true, {"./B.kwz", "./a.kwz", "./b.kwz"}},
      {"link_sub/*", true, {"link_sub/inner.kwz"}},
      {"sub/inner.kwz", true, {"sub/inner.kwz"}},
      {"sub//inner.kwz", true, {"sub//inner.kwz"}},
      // Wildcards in the directory part are literal characters of the path.
      {"d*r/*", true, {"d*r/in.kwz"}},
      {"d*r/in.kwz", true, {"d*r/in.kwz"}},
      {"d?r/*", false, {}},
      {"s*/inner.kwz", false, {}},
      // A missing directory finds nothing; an empty name part finds nothing.
      {"nowhere/*", false, {}},
      {"sub/", false, {}},
      {"sub//", false, {}},
  };
  for (const search_case& c : cases) {
    bool any_entry = c.any_entry;
    EXPECT_EQ(search(c.pattern, any_entry), c.expected) << "pattern '" << c.pattern << "'";
    EXPECT_EQ(any_entry, c.any_entry) << "pattern '" << c.pattern << "'";
  }
}

TEST_F(PatternsSearch, AbsoluteAndLongPaths) {
  bool any_entry = false;
  EXPECT_EQ(search(root_ + "/sub/*", any_entry), strings{root_ + "/sub/inner.kwz"});
  EXPECT_TRUE(any_entry);
  EXPECT_EQ(search(root_ + "//c.*", any_entry), strings{root_ + "//c.txt"});
  EXPECT_TRUE(any_entry);
  EXPECT_EQ(search(root_ + "/b.kwz", any_entry), strings{root_ + "/b.kwz"});
  EXPECT_TRUE(any_entry);

  EXPECT_TRUE(search("/", any_entry).empty());
  EXPECT_FALSE(any_entry);

  // Paths and names past 259 bytes.
  std::string long_path = root_ + "/" + long_dir_ + "/" + long_name_;
  ASSERT_GT(long_path.size(), 300u);
  EXPECT_EQ(search(root_ + "/" + long_dir_ + "/n*", any_entry), strings{long_path});
  EXPECT_TRUE(any_entry);
  EXPECT_EQ(search(long_path, any_entry), strings{long_path});
  EXPECT_TRUE(any_entry);
  EXPECT_EQ(search(root_ + "/l*", any_entry), strings{});  // the long directory itself
  EXPECT_TRUE(any_entry);
}

// Each argument appends its files after those of the arguments before it; one that finds no
// entry at all appends none and returns false, and the arguments after it still count.
TEST_F(PatternsExpand, ArgumentsInOrder) {
  enter_tree();
  struct row {
    const char* pattern;
    bool found;
    strings added;
  };
  const row rows[] = {
      {"b.kwz", true, {"b.kwz"}},
      {"*.txt", true, {"c.txt"}},
      {"only_dirs/*", true, {}},  // entries, all directories: nothing, and no word
      {"nomatch*", false, {}},
      {"a.kwz", true, {"a.kwz"}},
      {"sub", true, {}},  // a directory named exactly
      {"sub/nothing", false, {}},
      {"?.kwz", true, {"B.kwz", "a.kwz", "b.kwz"}},  // duplicates of earlier arguments kept
      {"empty/*", false, {}},  // "." and ".." are not entries
      {"sub/", false, {}},     // an empty name part
      {"missing", false, {}},
  };
  strings files, expected_files;
  for (const row& r : rows) {
    EXPECT_EQ(kwz::expand_file_pattern(r.pattern, files), r.found) << r.pattern;
    expected_files.insert(expected_files.end(), r.added.begin(), r.added.end());
    EXPECT_EQ(files, expected_files) << "after " << r.pattern;
  }
}

// --- the rules of each platform, over strings: the same tests on every system -----------------

TEST(PatternRules, DirectoryPart) {
  struct row {
    const char* pattern;
    std::size_t posix, windows;  // the length of the drive and directory part
  };
  const row rows[] = {
      {"", 0, 0},
      {"a.kwz", 0, 0},
      {"logs/a.kwz", 5, 5},
      {"logs//*", 6, 6},
      {"/abs/*.kwz", 5, 5},
      {"logs\\a.kwz", 0, 5},
      {"a/b\\c*", 2, 4},
      {"C:a.kwz", 0, 2},
      {"z:*", 0, 2},
      {"C:\\logs\\*.kwz", 0, 8},
      {"C:/logs/*.kwz", 8, 8},
      {"\\\\server\\share\\*.kwz", 0, 15},
      {"1:a.kwz", 0, 0},  // a drive is a letter
      {":a", 0, 0},
      {"ab:c", 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(kwz::posix_rules.directory_part_length(r.pattern), r.posix) << r.pattern;
    EXPECT_EQ(kwz::windows_rules.directory_part_length(r.pattern), r.windows) << r.pattern;
  }
}

TEST(PatternRules, MatchingByPlatform) {
  struct row {
    const char* pattern;
    const char* name;
    bool posix, windows;
  };
  const row rows[] = {
      {"*.kwz", "log.kwz", true, true},
      {"*.kwz", "LOG.KWZ", false, true},
      {"*.KWZ", "log.Kwz", false, true},
      {"*.kwz", "data.kwz1", false, false},  // whatever its short name
      {"*.kwz", ".kwz", true, true},
      {"a?c", "ABC", false, true},
      {"*", ".hidden", true, true},
      {"[1]*", "[1].kwz", true, true},
      {"[a-c]", "b", false, false},
      // '?' is one byte on Linux, one character (one code point) on Windows.
      {"?.kwz", "\xc3\xa9.kwz", false, true},
      {"??.kwz", "\xc3\xa9.kwz", true, false},
      {"?", "\xf0\x9f\x98\x80", false, true},
      // Upper case as NTFS has it, for letters beyond ASCII too.
      {"\xc3\x89T\xc3\x89*", "\xc3\xa9t\xc3\xa9.kwz", false, true},              // ÉTÉ* été.kwz
      {"\xc5\xb8", "\xc3\xbf", false, true},                                    // Ÿ ÿ
      {"\xce\xa9*", "\xcf\x89.kwz", false, true},                               // Ω* ω.kwz
      {"\xc7\x84", "\xc7\x86", false, true},                                    // Ǆ ǆ
      {"SS", "\xc3\x9f", false, false},                                         // ß has no simple upper case
      {"I", "\xc4\xb1", false, false},                                          // nor has the dotless ı
      {"i*", "I.kwz", false, true},
      {"\xef\xbc\xa1", "\xef\xbd\x81", false, true},                            // fullwidth Ａ ａ
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", false, false},                   // beyond the BMP: no case
      // Bytes that are not UTF-8 match only themselves.
      {"a\xff", "a\xff", true, true},
      {"a?", "a\xff", true, true},
      {"a\xfe", "a\xff", false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(kwz::posix_rules.matches(r.pattern, r.name), r.posix) << "pattern '" << r.pattern << "' name '" << r.name << "'";
    EXPECT_EQ(kwz::windows_rules.matches(r.pattern, r.name), r.windows)
        << "pattern '" << r.pattern << "' name '" << r.name << "'";
  }
  std::string name(20000, 'a');
  EXPECT_FALSE(kwz::windows_rules.matches("A*A*A*A*A*A*A*A*A*A*B", name));
  name.back() = 'B';
  EXPECT_TRUE(kwz::windows_rules.matches("A*A*A*A*A*A*A*A*A*A*b", name));
}

TEST(PatternRules, OrderByPlatform) {
  // Given in no order; each platform's order below.
  const strings names = {"\xc3\x89T\xc3\x89" "2.kwz", "b.kwz", "_x.kwz", "A.KWZ", "\xef\xbc\xa1.kwz",
                         "\xf0\x9f\x98\x80.kwz", "Zeta.Kwz", "a2.kwz", "[1].kwz", "\xc3\xa9t\xc3\xa9.kwz",
                         "i.kwz", "I1.kwz", "\xc4\xb1.kwz", "j.kwz", "a.kwz"};
  // Bytes as unsigned numbers: upper case first, and U+FF21 (EF BC A1) before U+1F600 (F0 ...).
  const strings posix = {"A.KWZ", "I1.kwz", "Zeta.Kwz", "[1].kwz", "_x.kwz", "a.kwz", "a2.kwz", "b.kwz",
                         "i.kwz", "j.kwz", "\xc3\x89T\xc3\x89" "2.kwz", "\xc3\xa9t\xc3\xa9.kwz", "\xc4\xb1.kwz",
                         "\xef\xbc\xa1.kwz", "\xf0\x9f\x98\x80.kwz"};
  // Upper-cased UTF-16 units: case aside ('.' before '2', 'Z' before '[' before '_'); ties by the
  // units as they are (A.KWZ before a.kwz); the surrogates of U+1F600 (D83D) before U+FF21; the
  // dotless ı stays itself (U+0131), after every ASCII letter.
  const strings windows = {"A.KWZ", "a.kwz", "a2.kwz", "b.kwz", "i.kwz", "I1.kwz", "j.kwz", "Zeta.Kwz",
                           "[1].kwz", "_x.kwz", "\xc3\xa9t\xc3\xa9.kwz", "\xc3\x89T\xc3\x89" "2.kwz",
                           "\xc4\xb1.kwz", "\xf0\x9f\x98\x80.kwz", "\xef\xbc\xa1.kwz"};
  strings sorted = names;
  kwz::posix_rules.sort(sorted);
  EXPECT_EQ(sorted, posix);
  sorted = names;
  kwz::windows_rules.sort(sorted);
  EXPECT_EQ(sorted, windows);
  // Every order of the input gives the same result.
  sorted = names;
  std::reverse(sorted.begin(), sorted.end());
  kwz::windows_rules.sort(sorted);
  EXPECT_EQ(sorted, windows);
}

// The Windows rules over a real folder of names that differ from their upper case, through this
// system's directory search.
TEST(PatternRules, WindowsRulesOverAFolderOfMixedCase) {
  kwz::test::temp_dir dir("patterns_case");
  for (const char* name : {"b.kwz", "A.KWZ", "a2.kwz", "data.kwz1", "Zeta.Kwz", "_x.kwz", "[1].kwz",
                           "\xc3\xa9t\xc3\xa9.kwz", "\xc3\x89T\xc3\x89" "2.kwz", "readme.txt"}) {
    dir.write(name, {});
  }
  dir.make_dir("Sub.kwz");
  dir.write("Sub.kwz/Inner.KWZ", {});
  const inside_directory inside(dir.path());
  const search_case cases[] = {
      {"*.kwz", true,
       {"A.KWZ", "a2.kwz", "b.kwz", "Zeta.Kwz", "[1].kwz", "_x.kwz", "\xc3\xa9t\xc3\xa9.kwz",
        "\xc3\x89T\xc3\x89" "2.kwz"}},
      {"?.KWZ", true, {"A.KWZ", "b.kwz"}},
      {"\xc3\x89T\xc3\x89*", true, {"\xc3\xa9t\xc3\xa9.kwz", "\xc3\x89T\xc3\x89" "2.kwz"}},
      {"*.KWZ1", true, {"data.kwz1"}},
      {"S*", true, {}},  // the directory
      {"Sub.kwz/*", true, {"Sub.kwz/Inner.KWZ"}},
      {"Sub.kwz/*.kwz", true, {"Sub.kwz/Inner.KWZ"}},
      {"*.none", false, {}},
  };
  for (const search_case& c : cases) {
    bool any_entry = !c.any_entry;
    EXPECT_EQ(kwz::search_pattern(c.pattern, any_entry, kwz::windows_rules), c.expected) << "pattern '" << c.pattern << "'";
    EXPECT_EQ(any_entry, c.any_entry) << "pattern '" << c.pattern << "'";
  }
}

}  // namespace
