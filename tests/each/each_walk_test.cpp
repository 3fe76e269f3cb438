// The walk of a directory operand on trees that fight back: directories
// swapped for links while it runs, and trees deeper than the descriptors a
// process may hold or than a whole name may be long; and the operands told
// apart as directories to walk or names to check; and the walk where the
// kernel refuses openat2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

namespace {

// From here on openat2 fails with `error`, as a container's seccomp filter
// makes it fail. Like every system call added since Linux 5.1 it has one
// number on all architectures but alpha, so the filter need not look at
// which one the call came from.
bool refuse_openat2(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO |
                   (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class EachWalkTest : public ScratchTest {
protected:
  // tidyscan-each ARGS in the scratch directory, with at most `descriptors`
  // open at once, and openat2 refused with `refused` (0: not refused).
  RunResult each(const std::vector<std::string> &args,
                 rlim_t descriptors = 1024, int refused = 0) {
    const std::string here = dir.path.string();
    const std::vector<std::string> command =
        command_for(args, TIDYSCAN_EACH_BINARY);
    return run_in_child([&] {
      const struct rlimit wanted = {descriptors, descriptors};
      if (setrlimit(RLIMIT_NOFILE, &wanted) != 0)
        return 126;
      if (refused != 0 && !refuse_openat2(refused))
        return 125;
      ChildStreams streams;
      streams.directory = here.c_str();
      return exec_with_streams(command, streams);
    });
  }
};

// Pairs of a directory `t/xN` and a link `t/xN-link` to a directory outside
// the tree are exchanged over and over while the tree is walked: a walk
// that opened a directory by its name, following a link, would meet the
// files outside. None of them is ever named, whatever the walk met. The
// outside also holds files of the names inside, each with a byte of its
// own (31): a check that opened a name the walk met inside by its whole
// path, through the link it has become, would report that byte.
TEST_F(EachWalkTest, DirectorySwappedForALinkIsNeverEntered) {
  constexpr int PAIRS = 4;
  const std::filesystem::path outside = dir.path / "outside";
  std::filesystem::create_directories(outside);
  for (int i = 0; i < 20; ++i) {
    file("outside/out-" + std::to_string(i), "\001\n");
    file("outside/in-" + std::to_string(i), "z\037\n");
  }
  std::vector<std::string> swapped;
  for (int pair = 0; pair < PAIRS; ++pair) {
    const std::string directory = "t/x" + std::to_string(pair);
    std::filesystem::create_directories(dir.path / directory);
    for (int i = 0; i < 20; ++i)
      file(directory + "/in-" + std::to_string(i), "\001\n");
    const std::string link = (dir.path / directory).string() + "-link";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    swapped.push_back((dir.path / directory).string());
  }
  if (renameat2(AT_FDCWD, swapped[0].c_str(), AT_FDCWD,
                (swapped[0] + "-link").c_str(), RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "renameat2(RENAME_EXCHANGE): " << std::strerror(errno);

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done.load())
      for (const std::string &directory : swapped)
        renameat2(AT_FDCWD, directory.c_str(), AT_FDCWD,
                  (directory + "-link").c_str(), RENAME_EXCHANGE);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int runs = 0;
  for (; std::chrono::steady_clock::now() < until; ++runs) {
    const char *jobs = runs % 2 == 0 ? "-j1" : "-j4";
    const RunResult result = each({jobs, "--no-git", "--format=json", "t"});
    if (result.out.find("out-") != std::string::npos ||
        result.err.find("out-") != std::string::npos ||
        result.out.find("\"value\":31,") != std::string::npos) {
      ADD_FAILURE() << "run " << runs << " (" << jobs << ") met a file outside "
                    << "the tree:\n"
                    << result.out << result.err;
      break;
    }
    // Whatever it met, the walk ended with a status of its own.
    EXPECT_LT(result.status, 256) << result.err;
  }
  done = true;
  swapper.join();
  EXPECT_GT(runs, 0);
}

// A chain of directories deeper than the descriptors the run may hold,
// with a directory beside the chain at two depths, so that the walk comes
// back to directories it no longer holds open: every file is met, in the
// walk's order.
TEST_F(EachWalkTest, TreeDeeperThanTheDescriptorsIsWalkedWhole) {
  constexpr int DEPTH = 90;
  std::string path = "d";
  std::string want;
  std::vector<std::string> beside(DEPTH);
  for (int depth = 0; depth < DEPTH; ++depth) {
    path += "/l" + std::to_string(depth);
    std::filesystem::create_directories(dir.path / path);
    file(path + "/f", "\001\n");
    if (depth == 3 || depth == 50) {
      std::filesystem::create_directory(dir.path / path / "z");
      file(path + "/z/g", "\001\n");
      beside[static_cast<size_t>(depth)] = path + "/z/g";
    }
  }
  // Each directory's entries in order: f, then the chain's next directory,
  // then z.
  path = "d";
  for (int depth = 0; depth < DEPTH; ++depth) {
    path += "/l" + std::to_string(depth);
    want += path + "/f:1:1: error: bad byte 1 at offset 0\n";
  }
  for (int depth = DEPTH - 1; depth >= 0; --depth)
    if (!beside[static_cast<size_t>(depth)].empty())
      want += beside[static_cast<size_t>(depth)] +
              ":1:1: error: bad byte 1 at offset 0\n";
  for (const char *jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    const RunResult result = each({jobs, "--no-git", "--format=gcc", "d"}, 64);
    EXPECT_EQ(result.out, want);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
}

// A tree whose whole names grow past PATH_MAX: the directory whose name
// reaches it cannot be opened by that name, and is reported so, as for a
// name too long anywhere; the files above it whose names pass PATH_LIMIT
// are not checked.
TEST_F(EachWalkTest, TreeDeeperThanAWholeNameEndsThere) {
  const std::string component(250, 'a');
  std::string path = "d";
  int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
  int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
  close(fd);
  fd = next;
  std::string too_long;
  for (int depth = 0; depth < 18; ++depth) {
    ASSERT_EQ(mkdirat(fd, component.c_str(), 0700), 0);
    path += "/" + component;
    if (too_long.empty() && path.size() >= 4096)
      too_long = path;
    next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    close(fd);
    fd = next;
  }
  close(fd);
  const std::string five_deep = "d/" + component + "/" + component + "/" +
                                component + "/" + component + "/" + component;
  file(five_deep + "/f", "ok\n");
  const RunResult result = each({"--no-git", "d"});
  EXPECT_EQ(result.out, "");
  // The directory below the file is walked first: 'a' comes before 'f'.
  EXPECT_EQ(result.err, too_long + ": File name too long\n" + five_deep +
                            "/f: name longer than 1023 characters\n");
  EXPECT_EQ(result.status, 255);
  std::filesystem::path chain = dir.path / "d";
  // remove_all would need whole names past PATH_MAX: the chain goes from
  // its deepest directory up, each through its parent's descriptor.
  std::vector<int> parents = {open(chain.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int depth = 0; depth < 17; ++depth)
    parents.push_back(
        openat(parents.back(), component.c_str(), O_RDONLY | O_DIRECTORY));
  unlinkat(parents[5], "f", 0);
  for (size_t i = parents.size(); i-- > 0;) {
    unlinkat(parents[i], component.c_str(), AT_REMOVEDIR);
    close(parents[i]);
  }
}

// Many operands in one directory are told apart through its entries, a few
// by a look at each: either way each operand is what it is, a directory (or
// a link to one) walked, anything else checked, so that the run over all of
// them writes what the runs over each alone write, one after the other.
TEST_F(EachWalkTest, ManyOperandsAreWhatEachIsAlone) {
  std::filesystem::create_directories(dir.path / "many" / "dir");
  file("many/dir/inside", "in\001\n");
  std::vector<std::string> operands;
  for (int i = 0; i < 36; ++i) {
    const std::string name = "many/f" + std::to_string(i);
    file(name, i % 3 == 0 ? "bad\002\n" : "clean\n");
    operands.push_back(name);
  }
  ASSERT_EQ(symlink("dir", (dir.path / "many" / "dlink").c_str()), 0);
  ASSERT_EQ(symlink("f1", (dir.path / "many" / "flink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir.path / "many" / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path / "many" / "fifo").c_str(), 0600), 0);
  for (const char *name :
       {"many/dir", "many/dlink", "many/flink", "many/dangling", "many/fifo",
        "many/missing", "many/f0", "many/dir/", "many/.", "./many/f3",
        "many//f4", "many/dir/inside"})
    operands.insert(operands.begin() + 7 * (operands.size() % 5), name);
  RunResult alone = {"", "", 0};
  for (const std::string &operand : operands) {
    const RunResult one = each({"--no-git", "--format=gcc", operand});
    alone.out += one.out;
    alone.err += one.err;
    alone.status |= one.status;
  }
  for (const char *jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {jobs, "--no-git", "--format=gcc"};
    args.insert(args.end(), operands.begin(), operands.end());
    const RunResult all = each(args);
    EXPECT_EQ(all.out, alone.out);
    EXPECT_EQ(all.err, alone.err);
    EXPECT_EQ(all.status, alone.status);
  }
}

// Where openat2 is refused, a walked name is opened by its whole name, as
// before there was openat2: the same files give the same records, a link to
// a file checked through it, nested directories, a walk of `.` and an
// operand that is a link to a directory.
TEST_F(EachWalkTest, WalkWhereOpenat2IsRefusedChecksTheSameFiles) {
  std::filesystem::create_directories(dir.path / "t/d/e");
  file("t/a", "\001\n");
  file("t/d/e/f", "x\037");
  file("t/d/g", "");
  ASSERT_EQ(symlink("d/e/f", (dir.path / "t/lf").c_str()), 0);
  ASSERT_EQ(symlink("d", (dir.path / "t/ld").c_str()), 0);
  ASSERT_EQ(symlink("t", (dir.path / "tl").c_str()), 0);
  if (each({"--version"}, 1024, ENOSYS).status == 125)
    GTEST_SKIP() << "no seccomp filter could be set";
  const std::string want = "t/a:1:1: error: bad byte 1 at offset 0\n"
                           "t/d/e/f:1:2: error: bad byte 31 at offset 1\n"
                           "t/d/e/f:1:3: warning: no newline at end of file\n"
                           "t/lf:1:2: error: bad byte 31 at offset 1\n"
                           "t/lf:1:3: warning: no newline at end of file\n";
  const std::string through_link =
      "tl/a:1:1: error: bad byte 1 at offset 0\n"
      "tl/d/e/f:1:2: error: bad byte 31 at offset 1\n"
      "tl/d/e/f:1:3: warning: no newline at end of file\n"
      "tl/lf:1:2: error: bad byte 31 at offset 1\n"
      "tl/lf:1:3: warning: no newline at end of file\n";
  for (const int refused : {0, ENOSYS, EPERM})
    for (const char *jobs : {"-j1", "-j3"}) {
      SCOPED_TRACE(std::string(jobs) + " " + std::to_string(refused));
      for (const char *operand : {"t", ".", "tl/"}) {
        const RunResult result =
            each({jobs, "--no-git", "--format=gcc", operand}, 1024, refused);
        EXPECT_EQ(result.out, operand[1] == 'l' ? through_link : want)
            << operand;
        EXPECT_EQ(result.err, "") << operand;
        EXPECT_EQ(result.status, 129) << operand;
      }
    }
}

} // namespace
