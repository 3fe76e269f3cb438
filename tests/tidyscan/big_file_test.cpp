// Files past 2^31 and 2^32 bytes through the built binary. They are sparse,
// so they take no disk space; the zeros of their holes are bad bytes unless
// --accept=0 makes them acceptable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "big_file.h"
#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

struct BigCase {
  const char *name;
  std::vector<std::string> options; // the file's path is appended
  std::string out;
  int status;
};

class BigFileTest : public ScratchTest {
protected:
  void run_cases(const std::string &path, const std::vector<BigCase> &cases) {
    for (const BigCase &c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = c.options;
      args.push_back(path);
      const RunResult result = run_tidyscan(args);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, c.status);
    }
  }
};

// Offsets and columns past both 32-bit limits; the line count restarts at a
// line feed placed past 2^32.
TEST_F(BigFileTest, BadBytesPastFourGibibytes) {
  const std::string path = (dir.path / "four").string();
  const std::string problem = make_sparse_file(path, TWO_32 + 8,
                                               {{TWO_31 + 3, "\x01"},
                                                {TWO_32 + 1, "\x02"},
                                                {TWO_32 + 3, "\n"},
                                                {TWO_32 + 5, "\x03"},
                                                {TWO_32 + 7, "\n"}});
  if (!problem.empty())
    GTEST_SKIP() << "no sparse file of 4 GiB here: " << problem;
  run_cases(path, {
                      {"every bad byte, holes accepted",
                       {"--accept=0", "--maxjunk=0"},
                       pair(1, TWO_31 + 3, 1, TWO_31 + 4) +
                           pair(2, TWO_32 + 1, 1, TWO_32 + 2) +
                           pair(3, TWO_32 + 5, 2, 2),
                       1},
                  });
}

// Every one of 2^31 + 5 zeros is counted; the last byte is no line feed.
TEST_F(BigFileTest, SummaryCountsPastTwoGibibytes) {
  const std::string path = (dir.path / "zeros").string();
  const std::string problem = make_sparse_file(path, TWO_31 + 5, {});
  if (!problem.empty())
    GTEST_SKIP() << "no sparse file of 2 GiB here: " << problem;
  run_cases(path, {
                      {"summary",
                       {"--summary"},
                       NOEOL + "Bad ASCII chars/Total bytes = "
                               "2147483653/2147483653\n"
                               "First bad ASCII (decimal 0) at offset 0\n"
                               "Coordinates: line 1; column 1\n",
                       129},
                  });
}

// The limit stops the scan at the start of 8 GiB; the final line feed is
// found by its offset past 2^32.
TEST_F(BigFileTest, EarlyStopInEightGibibytes) {
  const std::string path = (dir.path / "eight").string();
  const std::string problem =
      make_sparse_file(path, 8 * GIB, {{8 * GIB - 1, "\n"}});
  if (!problem.empty())
    GTEST_SKIP() << "no sparse file of 8 GiB here: " << problem;
  run_cases(path, {
                      {"default limit", {}, pair(0, 0, 1, 1), 1},
                      {"limit of three",
                       {"--maxjunk=3"},
                       pair(0, 0, 1, 1) + pair(0, 1, 1, 2) + pair(0, 2, 1, 3),
                       1},
                      {"quiet", {"--quiet"}, "", 1},
                  });
}

// The line feed sits where a final-byte read whose offset lost its top bits
// would land (2^33 - 1 cut to 32 bits); the real last byte is a zero.
TEST_F(BigFileTest, EightGibibytesWithoutFinalLineFeed) {
  const std::string path = (dir.path / "eight-noeol").string();
  const std::string problem =
      make_sparse_file(path, 8 * GIB, {{TWO_32 - 1, "\n"}});
  if (!problem.empty())
    GTEST_SKIP() << "no sparse file of 8 GiB here: " << problem;
  run_cases(path, {
                      {"default limit", {}, pair(0, 0, 1, 1) + NOEOL, 129},
                  });
}

} // namespace
