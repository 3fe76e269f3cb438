// Hostile arguments, paths and process states through the built binary:
// exact standard output, standard error and exit status.
//
// Linux passes no single argument longer than 131071 characters
// (MAX_ARG_STRLEN), so the huge arguments here stop at that size; a
// megabyte in one argument never reaches the program (execve fails).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command_cases.h"
#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

const std::string MAX_PATH = "Max permitted path length is 1023\n";

// The longest single argument Linux passes on, without its final zero.
constexpr size_t LONGEST_ARGUMENT = 131071;

std::string regular_file_check() { return located("check_true(S_ISREG("); }
std::string maxjunk_digits_check() {
  return located("check_true(limit.valid", "parse_maxjunk(const");
}
std::string item_digits_check() {
  return located("check_true(accepted.valid", "make_accept_node(AcceptNode");
}

std::string repeat(const std::string &piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

class HostileTest : public CommandTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // Bad bytes 7 (line 1, column 3), 1 (line 2, column 1) and 254.
    names["FILE"] = file("file", "ok\a\n\x01\xfe\n");
    names["CLEAN"] = file("clean", "clean\n");
    names["EMPTY"] = file("empty", "");
    names["CR"] = file("cr", "a\r\n");
    names["BELL"] = file("bell", "\a\b\n");
    names["NOEOL"] = file("noeol", "x\x01");
    names["MISSING"] = (dir.path / "missing").string();
    names["DIR"] = dir.path.string();
  }

  std::string name_of(const std::string &name) {
    return (dir.path / name).string();
  }
};

TEST_F(HostileTest, BytesAbove127InArguments) {
  names["HIGH"] = file("caf\xe9\xff", "clean\n");
  run_cases({
      {"missing path", {name_of("caf\xe9\x80")}, "", USAGE, 255},
      {"existing path", {"HIGH"}, "", "", 0},
      {"maxjunk value",
       {"--maxjunk=\xe9", "FILE"},
       "",
       maxjunk_digits_check(),
       255},
      {"maxjunk digit then a high byte",
       {"--maxjunk=2\xe9", "FILE"},
       "",
       maxjunk_digits_check(),
       255},
      {"high byte past fifteen digits is never examined",
       {"--maxjunk=000000000000002\xe9", "FILE"},
       pair(7, 2, 1, 3) + pair(1, 4, 2, 1),
       "",
       1},
      {"accept item", {"--accept=\xff", "FILE"}, "", item_digits_check(), 255},
      {"accept item after a good one",
       {"--accept=13,\xe9", "FILE"},
       "",
       item_digits_check(),
       255},
      {"option name with a high byte is a path",
       {"--summary\xe9", "FILE"},
       "",
       USAGE,
       255},
  });
}

TEST_F(HostileTest, LongestArguments) {
  const std::string accept = "--accept=000000000000013";
  const std::string maxjunk = "--maxjunk=000000000000002";
  run_cases({
      {"path", {std::string(LONGEST_ARGUMENT, 'a')}, "", USAGE, 255},
      {"path of slashes", {std::string(LONGEST_ARGUMENT, '/')}, "", USAGE, 255},
      {"accept item of digits",
       {accept + std::string(LONGEST_ARGUMENT - accept.size(), '9'), "CR"},
       "",
       "",
       0},
      {"maxjunk value with junk past fifteen digits",
       {maxjunk + std::string(LONGEST_ARGUMENT - maxjunk.size(), 'x'), "FILE"},
       pair(7, 2, 1, 3) + pair(1, 4, 2, 1),
       "",
       1},
  });
}

TEST_F(HostileTest, TenThousandArguments) {
  std::vector<std::string> paths(9999, names["CLEAN"]);
  std::vector<std::string> first_scanned = {"FILE"};
  first_scanned.insert(first_scanned.end(), paths.begin(), paths.end());
  std::vector<std::string> first_missing = {"MISSING"};
  first_missing.insert(first_missing.end(), paths.begin(), paths.end());
  std::vector<std::string> options(10000, "--quiet");
  options.push_back("CLEAN");
  run_cases({
      {"only the first is scanned", first_scanned, pair(7, 2, 1, 3), "", 1},
      {"the first is validated last", first_missing, "", USAGE, 255},
      {"one option ten thousand times", options, "",
       "Exclusive options: --maxjunk|--summary|--quiet\n", 255},
  });
}

// As many items as one argument can carry: 65,000 of one character each.
TEST_F(HostileTest, LongAcceptList) {
  const std::string items = "--accept=" + repeat("8,", 64999);
  run_cases({
      {"last item accepted too", {items + "7", "BELL"}, "", "", 0},
      {"no item accepts the bell",
       {items + "1", "BELL"},
       pair(7, 0, 1, 1),
       "",
       1},
      {"bad last item", {items + "x", "BELL"}, "", item_digits_check(), 255},
  });
}

TEST_F(HostileTest, SymbolicLinkLoops) {
  const auto link = [&](const std::string &target, const std::string &name) {
    EXPECT_EQ(symlink(target.c_str(), name_of(name).c_str()), 0);
    names[name] = name_of(name);
  };
  link("self", "SELF");
  link("PONG", "PING");
  link("PING", "PONG");
  link("LOOPDIR", "LOOPDIR");
  names["THROUGH"] = name_of("LOOPDIR/clean");
  std::string previous = names["CLEAN"];
  for (int i = 0; i < 100; ++i) {
    link(previous, "CHAIN" + std::to_string(i));
    previous = names["CHAIN" + std::to_string(i)];
  }
  run_cases({
      {"link to itself", {"SELF"}, "", USAGE, 255},
      {"two links to each other", {"PING"}, "", USAGE, 255},
      {"a directory that loops", {"THROUGH"}, "", USAGE, 255},
      {"chain of 20 links", {"CHAIN19"}, "", "", 0},
      {"chain of 100 links", {"CHAIN99"}, "", USAGE, 255},
      {"a loop that would not be scanned", {"CLEAN", "PING"}, "", USAGE, 255},
  });
}

// None of these is opened: a FIFO with no writer would block an open.
TEST_F(HostileTest, PathsThatAreNoRegularFile) {
  names["FIFO"] = name_of("fifo");
  ASSERT_EQ(mkfifo(names["FIFO"].c_str(), 0644), 0);
  names["SOCKET"] = name_of("socket");
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(names["SOCKET"].size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, names["SOCKET"].c_str());
  ASSERT_EQ(
      bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  names["NULLLINK"] = name_of("null-link");
  ASSERT_EQ(symlink("/dev/null", names["NULLLINK"].c_str()), 0);
  run_cases({
      {"FIFO", {"FIFO"}, "", regular_file_check(), 255},
      {"socket", {"SOCKET"}, "", regular_file_check(), 255},
      {"/dev/null", {"/dev/null"}, "", regular_file_check(), 255},
      {"link to /dev/null", {"NULLLINK"}, "", regular_file_check(), 255},
      {"FIFO that would not be scanned",
       {"CLEAN", "FIFO"},
       "",
       regular_file_check(),
       255},
  });
  close(server);
}

// Paths that name a real file through "/." steps, past the tool's limit of
// 1023 characters and past the system's own.
TEST_F(HostileTest, OverlongPaths) {
  const auto padded = [&](size_t length) {
    const std::string tail = "/clean";
    std::string path = dir.path.string();
    path += repeat("/.", (length - path.size() - tail.size()) / 2);
    if ((length - path.size() - tail.size()) % 2 != 0)
      path += "/";
    path += tail;
    EXPECT_EQ(path.size(), length);
    return path;
  };
  run_cases({
      {"3000 characters", {padded(3000)}, "", MAX_PATH, 255},
      {"5000 characters", {padded(5000)}, "", USAGE, 255},
      {"5000 characters that name nothing",
       {std::string(5000, 'x')},
       "",
       USAGE,
       255},
  });
}

// A status record that claims more than the file gives.
TEST_F(HostileTest, SizeLargerThanTheContent) {
  const char *path = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat status = {};
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != 4096)
    GTEST_SKIP() << path << " is absent or not of 4096 bytes";
  // The read of the last byte, at offset 4095, gets nothing.
  run_cases({{"sysfs file", {path}, "", BARE_CHECK, 255}});
}

// Files of /proc say they are empty, and so nothing of them is read.
TEST_F(HostileTest, SizeOfZeroForContent) {
  const char *path = "/proc/version";
  struct stat status = {};
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != 0)
    GTEST_SKIP() << path << " is absent or not of size 0";
  run_cases({
      {"proc file", {path}, "", "", 0},
      {"proc file under summary",
       {"--summary", path},
       "Bad ASCII chars/Total bytes = 0/0\n",
       "",
       0},
  });
}

// The scanned file must not get descriptor 0, 1 or 2, so with one of them
// closed its open lands there and the bare check fails. These runs are
// never wrapped in valgrind.
TEST_F(HostileTest, StandardStreamsClosed) {
  ChildStreams no_stdin;
  no_stdin.close_stdin = true;
  no_stdin.allow_valgrind = false;
  run_cases(
      {
          {"file with bad bytes", {"FILE"}, "", BARE_CHECK, 255},
          {"clean file", {"CLEAN"}, "", BARE_CHECK, 255},
          {"empty file is not opened", {"EMPTY"}, "", "", 0},
          {"usage fault", {"MISSING"}, "", USAGE, 255},
      },
      no_stdin);

  ChildStreams no_stdout;
  no_stdout.close_stdout = true;
  no_stdout.allow_valgrind = false;
  run_cases(
      {
          {"file with bad bytes", {"FILE"}, "", BARE_CHECK, 255},
          {"clean file", {"CLEAN"}, "", BARE_CHECK, 255},
          {"empty file is not opened", {"EMPTY"}, "", "", 0},
          {"usage fault", {"DIR"}, "", regular_file_check(), 255},
      },
      no_stdout);

  // The message goes nowhere; only the status tells.
  ChildStreams no_stderr;
  no_stderr.close_stderr = true;
  no_stderr.allow_valgrind = false;
  run_cases(
      {
          {"file with bad bytes", {"FILE"}, "", "", 255},
          {"empty file is not opened", {"EMPTY"}, "", "", 0},
          {"usage fault", {"MISSING"}, "", "", 255},
      },
      no_stderr);

  ChildStreams none;
  none.close_stdin = none.close_stdout = none.close_stderr = true;
  none.allow_valgrind = false;
  run_cases({{"file with bad bytes", {"FILE"}, "", "", 255}}, none);

  // The file must come out of it as it was.
  std::ifstream kept(names["FILE"], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(kept)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "ok\a\n\x01\xfe\n");
}

// Writes to a full device fail unseen; the status still tells the findings.
TEST_F(HostileTest, StandardOutputFull) {
  struct stat status = {};
  if (stat("/dev/full", &status) != 0 || !S_ISCHR(status.st_mode))
    GTEST_SKIP() << "no /dev/full here";
  // More report lines than one buffer and one batch of findings hold.
  names["MANY"] = file("many", std::string(3000, '\x01') + "\n");
  ChildStreams full;
  full.stdout_path = "/dev/full";
  run_cases(
      {
          {"bad byte, no final line feed", {"NOEOL"}, "", "", 129},
          {"summary", {"--summary", "NOEOL"}, "", "", 129},
          {"every bad byte", {"--maxjunk=0", "FILE"}, "", "", 1},
          {"thousands of report lines", {"--maxjunk=0", "MANY"}, "", "", 1},
          {"clean", {"CLEAN"}, "", "", 0},
      },
      full);
}

} // namespace
