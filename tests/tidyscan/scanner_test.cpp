// The scan of one file: classification, positions, report lines and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accept_list.h"
#include "expected_text.h"
#include "report.h"
#include "run_binary.h"
#include "scan.h"
#include "test_files.h"

namespace {

// o k LF x BEL y CR LF 233 z
const std::string WORKED_EXAMPLE = "ok\nx\ay\r\n\xe9z";

// Passes the scan through run_in_child and hands back its output, error text and status for
// comparison. The settings are taken by value, so the change to the limit does not reach the
// caller's copy.
RunResult scan(const std::string &path, RunSettings settings,
               const AcceptNode *list = nullptr) {
  // A limit of 0 stands for no limit. The file size serves as well, since a file cannot hold more
  // bad bytes than bytes: the 10-byte worked example runs with a limit of 10.
  if (settings.max_junk == 0)
    settings.max_junk = settings.file_size;
  return run_in_child([&] { return scan_file(&settings, path.c_str(), list); });
}

using ScannerTest = ScratchTest;

struct ModeCase {
  const char *name;
  RunSettings settings; // file_size is filled in by the test
  std::vector<int64_t> accept;
  std::string out;
  int status;
};

TEST_F(ScannerTest, WorkedExampleInEveryMode) {
  const std::string path = file("example", WORKED_EXAMPLE);
  const std::string noeol = "<file> is NOEOL\n";
  const ModeCase cases[] = {
      {"default", {1, false, false, 0}, {}, pair(7, 4, 2, 2) + noeol, 129},
      {"maxjunk 2",
       {2, false, false, 0},
       {},
       pair(7, 4, 2, 2) + pair(13, 6, 2, 4) + noeol,
       129},
      {"maxjunk 0",
       {0, false, false, 0},
       {},
       pair(7, 4, 2, 2) + pair(13, 6, 2, 4) + pair(233, 8, 3, 1) + noeol,
       129},
      {"summary",
       {0, true, false, 0},
       {},
       noeol + "Bad ASCII chars/Total bytes = 3/10\n"
               "First bad ASCII (decimal 7) at offset 4\n"
               "Coordinates: line 2; column 2\n",
       129},
      {"quiet", {1, false, true, 0}, {}, "", 129},
      {"accept 7,13,233", {1, false, false, 0}, {7, 13, 233}, noeol, 128},
      {"accept 13 only",
       {0, false, false, 0},
       {13},
       pair(7, 4, 2, 2) + pair(233, 8, 3, 1) + noeol,
       129},
  };
  for (const ModeCase &mode : cases) {
    SCOPED_TRACE(mode.name);
    // Declared before the scan so that it outlives it, as the scan receives just a pointer to the
    // first node.
    const AcceptList list(mode.accept);
    RunSettings settings = mode.settings;
    // The scan relies on the size it is given here, so it must match the bytes written to the
    // file.
    settings.file_size = static_cast<int64_t>(WORKED_EXAMPLE.size());
    const RunResult result = scan(path, settings, list.head());
    EXPECT_EQ(result.out, mode.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, mode.status);
  }
}

struct SmallFileCase {
  const char *name;
  // Filled from C string literals, so a zero byte in a row would end the content early.
  std::string bytes;
  RunSettings settings;
  std::string out;
  int status;
};

// Columns count bytes: the tab in the printable-range row takes one column, which puts byte 31, at
// offset 3, in column 4. The two bytes of a UTF-8 character are likewise judged one by one and
// yield two reports when the limit allows. A scan stopped by its limit must still find out whether
// the last byte is a line feed.
TEST_F(ScannerTest, SmallFiles) {
  const SmallFileCase cases[] = {
      {"first byte bad",
       "\x01rest\n",
       {1, false, false, 0},
       pair(1, 0, 1, 1),
       1},
      {"right after a line feed",
       "ab\n\x7f\n",
       {1, false, false, 0},
       pair(127, 3, 2, 1),
       1},
      {"only x", "x", {1, false, false, 0}, "<file> is NOEOL\n", 128},
      {"only a line feed", "\n", {1, false, false, 0}, "", 0},
      {"clean under summary",
       "abcd\n",
       {0, true, false, 0},
       "Bad ASCII chars/Total bytes = 0/5\n",
       0},
      {"edges of the printable range",
       " ~\t\x1f\x7f\n",
       {0, false, false, 0},
       pair(31, 3, 1, 4) + pair(127, 4, 1, 5),
       1},
      {"utf-8 stops at the first byte",
       "\xc3\xa9\n",
       {1, false, false, 0},
       pair(195, 0, 1, 1),
       1},
      {"utf-8 with a limit of 2",
       "\xc3\xa9\n",
       {2, false, false, 0},
       pair(195, 0, 1, 1) + pair(169, 1, 1, 2),
       1},
      {"early stop still notes NOEOL",
       "\x80\x81",
       {1, false, false, 0},
       pair(128, 0, 1, 1) + "<file> is NOEOL\n",
       129},
      {"limit above the count reads everything",
       "\x02\n\x03\n",
       {9, false, false, 0},
       pair(2, 0, 1, 1) + pair(3, 2, 2, 1),
       1},
      {"crlf reported after the last character",
       "abc\r\n",
       {1, false, false, 0},
       pair(13, 3, 1, 4),
       1},
  };
  for (const SmallFileCase &small : cases) {
    SCOPED_TRACE(small.name);
    const std::string path = file("small", small.bytes);
    RunSettings settings = small.settings;
    settings.file_size = static_cast<int64_t>(small.bytes.size());
    const RunResult result = scan(path, settings);
    EXPECT_EQ(result.out, small.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, small.status);
  }
}

TEST_F(ScannerTest, EmptyFileIsNeverOpened) {
  // The path names nothing: an open would fail the descriptor check.
  const std::string missing = (dir.path / "missing").string();
  EXPECT_EQ(scan(missing, {1, false, false, 0}).status, 0);
  EXPECT_EQ(scan(missing, {1, false, false, 0}).out, "");
  // With a size of 0 the limit stays 0 too. The totals line is still printed, but an empty file
  // gets no NOEOL note.
  const RunResult summary = scan(missing, {0, true, false, 0});
  EXPECT_EQ(summary.out, "Bad ASCII chars/Total bytes = 0/0\n");
  EXPECT_EQ(summary.status, 0);
}

TEST_F(ScannerTest, OpenFailureIsBareCheck) {
  // The size of 5 is what makes the scan try to open the path; with 0 it would succeed as in the
  // test above.
  const RunResult result =
      scan((dir.path / "missing").string(), {1, false, false, 5});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
  EXPECT_EQ(result.status, 255);
}

TEST_F(ScannerTest, SizeBeyondTheFileFailsAtTheProbe) {
  const std::string path = file("short", "a\x01\n\x02\n");
  // The file holds 5 bytes but 9 are claimed. Its two bad bytes are within the limit, yet the
  // output stays empty, so the check has to fail before any report line gets out.
  const RunResult result = scan(path, {0, false, false, 9});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
  EXPECT_EQ(result.status, 255);
}

// Line feeds every 1000 bytes and one bad byte, at positions that cross the
// edges of the read buffer and the end of the file.
TEST_F(ScannerTest, BadByteAtEveryPositionAroundBufferEdges) {
  // Has to equal the scanner's read buffer size; with another value the test would still pass but
  // no longer exercise the edges.
  const size_t buffer = 128 * 1024;
  const size_t size = 2 * buffer + 100;
  std::string clean(size, 'a');
  for (size_t i = 999; i < size; i += 1000)
    clean[i] = '\n';
  clean[size - 1] = '\n';
  // Offset 998 is the last character before the first line feed and 1000 the first one after it.
  std::vector<size_t> positions = {0, 1, 998, 1000, size - 2, size - 1};
  for (size_t edge : {buffer, 2 * buffer})
    for (size_t p = edge - 70; p < edge + 70; ++p)
      positions.push_back(p);
  for (size_t position : positions) {
    SCOPED_TRACE(position);
    std::string bytes = clean;
    bytes[position] = '\x1b';
    const std::string path = file("edge", bytes);
    const size_t line_start = bytes.rfind('\n', position);
    const long line = 1 + static_cast<long>(std::count(
                              bytes.begin(), bytes.begin() + position, '\n'));
    const long column = static_cast<long>(
        line_start == std::string::npos ? position + 1 : position - line_start);
    // Here the bad byte overwrites the final line feed, which adds the NOEOL note and 128 to the
    // status.
    const bool last = position == size - 1;
    const RunResult result =
        scan(path, {0, false, false, static_cast<int64_t>(size)});
    EXPECT_EQ(result.out, pair(27, static_cast<long>(position), line, column) +
                              (last ? "<file> is NOEOL\n" : ""));
    EXPECT_EQ(result.status, last ? 129 : 1);
  }
}

TEST(ClassifierTest, BuiltInSetAndLineCounting) {
  for (int32_t value = 0; value < 256; ++value) {
    // Reset for each value, because the classifier adds to the counter as a side effect when it
    // meets a line feed.
    int64_t line = 0;
    const bool expected =
        (value >= 32 && value <= 126) || value == 9 || value == 10;
    EXPECT_EQ(is_acceptable(value, &line, nullptr), expected) << value;
    EXPECT_EQ(line, value == 10 ? 1 : 0) << value;
  }
}

TEST(ClassifierTest, AcceptListAddsValuesAndIgnoresOutOfRange) {
  const AcceptList list({13, 300, -1, 10, 0});
  const AcceptNode *head = list.head();
  int64_t line = 0;
  EXPECT_TRUE(is_acceptable(13, &line, head));
  EXPECT_TRUE(is_acceptable(0, &line, head));
  // -1 cut down to a byte would be 255, so this shows that list values are compared whole.
  EXPECT_FALSE(is_acceptable(255, &line, head));
  EXPECT_TRUE(is_acceptable(44, &line, head));
  EXPECT_TRUE(is_acceptable(10, &line, head));
  // Value 10 is both built in and on the list, and the line feed must still be counted exactly
  // once.
  EXPECT_EQ(line, 1);
}

// The library's rules, built from the values, classify every byte as
// tidyscan's classifier does with them linked into its list.
TEST(ClassifierTest, RulesTableMatchesClassifier) {
  // Includes a duplicate and values outside 0 to 255, for which a table indexed by byte value has
  // no entry.
  const std::vector<int64_t> values = {0, 13, 233, 4096, -1, 13, 255};
  const AcceptList list(values);
  const ScanRules rules = make_scan_rules(values, 1, true);
  for (int32_t value = 0; value < 256; ++value) {
    // Needed just to satisfy the classifier's signature; the table answers for acceptance and does
    // no line counting.
    int64_t line = 0;
    EXPECT_EQ(rules.acceptable[value], is_acceptable(value, &line, list.head()))
        << value;
  }
}

} // namespace
