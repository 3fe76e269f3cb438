// The command line through the built binary: exact standard output,
// standard error and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command_cases.h"
#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

// Expected when one of these options meets another of them, or is given a second time, as in the
// "quiet twice" case.
const std::string EXCLUSIVE =
    "Exclusive options: --maxjunk|--summary|--quiet\n";
// A second --accept is refused before its value is read: with "--accept=x" on the left, this line
// is expected and not a complaint about the x.
const std::string MULTIPLE_ACCEPT =
    "Multiple --accept parameters not permitted\n";

// A piece of source code rather than program output. The tests pass it to located() to get the
// expected message, so it has to keep in step with the wording of the check.
const char ARGUMENT_COUNT[] = "check_gt(argc, 1, LOCATED)";
// Stops inside the expression, so the argument of S_ISREG is not fixed here.
const char REGULAR_FILE[] = "check_true(S_ISREG(";
const char PATH_GIVEN[] = "check_ptr(path_buffer, LOCATED)";
// The doubled backslash leaves a backslash and a 0 in the string, as they are spelled in source
// code; a single one would put a real zero byte there and end the text early.
const char MAXJUNK_EMPTY[] = "check_true(value[0] != '\\0', LOCATED)";

// For "--accept=" with nothing behind it. A list that has a comma but lacks an item beside it,
// such as "13,", fails the ITEM_EMPTY check instead.
const char ACCEPT_EMPTY[] = "check_ptr(pending_items, LOCATED)";
const char ITEM_EMPTY[] = "check_true(item[0] != '\\0', LOCATED)";

// Fills the names that the cases use in place of real paths, because the scratch directory has a
// different path in each test.
class CliTest : public CommandTest {
protected:
  void SetUp() override {
    // Has to come first: it creates the directory that file() and the paths below are built on.
    ScratchTest::SetUp();
    names["FILE"] = file("file", "ok\nx\ay\r\n\xe9z");
    names["FILE2"] = file("file2", "\x01\n");
    names["CLEAN"] = file("clean", "clean\n");
    names["EMPTY"] = file("empty", "");
    names["DIR"] = dir.path.string();
    names["MISSING"] = (dir.path / "missing").string();
    names["LINK"] = (dir.path / "link").string();
    names["DANGLING"] = (dir.path / "dangling").string();
    EXPECT_EQ(symlink(names["FILE2"].c_str(), names["LINK"].c_str()), 0);
    // The target is relative, so it is looked up in the link's own directory, where nothing of
    // that name is created.
    EXPECT_EQ(symlink("nowhere", names["DANGLING"].c_str()), 0);
  }
};

TEST_F(CliTest, Scans) {
  // The status adds 1 for bad bytes and 128 for a missing final line feed, so FILE gives 129, and
  // 128 once 7, 13 and 233 are all accepted. Without --maxjunk one bad byte is reported, and a
  // limit of 0 reports them all. Only the first fifteen characters of a number count: fifteen
  // zeros and a 5 read as 0, fourteen zeros and "13" as 1. The limit 4294967297 is 2^32 + 1; cut
  // to 32 bits it would be 1 and hide the second and third pair.
  run_cases({
      {"default", {"FILE"}, pair(7, 4, 2, 2) + NOEOL, "", 129},
      {"maxjunk 2",
       {"--maxjunk=2", "FILE"},
       pair(7, 4, 2, 2) + pair(13, 6, 2, 4) + NOEOL,
       "",
       129},
      {"maxjunk 0 after the path",
       {"FILE", "--maxjunk=0"},
       pair(7, 4, 2, 2) + pair(13, 6, 2, 4) + pair(233, 8, 3, 1) + NOEOL,
       "",
       129},
      {"summary",
       {"--summary", "FILE"},
       NOEOL + "Bad ASCII chars/Total bytes = 3/10\n"
               "First bad ASCII (decimal 7) at offset 4\n"
               "Coordinates: line 2; column 2\n",
       "",
       129},
      {"quiet", {"--quiet", "FILE"}, "", "", 129},
      {"accept", {"--accept=7,13,233", "FILE"}, NOEOL, "", 128},
      {"accept with quiet", {"FILE", "--quiet", "--accept=13"}, "", "", 129},
      {"accept with summary",
       {"--accept=13", "--summary", "FILE"},
       NOEOL + "Bad ASCII chars/Total bytes = 2/10\n"
               "First bad ASCII (decimal 7) at offset 4\n"
               "Coordinates: line 2; column 2\n",
       "",
       129},
      {"leading zeros",
       {"--maxjunk=007", "--accept=013", "FILE"},
       pair(7, 4, 2, 2) + pair(233, 8, 3, 1) + NOEOL,
       "",
       129},
      {"fifteen zeros and a 5 is no limit",
       {"--maxjunk=" + std::string(15, '0') + "5", "FILE"},
       pair(7, 4, 2, 2) + pair(13, 6, 2, 4) + pair(233, 8, 3, 1) + NOEOL,
       "",
       129},
      {"digits past fifteen are never examined",
       {"--maxjunk=" + std::string(14, '0') + "1x", "FILE"},
       pair(7, 4, 2, 2) + NOEOL,
       "",
       129},
      {"item cut to fifteen characters",
       {"--accept=" + std::string(14, '0') + "13", "FILE2"},
       "",
       "",
       0},
      {"accept does not wrap at 2^32",
       {"--accept=4294967309", "FILE"},
       pair(7, 4, 2, 2) + NOEOL,
       "",
       129},
      {"maxjunk does not wrap at 2^32",
       {"--maxjunk=4294967297", "FILE"},
       pair(7, 4, 2, 2) + pair(13, 6, 2, 4) + pair(233, 8, 3, 1) + NOEOL,
       "",
       129},
      {"only the first path is scanned",
       {"FILE2", "FILE"},
       pair(1, 0, 1, 1),
       "",
       1},
      {"a link is judged by its target", {"LINK"}, pair(1, 0, 1, 1), "", 1},
      {"clean", {"CLEAN"}, "", "", 0},
      {"empty", {"EMPTY"}, "", "", 0},
      {"empty under summary",
       {"--summary", "EMPTY"},
       "Bad ASCII chars/Total bytes = 0/0\n",
       "",
       0},
  });
}

TEST_F(CliTest, Faults) {
  // The expected messages fit arguments handled from right to left. With MISSING before DIR, the
  // directory is reported. With "--maxjunk=abc" before "--summary", the clash comes first, because
  // --summary has already been seen; in the opposite order the bad value is met first. An argument
  // that matches no option is taken as a path, so "--foo" fails as a missing file.
  run_cases({
      {"no argument", {}, "", located(ARGUMENT_COUNT), 255},
      {"options only", {"--summary"}, "", located(PATH_GIVEN), 255},
      {"missing file", {"MISSING"}, "", USAGE, 255},
      {"empty argument", {""}, "", USAGE, 255},
      {"dangling link", {"DANGLING"}, "", USAGE, 255},
      {"directory", {"DIR"}, "", located(REGULAR_FILE), 255},
      {"unknown option is a path", {"--foo", "FILE"}, "", USAGE, 255},
      {"accept without equals is a path", {"--accept", "FILE"}, "", USAGE, 255},
      {"case matters", {"--SUMMARY", "FILE"}, "", USAGE, 255},
      {"a missing path that would not be scanned",
       {"FILE", "MISSING"},
       "",
       USAGE,
       255},
      {"rightmost fault first",
       {"MISSING", "DIR"},
       "",
       located(REGULAR_FILE),
       255},
      {"path before the option clash",
       {"--summary", "--quiet", "MISSING"},
       "",
       USAGE,
       255},
      {"summary then quiet",
       {"--summary", "--quiet", "FILE"},
       "",
       EXCLUSIVE,
       255},
      {"quiet then summary",
       {"--quiet", "--summary", "FILE"},
       "",
       EXCLUSIVE,
       255},
      {"maxjunk twice",
       {"--maxjunk=2", "--maxjunk=3", "FILE"},
       "",
       EXCLUSIVE,
       255},
      {"quiet twice", {"--quiet", "--quiet", "FILE"}, "", EXCLUSIVE, 255},
      {"guard before the value",
       {"--maxjunk=abc", "--summary", "FILE"},
       "",
       EXCLUSIVE,
       255},
      {"value after the guard",
       {"--summary", "--maxjunk=abc", "FILE"},
       "",
       located("check_true(limit.valid", "parse_maxjunk(const"),
       255},
      {"empty maxjunk",
       {"--maxjunk=", "FILE"},
       "",
       located(MAXJUNK_EMPTY),
       255},
      {"negative maxjunk",
       {"--maxjunk=-1", "FILE"},
       "",
       located("check_true(limit.valid", "parse_maxjunk(const"),
       255},
      {"signed maxjunk",
       {"--maxjunk=+3", "FILE"},
       "",
       located("check_true(limit.valid", "parse_maxjunk(const"),
       255},
      {"maxjunk as two arguments", {"--maxjunk", "5", "FILE"}, "", USAGE, 255},
      {"empty accept", {"--accept=", "FILE"}, "", located(ACCEPT_EMPTY), 255},
      {"empty item in the middle",
       {"--accept=9,,13", "FILE"},
       "",
       located(ITEM_EMPTY),
       255},
      {"trailing comma",
       {"--accept=13,", "FILE"},
       "",
       located(ITEM_EMPTY),
       255},
      {"leading comma", {"--accept=,13", "FILE"}, "", located(ITEM_EMPTY), 255},
      {"signed item",
       {"--accept=+13", "FILE"},
       "",
       located("check_true(accepted.valid", "make_accept_node(AcceptNode"),
       255},
      {"equals inside an item",
       {"--accept=1=2", "FILE"},
       "",
       located("check_true(accepted.valid", "make_accept_node(AcceptNode"),
       255},
      {"accept twice",
       {"--accept=9", "--accept=13", "FILE"},
       "",
       MULTIPLE_ACCEPT,
       255},
      {"second accept is never read",
       {"--accept=x", "--accept=13", "FILE"},
       "",
       MULTIPLE_ACCEPT,
       255},
      {"rightmost accept is read first",
       {"--accept=13", "--accept=x", "FILE"},
       "",
       located("check_true(accepted.valid", "make_accept_node(AcceptNode"),
       255},
  });
}

TEST_F(CliTest, PathLength) {
  // Build a real directory chain so that long paths resolve.
  std::string chain = dir.path.string();
  // Each round adds 101 characters, a slash and 100 letters. Going to 1100 leaves the chain longer
  // than both lengths tested below, so a cut near 1024 falls inside it.
  while (chain.size() < 1100) {
    chain += "/" + std::string(100, 'd');
    // Each level needs its parent, so a failure ends the test at once.
    ASSERT_EQ(mkdir(chain.c_str(), 0755), 0);
  }
  // Makes a file whose whole path has exactly the given length, inside a directory of the chain.
  const auto path_of_length = [&](size_t length) {
    // Cuts at the last slash that leaves room for another slash and at least one letter. If the
    // scratch path has 25 characters, slashes stand at 25, 126 and so on up to 934 and 1035; for
    // length 1023 the cut is at 934.
    std::string path = chain.substr(0, chain.rfind('/', length - 2));
    // The size is read before the append, so the 1 stands for the slash: 1023 - 934 - 1 gives 88
    // letters. The name stays near 100 letters at most, well within the usual limit of 255 for one
    // file name.
    path += "/" + std::string(length - path.size() - 1, 'f');
    // The unnamed stream closes at the end of the statement, so the content is written before the
    // binary runs.
    std::ofstream(path) << "ok\n";
    EXPECT_EQ(path.size(), length);
    return path;
  };
  // 1023 is the longest path accepted. The last case adds an x to a path that is already too long,
  // so that it names no file; the usage text expected there shows that existence is tested before
  // length.
  run_cases({
      {"1023 characters", {path_of_length(1023)}, "", "", 0},
      {"1024 characters",
       {path_of_length(1024)},
       "",
       "Max permitted path length is 1023\n",
       255},
      {"1024 characters that do not resolve",
       {path_of_length(1024) + "x"},
       "",
       USAGE,
       255},
  });
}

} // namespace
