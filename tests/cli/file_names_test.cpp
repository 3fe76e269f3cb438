// The rules for names that tidyscan-each's formats, walks and git's list
// share: the leading "./" that goes, and the join of a directory and a name.
#include <gtest/gtest.h>

#include <string>

#include "file_names.h"

namespace {

TEST(WithoutDotPrefix, DropsEveryLeadingDotSlashButKeepsTheDirectory) {
  struct Case {
    std::string name;
    std::string trimmed;
  };
  const Case cases[] = {
      {"a", "a"},
      {"", ""},
      {"./a", "a"},
      {"././a", "a"},
      {".//a", "a"},
      {"././/a/b", "a/b"},
      // What is left still names the directory.
      {"./", "./"},
      {".//", ".//"},
      {"././", "./"},
      {"././/", ".//"},
      {".", "."},
      // Only a leading "./" goes.
      {"/./a", "/./a"},
      {"../a", "../a"},
      {".a/b", ".a/b"},
      {"a/./b", "a/./b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(without_dot_prefix(c.name), c.trimmed) << c.name;
}

TEST(AppendJoinedName, OneSlashBetweenUnlessThePathHasOne) {
  struct Case {
    std::string path;
    std::string joined;
  };
  const Case cases[] = {
      {"", "a"}, // the current directory
      {"d", "d/a"},    {"d/", "d/a"},    {"/", "/a"},
      {"d//", "d//a"}, {"d/e", "d/e/a"},
  };
  for (const Case &c : cases) {
    std::string path = c.path;
    append_joined_name(&path, "a");
    EXPECT_EQ(path, c.joined) << c.path;
  }
}

} // namespace
