// tidyscan-each when the system fails it: a read that fails in the middle of
// one file, a file that ends before its size, a last byte that cannot be
// read, a name that cannot be opened, a list that cannot be read to its end;
// and a big file that changes while it is scanned in parts.
// This test program stands in for read, pread, open and openat, and runs the
// program's entry point in a child.
// The stand-ins below define read and pread themselves: the checked
// inline versions that <unistd.h> gives under _FORTIFY_SOURCE are left out,
// since clang refuses their definitions beside these.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "run_binary.h"
#include "scan.h"
#include "test_files.h"

namespace {

// Set before a run and only read during it, by any of its threads.
struct SystemPlan {
  bool active;
  dev_t device; // of the file whose reads are staged
  ino_t inode;
  int64_t failing_byte;       // a read that covers it fails with EIO; -1: none
  int64_t end_of_data;        // reads deliver nothing at or past it
  bool probe_fails;           // pread fails with EIO
  const char *denied;         // open fails with EACCES for this name
  int64_t pread_failing_byte; // a pread that covers it fails; -1: none
  int64_t pread_end_of_data;  // preads deliver nothing at or past it
  bool fails_once;            // only the first read that covers failing_byte
  // Once the scan in parts has counted (a pread of more than one byte) and
  // reads again, before that read: the byte at change_offset becomes
  // change_byte, or the file is cut to truncate_to bytes.
  int64_t change_offset;
  char change_byte;
  int64_t truncate_to;
  // The first read, or pread, that covers this byte is interrupted by a
  // signal before it delivers anything (EINTR); -1: none.
  int64_t interrupted_byte;
  int64_t pread_interrupted_byte;
  // At the first read of the staged file, this directory and the link
  // beside it, of its name and `-link`, are exchanged; null: none.
  const char *swapped_at_read;
};

SystemPlan plan;
std::atomic<int64_t> staged_bytes_read{0};
std::atomic<bool> failed_once{false};
std::atomic<bool> interrupted{false};
std::atomic<bool> counting_seen{false};
std::atomic<bool> change_made{false};
std::atomic<bool> swap_made{false};

bool staged_read_fails(int64_t position, int64_t end) {
  if (plan.failing_byte < position || plan.failing_byte >= end)
    return false;
  return !plan.fails_once || !failed_once.exchange(true);
}

// Changes the staged file, through a descriptor of its own, at the first
// read after the counting's.
void change_once_counted(int fd) {
  if ((plan.change_offset < 0 && plan.truncate_to < 0) || !counting_seen ||
      change_made.exchange(true))
    return;
  const int writable = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD,
              ("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY, 0));
  if (writable < 0 ||
      (plan.truncate_to >= 0 && ftruncate(writable, plan.truncate_to) != 0) ||
      (plan.change_offset >= 0 &&
       pwrite(writable, &plan.change_byte, 1, plan.change_offset) != 1))
    std::abort();
  close(writable);
}

bool staged_read_interrupted(int64_t byte, int64_t position, size_t size) {
  return byte >= position && byte < position + static_cast<int64_t>(size) &&
         !interrupted.exchange(true);
}

ssize_t count_staged(ssize_t got) {
  if (got > 0)
    staged_bytes_read += got;
  return got;
}

bool is_staged(int fd) {
  struct stat status;
  return plan.active && fstat(fd, &status) == 0 &&
         status.st_dev == plan.device && status.st_ino == plan.inode;
}

} // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t size) {
  if (is_staged(fd)) {
    change_once_counted(fd);
    if (plan.swapped_at_read != nullptr && !swap_made.exchange(true) &&
        renameat2(AT_FDCWD, plan.swapped_at_read, AT_FDCWD,
                  (std::string(plan.swapped_at_read) + "-link").c_str(),
                  RENAME_EXCHANGE) != 0)
      dprintf(STDERR_FILENO, "renameat2: %s\n", std::strerror(errno));
    const int64_t position = lseek(fd, 0, SEEK_CUR);
    const int64_t end = position + static_cast<int64_t>(size);
    if (staged_read_interrupted(plan.interrupted_byte, position, size)) {
      errno = EINTR;
      return -1;
    }
    if (staged_read_fails(position, end)) {
      errno = EIO;
      return -1;
    }
    if (end > plan.end_of_data)
      size = static_cast<size_t>(
          std::max<int64_t>(0, plan.end_of_data - position));
  }
  if (is_staged(fd))
    return count_staged(syscall(SYS_read, fd, buffer, size));
  return syscall(SYS_read, fd, buffer, size);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  if (is_staged(fd) &&
      staged_read_interrupted(plan.pread_interrupted_byte, offset, size)) {
    errno = EINTR;
    return -1;
  }
  if (is_staged(fd) &&
      (plan.probe_fails ||
       (plan.pread_failing_byte >= offset &&
        plan.pread_failing_byte < offset + static_cast<int64_t>(size)))) {
    errno = EIO;
    return -1;
  }
  if (is_staged(fd) && size > 1)
    counting_seen = true;
  if (is_staged(fd) &&
      offset + static_cast<int64_t>(size) > plan.pread_end_of_data)
    size = static_cast<size_t>(
        std::max<int64_t>(0, plan.pread_end_of_data - offset));
  if (is_staged(fd))
    return count_staged(syscall(SYS_pread64, fd, buffer, size, offset));
  return syscall(SYS_pread64, fd, buffer, size, offset);
}

extern "C" int open(const char *path, int flags, ...) {
  if (plan.active && plan.denied != nullptr &&
      std::strcmp(path, plan.denied) == 0) {
    errno = EACCES;
    return -1;
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// A directory's walk opens the directories below the operand relative to
// their parent's descriptor, denied alike: by the whole name the walk
// gives, below the working directory.
bool denied_below(int directory, const char *name) {
  if (!plan.active || plan.denied == nullptr || directory == AT_FDCWD)
    return false;
  char parent[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(directory)).c_str(), parent,
               sizeof parent);
  char cwd[4096];
  if (length < 0 || getcwd(cwd, sizeof cwd) == nullptr)
    return false;
  return std::string(parent, static_cast<size_t>(length)) + "/" + name ==
         std::string(cwd) + "/" + plan.denied;
}

extern "C" int openat(int directory, const char *path, int flags, ...) {
  if (denied_below(directory, path)) {
    errno = EACCES;
    return -1;
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return static_cast<int>(syscall(SYS_openat, directory, path, flags, mode));
}

namespace {

class EachReadFailureTest : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    file("target", three_bad_bytes());
    file("before", "\x01\n");
    file("after", "x\x04");
    file("empty", "");
    std::filesystem::create_directory(dir.path / "sub");
    std::filesystem::create_directory(dir.path / "sub" / "deeper");
  }

  // Runs tidyscan-each ARGS in the scratch directory with `staged` in
  // place for the file `staged_name`.
  RunResult each(std::vector<std::string> args, SystemPlan staged,
                 const std::string &staged_name = "target") {
    struct stat status = {};
    stat((dir.path / staged_name).c_str(), &status);
    staged.device = status.st_dev;
    staged.inode = status.st_ino;
    args.insert(args.begin(), "tidyscan-each");
    return run_in_child([&] {
      if (chdir(dir.path.c_str()) != 0)
        return 126;
      std::vector<char *> argv;
      for (std::string &arg : args)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      plan = staged;
      plan.active = true;
      interrupted = false;
      const int status =
          tidyscan_each_main(static_cast<int>(args.size()), argv.data());
      if ((plan.interrupted_byte >= 0 || plan.pread_interrupted_byte >= 0) &&
          !interrupted)
        dprintf(STDERR_FILENO, "no read was interrupted\n");
      return status;
    });
  }
};

const SystemPlan NOTHING_STAGED = {
    false,     0,     0,  -1, INT64_MAX, false, nullptr, -1,
    INT64_MAX, false, -1, 0,  -1,        -1,    -1,      nullptr};

SystemPlan failing_at(int64_t byte) {
  SystemPlan staged = NOTHING_STAGED;
  staged.failing_byte = byte;
  return staged;
}

const std::string BEFORE = "before:1:1: error: bad byte 1 at offset 0\n";
const std::string AFTER = "after:1:2: error: bad byte 4 at offset 1\n"
                          "after:1:3: warning: no newline at end of file\n";
const std::string FIRST_TWO =
    "target:1:6: error: bad byte 1 at offset 5\n"
    "target:1:131074: error: bad byte 2 at offset 131073\n";

// The read of the block from 131072, which holds byte 140000, fails, always
// or only the first time: the file's scan ends where that read began, with
// the bad byte before it reported and no second try.
TEST_F(EachReadFailureTest, FailedReadCountsForItsFileOnly) {
  for (const char *jobs : {"-j1", "-j8"})
    for (const bool once : {false, true}) {
      SCOPED_TRACE(std::string(jobs) + (once ? ", fails once" : ""));
      SystemPlan staged = failing_at(140000);
      staged.fails_once = once;
      const RunResult result = each(
          {jobs, "--format=gcc", "--maxjunk=0", "before", "target", "after"},
          staged);
      EXPECT_EQ(result.out,
                BEFORE + "target:1:6: error: bad byte 1 at offset 5\n" + AFTER);
      EXPECT_EQ(result.err,
                "target: read error at offset 131072: Input/output error\n");
      EXPECT_EQ(result.status, 255);
    }
}

// A read that a signal interrupts before it delivers anything is made
// again: the run gives what an undisturbed run gives, whichever read of a
// file, or of the list of names, it was.
TEST_F(EachReadFailureTest, InterruptedReadIsMadeAgain) {
  file("stops early", "x\004yz");
  file("list", std::string("before\0target\0after", 20));
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *staged_name;
    int64_t interrupted_byte;
    int64_t pread_interrupted_byte;
  };
  const Case cases[] = {
      {"a block's read",
       {"--format=gcc", "--maxjunk=0", "before", "target", "after"},
       "target",
       140000,
       -1},
      {"the one read of a small file",
       {"--format=json", "stops early"},
       "stops early",
       1,
       -1},
      {"the probe of the last byte",
       {"--format=gcc", "target"},
       "target",
       -1,
       299999},
      {"the read again for the last line",
       {"--format=gcc", "stops early"},
       "stops early",
       -1,
       0},
      {"the list of names",
       {"--format=gcc", "--files0-from=list"},
       "list",
       0,
       -1},
  };
  for (const Case &c : cases)
    for (const char *jobs : {"-j1", "-j8"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + jobs);
      std::vector<std::string> args = {jobs};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult undisturbed = each(args, NOTHING_STAGED, c.staged_name);
      SystemPlan staged = NOTHING_STAGED;
      staged.interrupted_byte = c.interrupted_byte;
      staged.pread_interrupted_byte = c.pread_interrupted_byte;
      const RunResult result = each(args, staged, c.staged_name);
      EXPECT_EQ(result.out, undisturbed.out);
      EXPECT_EQ(result.err, undisturbed.err);
      EXPECT_EQ(result.status, undisturbed.status);
    }
}

TEST_F(EachReadFailureTest, FailureAfterTheLimitIsNeverReached) {
  const RunResult result =
      each({"--maxjunk=2", "--format=gcc", "target"}, failing_at(270000));
  EXPECT_EQ(result.out,
            FIRST_TWO +
                "target:1:300001: warning: no newline at end of file\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 129);
}

TEST_F(EachReadFailureTest, FileEndingBeforeItsSize) {
  SystemPlan staged = NOTHING_STAGED;
  staged.end_of_data = 250000;
  const RunResult result =
      each({"-j4", "--format=gcc", "--maxjunk=0", "target", "after"}, staged);
  EXPECT_EQ(result.out,
            FIRST_TWO +
                "target:1:200001: error: bad byte 3 at offset 200000\n" +
                AFTER);
  EXPECT_EQ(result.err,
            "target: ended at offset 250000, before its size of 300000 "
            "bytes\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(EachReadFailureTest, LastByteCannotBeRead) {
  SystemPlan staged = NOTHING_STAGED;
  staged.probe_fails = true;
  const RunResult result =
      each({"--format=github", "--summary", "target", "before"}, staged);
  EXPECT_EQ(result.out, "::error file=target,line=1::could not be checked: "
                        "read error at offset 299999: Input/output error\n"
                        "::notice file=before,line=1::1 of 2 bytes are bad\n"
                        "::error file=before,line=1,col=1::bad byte 1 at "
                        "offset 0\n");
  EXPECT_EQ(result.err,
            "target: read error at offset 299999: Input/output error\n");
  EXPECT_EQ(result.status, 255);
}

// A file whose reads deliver fewer bytes than its size says, as a sysfs
// file does: the probe of its last byte finds nothing there.
TEST_F(EachReadFailureTest, FileDeliveringFewerBytesThanItsSize) {
  file("short", "ab\001de\n7890");
  SystemPlan staged = NOTHING_STAGED;
  staged.end_of_data = 6;
  staged.pread_end_of_data = 6;
  const RunResult result =
      each({"--format=gcc", "short", "before"}, staged, "short");
  EXPECT_EQ(result.out, BEFORE);
  EXPECT_EQ(result.err,
            "short: delivered fewer bytes than its size of 10 bytes\n");
  EXPECT_EQ(result.status, 255);
}

// The file is read again, after its scan, only to place what a format
// shows: where its last line ends (gcc), how far a character goes (SARIF).
// When gcc's read fails the verdict stands, and the finding goes out
// without the place.
TEST_F(EachReadFailureTest, ReadingAgainForTheLastLineFails) {
  // The limit stops the scan before the last line, which is read again.
  file("stops early", "x\004yz");
  SystemPlan staged = NOTHING_STAGED;
  staged.pread_failing_byte = 0;
  const RunResult gcc =
      each({"--format=gcc", "stops early"}, staged, "stops early");
  EXPECT_EQ(gcc.out, "stops early:1:2: error: bad byte 4 at offset 1\n"
                     "stops early: warning: no newline at end of file\n");
  EXPECT_EQ(gcc.err, "");
  EXPECT_EQ(gcc.status, 129);
}

// The rule ids of a SARIF document's results, in order, and how its
// invocation ended.
std::string sarif_outline(const std::string &document) {
  std::string outline;
  const std::string rule = "\"ruleId\":\"";
  for (size_t at = document.find(rule); at != std::string::npos;
       at = document.find(rule, at + 1)) {
    const size_t start = at + rule.size();
    outline += document.substr(start, document.find('"', start) - start) + " ";
  }
  const std::string success = "\"executionSuccessful\":";
  const size_t at = document.find(success);
  if (at != std::string::npos)
    outline += document.substr(at + success.size(), 4);
  return outline;
}

// SARIF promises code-point columns: a bad byte whose column cannot be
// counted, since the file cannot be read again up to it or has shrunk,
// ends the file's check as a failed read does. The results before it stay.
TEST_F(EachReadFailureTest, ReadingAgainForSarifColumnsFails) {
  file("high", "\xc3\xa9\n");
  file("later", "\001x\xc3\xa9\n");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int64_t pread_failing_byte;
    int64_t pread_end_of_data;
    std::string outline;
    std::string err;
  };
  const Case cases[] = {
      {"high",
       {"--maxjunk=0", "high"},
       0,
       INT64_MAX,
       "not-checked fals",
       "high: read error at offset 0: Input/output error\n"},
      {"high",
       {"--maxjunk=0", "high"},
       -1,
       0,
       "not-checked fals",
       "high: ended at offset 0, before its size of 3 bytes\n"},
      {"later",
       {"--maxjunk=0", "later"},
       -1,
       1,
       "bad-byte not-checked fals",
       "later: ended at offset 2, before its size of 5 bytes\n"},
      {"high",
       {"--summary", "high"},
       0,
       INT64_MAX,
       "not-checked fals",
       "high: read error at offset 0: Input/output error\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.name);
    SystemPlan staged = NOTHING_STAGED;
    staged.pread_failing_byte = c.pread_failing_byte;
    staged.pread_end_of_data = c.pread_end_of_data;
    std::vector<std::string> args = {"--format=sarif", "-j1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult sarif = each(args, staged, c.name);
    EXPECT_EQ(sarif_outline(sarif.out), c.outline) << sarif.out;
    EXPECT_EQ(sarif.err, c.err);
    EXPECT_EQ(sarif.status, 255);
  }
}

TEST_F(EachReadFailureTest, NameThatCannotBeOpened) {
  struct Case {
    const char *denied;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  // tidyscan never opens an empty file, so an unreadable one passes.
  const Case cases[] = {
      {"empty", {"empty"}, "", "", 0},
      {"empty",
       {"--summary", "empty"},
       "empty: Bad ASCII chars/Total bytes = 0/0\n",
       "",
       0},
      {"target",
       {"target", "before"},
       "before: Bad ASCII (decimal 1) at offset 0\n"
       "before: <Coordinates : line 1 ; column 1>\n",
       "target: Permission denied\n",
       255},
      // A directory that cannot be read is no skip.
      {"sub",
       {"sub", "before"},
       "before: Bad ASCII (decimal 1) at offset 0\n"
       "before: <Coordinates : line 1 ; column 1>\n",
       "sub: Permission denied\n",
       255},
      {"sub",
       {"--skip-non-regular", "sub"},
       "",
       "sub: Permission denied\n",
       255},
      {"sub/deeper", {"sub"}, "", "sub/deeper: Permission denied\n", 255},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    SystemPlan staged = NOTHING_STAGED;
    staged.denied = c.denied;
    const RunResult result = each(c.args, staged);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
}

// The walk has read `w/d` (its files `a` and `b`) when, at the read of
// `w/d/a`, `w/d` becomes a link to a directory outside that holds a `b` of
// its own: `w/d/b` is no longer the file the walk met, and is not checked
// through the link.
TEST_F(EachReadFailureTest, DirectorySwappedForALinkBeforeItsFileIsOpened) {
  std::filesystem::create_directories(dir.path / "w/d");
  std::filesystem::create_directory(dir.path / "outside");
  file("w/d/a", "ok\n");
  file("w/d/b", "\x01\n");
  file("outside/b", "z\x1f\n");
  ASSERT_EQ(symlink("../outside", (dir.path / "w/d-link").c_str()), 0);
  SystemPlan staged = NOTHING_STAGED;
  staged.swapped_at_read = "w/d";
  const RunResult result = each({"-j1", "--no-git", "w"}, staged, "w/d/a");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "w/d/b: a directory on its path became a symbolic link\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(EachReadFailureTest, ListThatFailsInTheMiddle) {
  // 40000 names of 7 bytes with their zero: the first 64 KiB block of the
  // list holds 9362 of them, the read of the second fails.
  std::string list;
  for (int i = 0; i < 40000; ++i)
    list += std::string("before", 7);
  file("list", list);
  std::string want;
  for (int i = 0; i < 65536 / 7; ++i)
    want += BEFORE;
  for (const char *jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    const RunResult result = each({jobs, "--format=gcc", "--files0-from=list"},
                                  failing_at(70000), "list");
    EXPECT_TRUE(result.out == want) << result.out.size() << " bytes";
    EXPECT_EQ(result.err,
              "tidyscan-each: list: read error: Input/output error\n");
    EXPECT_EQ(result.status, 255);
  }
}

// Once standard output fails, the file being scanned is given up at its
// next spill of text instead of being read and formatted to its end.
TEST_F(EachReadFailureTest, WriteErrorEndsTheScanOfTheFileAtHand) {
  constexpr int64_t size = 4 * 1024 * 1024;
  file("all-bad", std::string(size, '\x01'));
  struct stat status = {};
  stat((dir.path / "all-bad").c_str(), &status);
  for (const char *jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    const RunResult result = run_in_child([&] {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0 ||
          chdir(dir.path.c_str()) != 0)
        return 126;
      std::string args[] = {"tidyscan-each", jobs, "--maxjunk=0", "all-bad"};
      char *argv[] = {args[0].data(), args[1].data(), args[2].data(),
                      args[3].data(), nullptr};
      plan = NOTHING_STAGED;
      plan.active = true;
      plan.device = status.st_dev;
      plan.inode = status.st_ino;
      const int exit_status = tidyscan_each_main(4, argv);
      if (staged_bytes_read > size / 4)
        dprintf(STDERR_FILENO, "read %lld bytes\n",
                static_cast<long long>(staged_bytes_read.load()));
      return exit_status;
    });
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tidyscan-each: write error: No space left on device\n");
    EXPECT_EQ(result.status, 255);
  }
}

// A big file, scanned in parts: 17 MiB of "a" cut into parts of 1.5 MiB
// after its first 128 KiB, the second part from 1703936 holding the bad
// bytes 1 at 2000000 and 3 at 2100000.
constexpr int64_t BIG_SIZE = 17 * 1024 * 1024;

std::string big_file_bytes() {
  std::string bytes(BIG_SIZE, 'a');
  bytes[2000000] = '\x01';
  bytes[2100000] = '\x03';
  return bytes;
}

// Byte 2 is written at 2050000 once the parts are counted: byte 3, bad all
// along, is still reported.
TEST_F(EachReadFailureTest, ByteBadAllAlongIsReportedWhenItsPartChanges) {
  if (usable_cpu_count() < 2)
    GTEST_SKIP() << "one CPU: no scan in parts";
  file("big", big_file_bytes());
  SystemPlan staged = NOTHING_STAGED;
  staged.change_offset = 2050000;
  staged.change_byte = '\x02';
  const RunResult result =
      each({"-j4", "--format=gcc", "--maxjunk=0", "big"}, staged, "big");
  EXPECT_EQ(result.out, "big:1:2000001: error: bad byte 1 at offset 2000000\n"
                        "big:1:2050001: error: bad byte 2 at offset 2050000\n"
                        "big:1:2100001: error: bad byte 3 at offset 2100000\n"
                        "big:1:17825793: warning: no newline at end of file\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 129);
}

// The file is cut to 1 MiB once the parts are counted: the read of the part
// of byte 2000000 again comes up short, and the file is reported as ending
// where it now ends.
TEST_F(EachReadFailureTest, ShrunkFileEndsWhereItNowEnds) {
  if (usable_cpu_count() < 2)
    GTEST_SKIP() << "one CPU: no scan in parts";
  file("big", big_file_bytes());
  SystemPlan staged = NOTHING_STAGED;
  staged.truncate_to = 1024 * 1024;
  const RunResult result =
      each({"-j4", "--format=gcc", "--maxjunk=0", "big"}, staged, "big");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "big: ended at offset 1048576, before its size of "
                        "17825792 bytes\n");
  EXPECT_EQ(result.status, 255);
}

} // namespace
