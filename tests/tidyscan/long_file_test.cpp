// More than 2^31 line feeds before a bad byte, for the line counter. These
// are real bytes on disk (2 GiB), so the test is slow and carries the CTest
// label `long`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "big_file.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

// Writes `count` line feeds and then `tail` to `path`; returns why it could
// not, or an empty string.
std::string write_line_feeds(const std::string &path, int64_t count,
                             const std::string &tail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return "cannot create " + path;
  const std::string chunk(1 << 20, '\n');
  std::string problem;
  for (int64_t left = count; left > 0 && problem.empty();) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(left, chunk.size()));
    const ssize_t n = write(fd, chunk.data(), want);
    if (n <= 0)
      problem = "write failed with " + std::to_string(left) + " bytes to go";
    else
      left -= n;
  }
  if (problem.empty() &&
      write(fd, tail.data(), tail.size()) != static_cast<ssize_t>(tail.size()))
    problem = "write of the tail failed";
  close(fd);
  return problem;
}

class LongFileTest : public ScratchTest {};

TEST_F(LongFileTest, LineCountPastTwoToThe31) {
  const int64_t room = free_bytes(dir.path.string());
  if (room < 6 * GIB)
    GTEST_SKIP() << "needs 6 GiB free in " << dir.path << ", has " << room
                 << " bytes";
  const std::string path = (dir.path / "lines").string();
  const std::string problem = write_line_feeds(path, TWO_31 + 10, "ab\x01");
  if (!problem.empty())
    GTEST_SKIP() << "could not write 2 GiB of line feeds: " << problem;

  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"report",
       {path},
       "Bad ASCII (decimal 1) at offset 2147483660\n"
       "<Coordinates : line 2147483659 ; column 3>\n"
       "<file> is NOEOL\n"},
      {"summary",
       {"--summary", path},
       "<file> is NOEOL\n"
       "Bad ASCII chars/Total bytes = 1/2147483661\n"
       "First bad ASCII (decimal 1) at offset 2147483660\n"
       "Coordinates: line 2147483659; column 3\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_tidyscan(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 129);
  }
}

} // namespace
