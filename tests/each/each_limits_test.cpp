// tidyscan-each under the limits a process may be given: little address
// space, a small stack, a list whose names never end. Every run ends with a
// status rather than a signal, and what it wrote is whole records in the
// order of the names.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

constexpr rlim_t MIB = 1 << 20;

// The sanitizers' frames are bigger than the program's own.
constexpr bool SANITIZED =
#ifdef TIDYSCAN_SANITIZED
    true;
#else
    false;
#endif

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class EachLimitsTest : public ScratchTest {
protected:
  // tidyscan-each ARGS in the scratch directory, with `limit` set to
  // `bytes` for it alone. Its environment is empty, so that the stack it
  // starts with holds its arguments alone, whatever the caller's holds.
  RunResult each_limited(int limit, rlim_t bytes,
                         const std::vector<std::string> &args,
                         const char *stdin_path = nullptr) {
    const std::string here = dir.path.string();
    std::vector<std::string> command = {TIDYSCAN_EACH_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_in_child([&] {
      const struct rlimit wanted = {bytes, bytes};
      if (setrlimit(limit, &wanted) != 0 || clearenv() != 0)
        return 126;
      ChildStreams streams;
      streams.directory = here.c_str();
      streams.stdin_path = stdin_path;
      return exec_with_streams(command, streams);
    });
  }
};

// 2,000 small files, each with one bad byte, on every CPU: with little
// address space the threads, the names, the texts and the window's slots
// take turns to find no memory. A file whose check ran short is reported as
// not checked; when even that cannot be said, the run ends with one line.
// Either way nothing is torn or out of order.
TEST_F(EachLimitsTest, MemoryShortageEndsInWholeRecordsInOrder) {
  if (memory_is_watched())
    GTEST_SKIP() << "address space is limited without sanitizers or valgrind";
  std::string list;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("f" + std::to_string(i));
    file(names.back(), "line " + std::to_string(i) + "\001\n");
    list += names.back() + '\0';
  }
  file("list", list);
  const std::vector<std::string> args = {"--format=gcc", "--files0-from=list"};
  const RunResult whole = each_limited(RLIMIT_AS, RLIM_INFINITY, args);
  ASSERT_EQ(whole.status, 1);
  ASSERT_EQ(whole.err, "");
  const std::vector<std::string> records = lines_of(whole.out);
  ASSERT_EQ(records.size(), names.size());

  for (const rlim_t mib : {16, 24, 32, 48, 64, 96, 128, 192}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const RunResult got = each_limited(RLIMIT_AS, mib * MIB, args);
    ASSERT_TRUE(got.status == 1 || got.status == 255) << got.status;
    std::vector<std::string> reasons = lines_of(got.err);
    const bool ended =
        !reasons.empty() &&
        reasons.back() == "tidyscan-each: Cannot allocate memory";
    if (ended)
      reasons.pop_back();
    EXPECT_EQ(got.status == 255, ended || !reasons.empty());
    const std::vector<std::string> out = lines_of(got.out);
    size_t at_out = 0;
    size_t at_reason = 0;
    for (size_t file = 0; file < names.size(); ++file) {
      if (at_reason < reasons.size() &&
          reasons[at_reason] == names[file] + ": Cannot allocate memory") {
        ++at_reason;
        continue;
      }
      if (at_out == out.size() && ended)
        break;
      ASSERT_LT(at_out, out.size()) << "no record for " << names[file];
      ASSERT_EQ(out[at_out], records[file]);
      ++at_out;
    }
    EXPECT_EQ(at_out, out.size());
    EXPECT_EQ(at_reason, reasons.size()) << reasons[at_reason];
    EXPECT_TRUE(got.out.empty() || got.out.back() == '\n');
  }
}

// A list that never ends a name, as `yes |` feeds one: the name is kept to
// the path limit, whatever comes, and refused once its zero byte comes.
TEST_F(EachLimitsTest, AnEndlessListedNameHoldsNoMemory) {
  if (memory_is_watched())
    GTEST_SKIP() << "address space is limited without sanitizers or valgrind";
  file("bad.txt", "ab\n\007c\n");
  const std::string list =
      file("list", std::string(48 * MIB, 'y') + '\0' + "bad.txt");
  const RunResult got = each_limited(RLIMIT_AS, 32 * MIB,
                                     {"-j1", "--files0-from=-"}, list.c_str());
  EXPECT_EQ(got.out, behind("bad.txt", pair(7, 3, 2, 1)));
  EXPECT_EQ(got.err, "-:1: name too long\n");
  EXPECT_EQ(got.status, 255);
}

// Big arrays stay off the stack: a small one (as `ulimit -s` gives the
// main thread and, through it, every thread) changes nothing, whether a
// file is scanned in parts or its columns are counted in code points.
TEST_F(EachLimitsTest, SmallStacksChangeNothing) {
  if (SANITIZED)
    GTEST_SKIP() << "stacks are measured without sanitizers";
  file("bad.txt", "ab\n\007c\n");
  file("utf8.txt", "\xc3\xa9\002x\n");
  std::string big(17 * MIB, 'a');
  big[big.size() - 2] = '\001';
  file("big.txt", big);
  const std::vector<std::vector<std::string>> runs = {
      {"bad.txt", "big.txt", "utf8.txt"},
      {"-j1", "--maxjunk=0", "big.txt"},
      {"--format=sarif", "--summary", "utf8.txt", "bad.txt", "big.txt"},
      {"-j1", "--format=sarif", "--maxjunk=0", "utf8.txt", "big.txt"},
      {"-j3", "--format=codeclimate", "utf8.txt", "bad.txt"},
  };
  for (const std::vector<std::string> &args : runs) {
    const RunResult want = each_limited(RLIMIT_STACK, 8 * MIB, args);
    for (const rlim_t kib : {24, 32}) {
      SCOPED_TRACE(args[0] + " " + args[1] + ", " + std::to_string(kib) +
                   " KiB");
      const RunResult got = each_limited(RLIMIT_STACK, kib << 10, args);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(got.status, want.status);
    }
  }
}

} // namespace
