#include "cli/patterns.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "output/output.h"
#include "support/temp_dir.h"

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

// A fresh directory tree in a temporary directory, removed again after each test:
//   .hidden B.kwz a.kwz b.kwz c.txt x1.kwz x[1].kwz \xc3\xa9.kwz   plain files
//   dangling -> missing-target                                     dangling link
//   link_sub -> sub                                                link to a directory
//   sub/inner.kwz  d*r/in.kwz  dar/other.kwz  only_dirs/{one,two}/
//   empty/                                                         nothing but . and ..
//   <120 x 'l'>/<240 x 'n'>.kwz                                    a path of 365 bytes
class patterns_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.path();

    for (const char* name : {".hidden", "B.kwz", "a.kwz", "b.kwz", "c.txt", "x1.kwz", "x[1].kwz", "\xc3\xa9.kwz"}) {
      make_file(name);
    }
    ASSERT_EQ(::symlink("missing-target", path("dangling").c_str()), 0);
    for (const char* dir : {"sub", "d*r", "dar", "only_dirs", "only_dirs/one", "only_dirs/two", "empty"}) {
      make_dir(dir);
    }
    ASSERT_EQ(::symlink("sub", path("link_sub").c_str()), 0);
    make_file("sub/inner.kwz");
    make_file("d*r/in.kwz");
    make_file("dar/other.kwz");
    long_dir_ = std::string(120, 'l');
    long_name_ = std::string(240, 'n') + ".kwz";
    make_dir(long_dir_);
    make_file(long_dir_ + "/" + long_name_);
  }

  // Goes back before the tree is removed with the fixture.
  void TearDown() override {
    if (!saved_cwd_.empty()) {
      EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
    }
  }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void make_file(const std::string& relative) {
    int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << relative;
    ::close(fd);
  }

  void make_dir(const std::string& relative) { ASSERT_EQ(::mkdir(path(relative).c_str(), 0755), 0) << relative; }

  // Runs the rest of the test inside the tree; TearDown goes back.
  void enter_tree() {
    char buffer[PATH_MAX];
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    saved_cwd_ = buffer;
    ASSERT_EQ(::chdir(root_.c_str()), 0);
  }

  static strings search(const std::string& pattern, bool& any_entry) {
    any_entry = !any_entry;  // the search must set it either way
    return kwz::search_pattern(pattern, any_entry);
  }

  kwz::test::temp_dir tree_{"patterns_test"};
  std::string root_;
  std::string long_dir_;
  std::string long_name_;
  std::string saved_cwd_;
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

TEST_F(PatternsExpand, KeepsArgumentOrderAndDuplicates) {
  enter_tree();
  kwz::string_sink out, err;
  kwz::output o(out, err);
  // Argument 0 (a name matching nothing) and those from `count` on are not patterns to expand;
  // the all-directories pattern and the directory name contribute nothing and say nothing.
  const strings arguments = {"prog", "b.kwz", "*.txt", "only_dirs/*", "a.kwz", "sub", "?.kwz", "missing"};
  EXPECT_EQ(kwz::expand_file_patterns(arguments, 1, 7, o),
            (strings{"b.kwz", "c.txt", "a.kwz", "B.kwz", "a.kwz", "b.kwz"}));
  EXPECT_EQ(err.text(), "");
  o.flush();
  EXPECT_EQ(out.text(), "");
}

TEST_F(PatternsExpand, StopsAtFirstPatternWithoutEntries) {
  enter_tree();
  {
    kwz::string_sink out, err;
    kwz::output o(out, err);
    const strings arguments = {"*.txt", "a.kwz", "nomatch*", "b.kwz", "also-missing"};
    EXPECT_EQ(kwz::expand_file_patterns(arguments, 0, arguments.size(), o), (strings{"c.txt", "a.kwz"}));
    EXPECT_EQ(err.text(), "dump_kwz: no files matching 'nomatch*'\n");
  }
  {
    kwz::string_sink out, err;
    kwz::output o(out, err);
    const strings arguments = {"prog", "sub/nothing", "a.kwz", "missing"};
    EXPECT_EQ(kwz::expand_file_patterns(arguments, 1, arguments.size(), o), strings{});
    EXPECT_EQ(err.text(), "dump_kwz: no files matching 'sub/nothing'\n");
  }
  {
    // A wildcard in an empty directory finds no entry: "." and ".." are not entries.
    kwz::string_sink out, err;
    kwz::output o(out, err);
    const strings arguments = {"a.kwz", "empty/*", "b.kwz"};
    EXPECT_EQ(kwz::expand_file_patterns(arguments, 0, arguments.size(), o), strings{"a.kwz"});
    EXPECT_EQ(err.text(), "dump_kwz: no files matching 'empty/*'\n");
  }
  {
    // An empty name part is a pattern that finds nothing.
    kwz::string_sink out, err;
    kwz::output o(out, err);
    const strings arguments = {"sub/", "a.kwz"};
    EXPECT_EQ(kwz::expand_file_patterns(arguments, 0, arguments.size(), o), strings{});
    EXPECT_EQ(err.text(), "dump_kwz: no files matching 'sub/'\n");
  }
}

}  // namespace
