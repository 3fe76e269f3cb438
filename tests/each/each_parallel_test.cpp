// tidyscan-each against tidyscan itself: for random trees and every option
// set, its output and status equal running tidyscan on each file and putting
// the name before its lines; any number of threads and a list of names give
// the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

struct TreeFile {
  std::string name;
  std::string reason; // why it cannot be checked; empty when it can
};

// Bytes of one random file: lines of text, with now and then a byte that
// is bad or only good with --accept=, and sometimes no final line feed.
std::string random_content(std::mt19937 *random) {
  const int kind = static_cast<int>((*random)() % 8);
  if (kind == 0)
    return "";
  // Some files cross the 128 KiB read blocks.
  const size_t size =
      kind == 1 ? 140000 + (*random)() % 160000 : 1 + (*random)() % 3000;
  const unsigned char odd[] = {0, 1, 7, 13, 27, 127, 128, 200, 255};
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t draw = (*random)() % 1000;
    if (kind == 2)
      bytes += static_cast<char>((*random)() % 256);
    else if (draw < 3)
      bytes += static_cast<char>(odd[(*random)() % sizeof odd]);
    else if (draw < 40)
      bytes += '\n';
    else
      bytes += static_cast<char>(' ' + (*random)() % 95);
  }
  if ((*random)() % 4 != 0)
    bytes += '\n';
  return bytes;
}

std::vector<TreeFile> make_tree(const ScratchDir &dir, uint32_t seed) {
  std::mt19937 random(seed);
  std::filesystem::create_directory(dir.path / "sub");
  if (mkfifo((dir.path / "a fifo").c_str(), 0600) != 0 && errno != EEXIST)
    std::abort();
  std::vector<TreeFile> files;
  const char *const shapes[] = {"f%d.txt", "sub/g%d", "-dash %d", "%d,:%%"};
  for (int i = 0; i < 36; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, shapes[random() % 4], i);
    write_file(dir, name, random_content(&random));
    files.push_back({name, ""});
  }
  files.insert(files.begin() + 10, {"missing", "No such file or directory"});
  files.insert(files.begin() + 20, {"a fifo", "not a regular file"});
  return files;
}

// What tidyscan-each must write: tidyscan's own run on every file.
RunResult from_tidyscan(const ScratchDir &dir,
                        const std::vector<TreeFile> &files,
                        const std::vector<std::string> &options) {
  RunResult expected = {"", "", 0};
  for (const TreeFile &file : files) {
    if (!file.reason.empty()) {
      expected.err += file.name + ": " + file.reason + "\n";
      expected.status |= 255;
      continue;
    }
    std::vector<std::string> args = options;
    args.push_back((dir.path / file.name).string());
    const RunResult single =
        run_program_with(TIDYSCAN_BINARY, args, {.allow_valgrind = false});
    EXPECT_TRUE(single.status == 0 || single.status == 1 ||
                single.status == 128 || single.status == 129)
        << file.name << ": " << single.err;
    expected.out += behind(file.name, single.out);
    expected.status |= single.status;
  }
  return expected;
}

class EachParallelTest : public ScratchTest {
protected:
  RunResult each(std::vector<std::string> args, ChildStreams streams = {}) {
    const std::string here = dir.path.string();
    streams.directory = here.c_str();
    return run_program_with(TIDYSCAN_EACH_BINARY, args, streams);
  }

  std::vector<std::string> with_names(std::vector<std::string> args,
                                      const std::vector<TreeFile> &files) {
    args.push_back("--");
    for (const TreeFile &file : files)
      args.push_back(file.name);
    return args;
  }

  std::string write_list(const std::vector<TreeFile> &files) {
    std::string list;
    for (const TreeFile &file : files)
      list += file.name + '\0';
    return write_file(dir, "names.list", list);
  }
};

// Equal texts, or where they part: a few lines about the first difference
// rather than megabytes.
void expect_same_text(const std::string &got, const std::string &want) {
  if (got.size() + want.size() < 8192) {
    EXPECT_EQ(got, want);
    return;
  }
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
      got.begin());
  const size_t from = at < 200 ? 0 : at - 200;
  EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size()
                           << ", first apart at " << at << ":\n"
                           << got.substr(from, 400) << "\n--- expected:\n"
                           << want.substr(from, 400);
}

void expect_same(const RunResult &got, const RunResult &want) {
  expect_same_text(got.out, want.out);
  expect_same_text(got.err, want.err);
  EXPECT_EQ(got.status, want.status);
}

const std::vector<std::vector<std::string>> OPTION_SETS = {
    {},
    {"--maxjunk=0"},
    {"--maxjunk=3"},
    {"--maxjunk=100000"},
    {"--summary"},
    {"--quiet"},
    {"--accept=13"},
    {"--accept=0,13,255", "--maxjunk=0"},
    {"--accept=1,7,127,128", "--summary"},
};

TEST_F(EachParallelTest, EqualsTidyscanOnEachFileForAnyThreadsAndList) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<TreeFile> files = make_tree(dir, seed);
    const std::string list = write_list(files);
    for (const std::vector<std::string> &options : OPTION_SETS) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", options " +
                   (options.empty() ? "" : options[0]));
      const RunResult want = from_tidyscan(dir, files, options);
      std::vector<std::string> one = options, eight = options, listed = options;
      one.push_back("-j1");
      eight.push_back("-j8");
      listed.push_back("--files0-from=" + list);
      expect_same(each(with_names(one, files)), want);
      expect_same(each(with_names(eight, files)), want);
      expect_same(each(listed), want);
    }
  }
}

TEST_F(EachParallelTest, FormatsAreTheSameOnOneAndManyThreads) {
  const std::vector<TreeFile> files = make_tree(dir, 4);
  for (const char *format : {"--format=gcc", "--format=github"}) {
    for (const char *limit : {"--maxjunk=0", "--summary"}) {
      SCOPED_TRACE(std::string(format) + " " + limit);
      const RunResult one = each(with_names({format, limit, "-j1"}, files));
      EXPECT_NE(one.out, "");
      expect_same(each(with_names({format, limit, "-j8"}, files)), one);
      expect_same(each(with_names({format, limit, "-j3"}, files)), one);
    }
  }
}

// Many small files through a small window: the order holds when the files
// finish out of it.
TEST_F(EachParallelTest, ManyFilesKeepTheirOrder) {
  std::vector<TreeFile> files;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "n" + std::to_string(i);
    write_file(dir, name, i % 7 == 0 ? "x\001\n" : "clean\n");
    files.push_back({name, ""});
  }
  std::string want;
  for (int i = 0; i < 2000; i += 7)
    want += "n" + std::to_string(i) + ":1:2: error: bad byte 1 at offset 1\n";
  const std::string list = write_list(files);
  for (const char *jobs : {"-j1", "-j2", "-j15"}) {
    SCOPED_TRACE(jobs);
    expect_same(each(with_names({"--format=gcc", jobs}, files)), {want, "", 1});
    expect_same(each({"--format=gcc", jobs, "--files0-from=" + list}),
                {want, "", 1});
  }
}

// A file whose text runs to megabytes, between files with findings: its
// text goes out while it is scanned, in its place.
TEST_F(EachParallelTest, HugeTextStaysInPlace) {
  std::mt19937 random(7);
  std::string noise(400000, '\0');
  for (char &byte : noise)
    byte = static_cast<char>(random() % 256);
  std::vector<TreeFile> files = {{"a", ""}, {"b", ""}, {"noise", ""}};
  write_file(dir, "a", "\001\n");
  write_file(dir, "b", "\002\n");
  write_file(dir, "noise", noise);
  for (int i = 0; i < 300; ++i) {
    files.push_back({"c" + std::to_string(i), ""});
    write_file(dir, files.back().name, "\003" + std::to_string(i) + "\n");
  }
  const RunResult want = from_tidyscan(dir, files, {"--maxjunk=0"});
  ASSERT_GT(want.out.size(), 8u << 20);
  for (const char *jobs : {"-j1", "-j2", "-j8"}) {
    SCOPED_TRACE(jobs);
    expect_same(each(with_names({"--maxjunk=0", jobs}, files)), want);
  }
}

// In a child about to become the program: from here on unshare fails with
// EPERM, as under many a container's seccomp filter. False when the
// filter cannot be set or does not take.
bool refuse_unshare() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {
      static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
         unshare(CLONE_FILES) != 0 && errno == EPERM;
}

// Each worker opens its files in a descriptor table of its own where it may;
// where it may not, the workers share the process's table and check the
// same, at -j8 and at the default -j, which is then at most 8.
TEST_F(EachParallelTest, WorkersRefusedATableOfTheirOwnCheckTheSame) {
  const std::vector<TreeFile> files = make_tree(dir, 5);
  const std::string list = write_list(files);
  const RunResult want = from_tidyscan(dir, files, {"--maxjunk=0"});
  const std::string here = dir.path.string();
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "operands");
    std::vector<std::string> command = {TIDYSCAN_EACH_BINARY, "--maxjunk=0"};
    if (listed)
      command.push_back("--files0-from=" + list);
    else
      command = with_names({TIDYSCAN_EACH_BINARY, "--maxjunk=0", "-j8"}, files);
    const RunResult got = run_in_child([&] {
      if (!refuse_unshare())
        return 77;
      ChildStreams streams;
      streams.directory = here.c_str();
      return exec_with_streams(command, streams);
    });
    if (got.status == 77)
      GTEST_SKIP() << "no seccomp filter here";
    expect_same(got, want);
  }
}

// The largest resident set of tidyscan-each ARGS, in KiB, its output thrown
// away.
long peak_kib(const std::string &here, const std::vector<std::string> &args) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    ChildStreams streams;
    streams.directory = here.c_str();
    streams.allow_valgrind = false;
    std::vector<std::string> command = {TIDYSCAN_EACH_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    exec_with_streams(command, streams);
  }
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  return usage.ru_maxrss;
}

TEST_F(EachParallelTest, HugeTextDoesNotStayInMemory) {
  // 4 MiB of random bytes: about 180 MiB of report lines. Written a piece
  // at a time: a forked child's peak counts the test's own pages.
  std::mt19937 random(8);
  std::ofstream noise(dir.path / "noise", std::ios::binary);
  for (int piece = 0; piece < 64; ++piece) {
    std::string bytes(64 << 10, '\0');
    for (char &byte : bytes)
      byte = static_cast<char>(random() % 256);
    noise << bytes;
  }
  noise.close();
  write_file(dir, "small", "\001");
  const std::string here = dir.path.string();
  for (const char *jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const long small = peak_kib(here, {"--maxjunk=0", jobs, "small", "small"});
    const long big = peak_kib(here, {"--maxjunk=0", jobs, "small", "noise"});
    EXPECT_LT(big - small, 24 * 1024) << big << " KiB against " << small;
  }
}

std::string random_bytes(std::mt19937 *random, size_t size) {
  std::string bytes(size, '\0');
  for (char &byte : bytes)
    byte = static_cast<char>((*random)() % 256);
  return bytes;
}

// Files whose texts run far past the spill size, listed many times over:
// the texts that wait for the files before them, and the room the written
// ones leave, stay within a bound in bytes on any number of threads and in
// any format.
TEST_F(EachParallelTest, TextsWaitingForTheirTurnStayWithinABound) {
  if (memory_is_watched())
    GTEST_SKIP() << "memory is measured without sanitizers or valgrind";
  std::mt19937 random(10);
  std::string random_list;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "r" + std::to_string(i);
    write_file(dir, name, random_bytes(&random, 8192));
    random_list += name + '\0';
  }
  write_file(dir, "random.list", random_list);
  // A name near the path limit in each of its 700 or so report lines.
  std::filesystem::path deep;
  for (const char letter : {'d', 'e', 'f', 'g'})
    deep /= std::string(240, letter);
  std::filesystem::create_directories(dir.path / deep);
  const std::string long_name = (deep / "file").string();
  write_file(dir, long_name, random_bytes(&random, 600));
  std::string long_list;
  for (int i = 0; i < 300; ++i)
    long_list += long_name + '\0';
  write_file(dir, "long.list", long_list);

  const std::vector<std::string> runs[] = {
      {"-j8", "--format=default", "--files0-from=random.list"},
      {"-j8", "--format=sarif", "--files0-from=random.list"},
      {"-j8", "--format=json", "--files0-from=random.list"},
      {"-j2", "--format=default", "--files0-from=long.list"},
      {"-j2", "--format=github", "--files0-from=long.list"},
  };
  const std::string here = dir.path.string();
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    args.push_back("--maxjunk=0");
    EXPECT_LT(peak_kib(here, args), 64 * 1024);
  }
}

} // namespace
