// The fast scan cores against the plain reference core: same bad bytes, same
// positions, same counts, same stopping points, whatever the data and
// however it is cut into calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accept_list.h"
#include "core.h"
#include "report.h"
#include "run_binary.h"
#include "scan_compare.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Everything a run of a core leaves behind: its records, its final cursor
// and the byte counts each call returned.
struct Outcome {
  // Copied out of the batch after each call, in the order found, so the list is complete even when
  // the batch filled up part-way.
  std::vector<BadByte> records;
  // One entry per call. Comparing these makes a fast core stop after the same byte as the plain
  // one, not merely reach the same end.
  std::vector<size_t> returns;
  ScanCursor cursor;
  // Set once the count of bad bytes reaches the rules' limit; what lies after that point is not
  // offered to the core.
  bool limited;
};

// Feeds `data` to `core` in pieces of the given sizes (repeated), calling
// again on what a call left over, as scan_file does with its buffer.
Outcome run_core(ScanCore core, const Bytes &data, const ScanRules *rules,
                 const std::vector<size_t> &pieces) {
  Outcome outcome = {};
  // Shared by successive runs, which works because the records are copied into the outcome before
  // the function returns. Two runs at once on different threads would overwrite each other.
  static BadByte records[RECORDS_PER_BATCH];
  RecordBatch found = {records, 0};
  size_t start = 0;
  // The sizes are used in rotation and the last piece is cut to what is left: {100, 28, 1} feeds
  // 300 bytes as 100, 28, 1, 100, 28, 1, 42.
  for (size_t piece = 0; start < data.size() && !outcome.limited; ++piece) {
    const size_t size =
        std::min(pieces[piece % pieces.size()], data.size() - start);
    size_t done = 0;
    // A call may take less than it was offered; the rest goes in again with the same cursor. The
    // loop ends only if the core makes progress whenever it is given an empty batch.
    while (done < size) {
      const size_t taken = core(data.data() + start + done, size - done,
                                &outcome.cursor, rules, &found);
      outcome.returns.push_back(taken);
      done += taken;
      outcome.records.insert(outcome.records.end(), found.records,
                             found.records + found.count);
      found.count = 0;
      // The break leaves the inner loop only; the flag is what ends the outer one.
      if (outcome.cursor.junk_count >= rules->max_junk) {
        outcome.limited = true;
        break;
      }
    }
    start += size;
  }
  return outcome;
}

std::string describe(const BadByte &record) {
  return "byte " + std::to_string(record.byte_value) + " offset " +
         std::to_string(record.offset) + " line " +
         std::to_string(record.line) + " column " +
         std::to_string(record.column);
}

// Takes the plain core's outcome first. A failure here is noted but does not stop the calling
// test, which goes on to its next case.
void expect_same(const Outcome &expected, const Outcome &actual) {
  EXPECT_EQ(actual.cursor.offset, expected.cursor.offset);
  EXPECT_EQ(actual.cursor.line, expected.cursor.line);
  EXPECT_EQ(actual.cursor.column, expected.cursor.column);
  EXPECT_EQ(actual.cursor.junk_count, expected.cursor.junk_count);
  // The first record has a meaning only once a bad byte has been counted.
  if (expected.cursor.junk_count > 0) {
    EXPECT_EQ(describe(actual.cursor.first), describe(expected.cursor.first));
  }
  EXPECT_EQ(actual.limited, expected.limited);
  EXPECT_EQ(actual.returns, expected.returns);
  // Fatal, so that the loop below cannot index past the end of a shorter list.
  ASSERT_EQ(actual.records.size(), expected.records.size());
  for (size_t i = 0; i < expected.records.size(); ++i)
    ASSERT_EQ(describe(actual.records[i]), describe(expected.records[i]))
        << "record " << i;
}

// SIZE_MAX is cut to the size of the data, which is then offered in one piece. PIECE_PATTERNS
// copies this list during static initialisation, so it has to stay defined above it.
const std::vector<size_t> WHOLE = {SIZE_MAX};

class ScanCoreTest : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    core = scan_core_named(GetParam());
    // A skip in SetUp keeps the test body from running, so the bodies can call the core without
    // checking it for null.
    if (core == nullptr)
      GTEST_SKIP() << "the " << GetParam()
                   << " core is not available on this machine";
  }

  void expect_like_plain(const Bytes &data, const ScanRules *rules,
                         const std::vector<size_t> &pieces = WHOLE) {
    expect_same(run_core(scan_block_plain, data, rules, pieces),
                run_core(core, data, rules, pieces));
  }

  ScanCore core = nullptr;
};

// Clean text with a line feed at offsets 36, 73, 110 and so on. As 37 and 64 share no factor, the
// line feeds fall at changing places in successive blocks: 36, then 9 and 46, then 19.
Bytes text_of_length(size_t length) {
  Bytes data(length);
  for (size_t i = 0; i < length; ++i)
    data[i] = i % 37 == 36 ? '\n' : static_cast<unsigned char>('a' + i % 26);
  return data;
}

// Values below 32, at 127 and from 128 up, alone and mixed. 300 and -1 are outside the range of a
// byte, so they can match no data.
const std::vector<std::vector<int64_t>> ACCEPT_LISTS = {
    {},
    {0, 13, 233},
    {13},
    {127, 128, 255},
    {65, 10, 9, 300, -1}, // nothing beyond the built-in set
    {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 31, 160, 200, 254},
};

TEST_P(ScanCoreTest, EveryByteValueAloneAndInsideBlocks) {
  for (const std::vector<int64_t> &accept : ACCEPT_LISTS) {
    for (bool collect : {true, false}) {
      // The data below holds at most one bad byte, so the limit of 1000 is not reached and the
      // scans run to the end.
      const ScanRules rules = make_rules(accept, 1000, collect);
      for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE("value " + std::to_string(value) + ", list of " +
                     std::to_string(accept.size()));
        expect_like_plain({static_cast<unsigned char>(value)}, &rules);
        // First and last places of a 64-byte block and of its 32-byte halves, then 150 inside the
        // third block. 200 bytes make three blocks and a rest of 8.
        for (size_t position : {0, 1, 31, 32, 63, 64, 127, 150}) {
          Bytes data = text_of_length(200);
          data[position] = static_cast<unsigned char>(value);
          expect_like_plain(data, &rules);
        }
      }
    }
  }
}

// The data holds each byte value once, in rising order. Accepting a value that was bad must remove
// exactly its own record, and a lookup that mixes up two values shows as a record too many or too
// few.
TEST_P(ScanCoreTest, AcceptListValueOnItsOwnIsAcceptedEverywhere) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE("accepting " + std::to_string(value));
    const ScanRules rules = make_rules({value}, 1000, true);
    Bytes data(256);
    for (int i = 0; i < 256; ++i)
      data[i] = static_cast<unsigned char>(i);
    expect_like_plain(data, &rules);
  }
}

// Piece sizes that put call boundaries inside, at and around blocks.
const std::vector<std::vector<size_t>> PIECE_PATTERNS = {
    WHOLE, {1}, {63}, {64}, {65}, {100, 28, 1}, {4096}, {7, 200, 64}};

TEST_P(ScanCoreTest, BadByteAtEveryPositionAcrossBoundaries) {
  for (const std::vector<size_t> &pieces : PIECE_PATTERNS) {
    // There are two bad bytes in the data, so a limit of 1 stops at the earlier one and a limit of
    // 3 is not reached.
    for (int64_t max_junk : {1, 3}) {
      const ScanRules rules = make_rules({}, max_junk, true);
      for (size_t position = 0; position < 300; ++position) {
        SCOPED_TRACE("position " + std::to_string(position) + ", first piece " +
                     std::to_string(pieces[0]) + ", limit " +
                     std::to_string(max_junk));
        Bytes data = text_of_length(300);
        data[position] = 0xC3;
        // The second bad byte moves back as the first moves forward: positions 0 and 299, 100 and
        // 249, 199 and 200. From position 200 on (200 and 199) it comes first. The two do not meet
        // at any position.
        data[299 - position / 2] = 0x7F;
        expect_like_plain(data, &rules, pieces);
      }
    }
  }
}

// Lengths 64, 128 and 192 fill their blocks exactly; the others leave a rest. The last byte is in
// turn text, a line feed and a bad byte, so the final line and column are checked for each ending.
TEST_P(ScanCoreTest, DataEndingInsideABlock) {
  const ScanRules rules = make_rules({13}, 5, true);
  for (size_t length = 1; length <= 200; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    Bytes data = text_of_length(length);
    expect_like_plain(data, &rules);
    data.back() = '\n';
    expect_like_plain(data, &rules);
    data.back() = 1;
    expect_like_plain(data, &rules);
    // An accepted value at the front must leave the bad byte at the back as the sole record. At
    // length 1 both are the same byte, and the 13 replaces the 1.
    data.front() = 13;
    expect_like_plain(data, &rules);
  }
}

// More line feeds in a row than one byte counter can hold, with and without
// bad bytes between them, so the counters must be summed in time.
TEST_P(ScanCoreTest, LongRunsOfLineFeeds) {
  struct Case {
    const char *name;
    // Line feeds before each of the four bad bytes. 300 * 64 fills 300 blocks, more than a byte
    // counter rising by one a block can hold (255); 70000 also exceeds 16 bits (65535).
    size_t run;
    bool collect;
    // With four bad bytes, 100000 is out of reach. A limit of 4 is met at offset 4 * 70000 + 3 * 6
    // = 280018, so the last five 'x' stay unread.
    int64_t max_junk;
  };
  const Case cases[] = {
      {"short runs", 70, true, 100000},
      {"one block counter", 300 * 64, true, 100000},
      {"long runs, counted only", 70000, false, 100000},
      {"long runs, limit on the last bad byte", 70000, false, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    for (int round = 0; round < 4; ++round) {
      data.insert(data.end(), c.run, '\n');
      // The values 200 to 203 differ by round, so a record taken from the wrong round shows in its
      // byte value as well as in its position.
      data.push_back(static_cast<unsigned char>(200 + round));
      data.insert(data.end(), 5, 'x');
    }
    const ScanRules rules = make_rules({}, c.max_junk, c.collect);
    for (const std::vector<size_t> &pieces : PIECE_PATTERNS)
      expect_like_plain(data, &rules, pieces);
  }
}

// A long line with no line feed at all: the column is counted back over the
// whole stretch.
TEST_P(ScanCoreTest, LongLineWithoutLineFeeds) {
  Bytes data(200000, 'q');
  data[150001] = 0;
  data.push_back('\n');
  data.push_back(0);
  const ScanRules rules = make_rules({}, 10, true);
  for (const std::vector<size_t> &pieces : PIECE_PATTERNS)
    expect_like_plain(data, &rules, pieces);
}

TEST_P(ScanCoreTest, AllBadBytesCountedWithoutRecords) {
  const Bytes data(100000, 0);
  // Limits around one block (63 to 65) and around the whole data: 100000 is met on the last byte,
  // 100001 not at all. In pieces of 4096, a limit of 50000 falls 848 bytes into the thirteenth
  // piece, since 12 * 4096 is 49152.
  for (int64_t max_junk : {1, 2, 63, 64, 65, 50000, 99999, 100000, 100001}) {
    SCOPED_TRACE("limit " + std::to_string(max_junk));
    const ScanRules rules = make_rules({}, max_junk, false);
    expect_like_plain(data, &rules);
    expect_like_plain(data, &rules, {4096});
    // Neither 13 nor 200 occurs in the data, so every byte stays bad although the rules carry a
    // list.
    const ScanRules accepting = make_rules({13, 200}, max_junk, false);
    expect_like_plain(data, &accepting, {1000});
  }
}

TEST_P(ScanCoreTest, BatchFillingUp) {
  Bytes data = text_of_length(50000);
  // Sparse bad bytes, one in seven, fill a batch slowly over many blocks. The solid run below
  // fills several in a row, so a batch can run out at any place in a block.
  for (size_t i = 0; i < data.size(); i += 7)
    data[i] = static_cast<unsigned char>(128 + i % 100);
  // The run has to fit in the 50000 bytes, so RECORDS_PER_BATCH may be at most 6666 here.
  for (size_t i = 30000; i < 30000 + 3 * RECORDS_PER_BATCH; ++i)
    data[i] = 1;
  const ScanRules rules = make_rules({}, 1000000, true);
  for (const std::vector<size_t> &pieces : PIECE_PATTERNS)
    expect_like_plain(data, &rules, pieces);
}

// Calls the cores directly, because run_core hands over an empty batch each time and so cannot
// show what happens when one or no place is free.
TEST_P(ScanCoreTest, CallWithBatchNearlyOrWhollyFull) {
  Bytes data = text_of_length(500);
  data[10] = 0;
  data[300] = 0;
  const ScanRules rules = make_rules({}, 1000, true);
  for (size_t already : {RECORDS_PER_BATCH - 1, RECORDS_PER_BATCH}) {
    SCOPED_TRACE("records held " + std::to_string(already));
    // Two arrays, since both results are held until they are compared.
    static BadByte plain_records[RECORDS_PER_BATCH];
    static BadByte fast_records[RECORDS_PER_BATCH];
    RecordBatch plain_found = {plain_records, already};
    RecordBatch fast_found = {fast_records, already};
    ScanCursor plain_cursor = {}, fast_cursor = {};
    const size_t plain_taken = scan_block_plain(
        data.data(), data.size(), &plain_cursor, &rules, &plain_found);
    const size_t fast_taken =
        core(data.data(), data.size(), &fast_cursor, &rules, &fast_found);
    EXPECT_EQ(fast_taken, plain_taken);
    EXPECT_EQ(fast_found.count, plain_found.count);
    EXPECT_EQ(fast_cursor.offset, plain_cursor.offset);
    EXPECT_EQ(fast_cursor.column, plain_cursor.column);
    // With a full batch, slot `already` lies past the end of the arrays, so it is read only if the
    // plain core added a record.
    if (plain_found.count > already) {
      EXPECT_EQ(describe(fast_found.records[already]),
                describe(plain_found.records[already]));
    }
  }
}

const unsigned char FEW_BYTES[] = {10, 13, 0, 'a', 233, 9};

// Random data of three kinds, random accept lists, limits and call sizes.
TEST_P(ScanCoreTest, RandomDataListsAndLimits) {
  // The fixed seed makes a failing round repeatable. Adding, removing or reordering a draw changes
  // the data of the rounds after it.
  std::mt19937_64 random(20261218);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // May be 0: then neither core is called and two untouched outcomes are compared.
    const size_t length = random() % 5000;
    const int kind = round % 3;
    Bytes data(length);
    for (unsigned char &byte : data) {
      // For text, 0 to 29 gives a line feed (3 in 100), 30 to 994 a printable byte from 32 to 126,
      // and the last five values any byte at all.
      const uint64_t roll = random() % 1000;
      if (kind == 0) // text with rare bad bytes
        byte = roll < 30    ? '\n'
               : roll < 995 ? static_cast<unsigned char>(32 + random() % 95)
                            : static_cast<unsigned char>(random() % 256);
      else if (kind == 1) // any byte
        byte = static_cast<unsigned char>(random() % 256);
      else // few distinct bytes, many of them line feeds and list values
        byte = FEW_BYTES[roll % sizeof FEW_BYTES];
    }
    // Up to five values from 0 to 299, so repeats and values above 255 come up too.
    std::vector<int64_t> accept;
    for (size_t n = random() % 6; n > 0; --n)
      accept.push_back(static_cast<int64_t>(random() % 300));
    if (round % 4 == 0)
      accept.push_back(13);
    // Every fifth round has a limit beyond the data's length, which is below 5000; the others stop
    // after 1 to 600 bad bytes, if there are that many.
    const int64_t max_junk =
        round % 5 == 0 ? 1000000 : 1 + static_cast<int64_t>(random() % 600);
    const bool collect = random() % 2 == 0;
    const std::vector<size_t> pieces = {1 + random() % 300,
                                        1 + random() % 3000};
    const ScanRules rules = make_rules(accept, max_junk, collect);
    expect_like_plain(data, &rules, pieces);
    expect_like_plain(data, &rules);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, ScanCoreTest,
                         testing::Values("portable", "sse2", "avx2", "neon"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           // The core's name ends the test's name, as in
                           // Cores/ScanCoreTest.BatchFillingUp/avx2. GoogleTest accepts only
                           // letters, digits and underscores there, and no name twice.
                           return std::string(info.param);
                         });

TEST(ScanCoreChoiceTest, UnknownNamesHaveNoCore) {
  EXPECT_EQ(scan_core_named("fastest"), nullptr);
  EXPECT_EQ(scan_core_named(""), nullptr);
  EXPECT_EQ(scan_core_named(nullptr), nullptr);
  EXPECT_EQ(scan_core_named("plain"), scan_block_plain);
  EXPECT_NE(chosen_scan_core(), nullptr);
}

// What a scan's options name is the core it runs; without a core of that
// name here, the chosen one.
TEST(ScanCoreChoiceTest, OptionsNameTheCore) {
  EXPECT_EQ(scan_core_or_chosen("plain"), scan_block_plain);
  // This also requires the portable core to exist: without it the left side would be the chosen
  // core and the right side null.
  EXPECT_EQ(scan_core_or_chosen("portable"), scan_core_named("portable"));
  EXPECT_EQ(scan_core_or_chosen(nullptr), chosen_scan_core());
  EXPECT_EQ(scan_core_or_chosen("fastest"), chosen_scan_core());
}

// A guard gone wrong would leave a processor's vector core out of the build
// and skip its tests without a word.
TEST(ScanCoreChoiceTest, ProcessorsVectorCoreIsBuilt) {
#if defined(TIDYSCAN_PORTABLE_ONLY)
  GTEST_SKIP() << "built with the portable core only";
#elif defined(__aarch64__)
  EXPECT_NE(scan_core_named("neon"), nullptr);
#elif defined(__x86_64__)
  // SSE2 belongs to every x86-64 processor. AVX2 does not, so its absence is no sign of a wrong
  // guard.
  EXPECT_NE(scan_core_named("sse2"), nullptr);
#else
  GTEST_SKIP() << "no vector core for this processor";
#endif
}

// The build's core, if it names one this processor has; else the fastest
// this processor runs.
TEST(ScanCoreChoiceTest, BuildsCoreOrTheFastest) {
#ifdef TIDYSCAN_FORCED_CORE
  // A forced core that this processor lacks is passed over, and the order below decides.
  if (scan_core_named(TIDYSCAN_FORCED_CORE) != nullptr) {
    EXPECT_EQ(chosen_scan_core(), scan_core_named(TIDYSCAN_FORCED_CORE));
    return;
  }
#endif
  // Fastest first: the first name with a core must be the chosen one, and the return keeps slower
  // ones from being compared. An x86 core and the neon one do not occur together, so their order
  // does not matter.
  for (const char *name : {"avx2", "sse2", "neon", "portable"})
    if (const ScanCore core = scan_core_named(name)) {
      EXPECT_EQ(chosen_scan_core(), core) << name;
      return;
    }
}

// Threads that ask at once, the first time, all get the same core.
// ThreadSanitizer checks this for races.
TEST(ScanCoreChoiceTest, ChoiceSeenWholeOnEveryThread) {
  // Sized before the threads start, so each writes its own element and the vector does not move
  // under them.
  std::vector<ScanCore> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (ScanCore &core : seen)
    threads.emplace_back([&core] { core = chosen_scan_core(); });
  for (std::thread &thread : threads)
    thread.join();
  // Asked after the joins, so that within this test the threads are the ones to ask first.
  const ScanCore default_core = chosen_scan_core();
  for (const ScanCore core : seen)
    EXPECT_EQ(core, default_core);
}

// The whole scan of a file, run with each core, writes what it writes with
// the plain one, also where bad bytes sit at the edges of its read buffer.
class ScanFileCoreTest : public testing::TestWithParam<const char *> {};

// Returns the path of a new file, which the caller has to remove. mkstemp writes the final name
// into the array, so it cannot be a string literal. The checks are EXPECT because an ASSERT cannot
// be used in a function that returns a value.
std::string write_temp_file(const Bytes &data) {
  char path[] = "/tmp/tidyscan_core_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data.data(), data.size()),
            static_cast<ssize_t>(data.size()));
  close(fd);
  return path;
}

struct FileMode {
  const char *name;
  RunSettings settings; // a max_junk of 0 stands for the file size
  std::vector<int64_t> accept;
};

// Runs the scan in a child process, so its output, error text and exit status can be compared as a
// user of the program would see them. The accept list lives until the scan has returned, as the
// scan is given its head.
RunResult scan_with_core(const char *core, const std::string &path,
                         const FileMode &mode, int64_t file_size) {
  return run_in_child([&] {
    const AcceptList list(mode.accept);
    RunSettings settings = mode.settings;
    settings.file_size = file_size;
    // A file cannot hold more bad bytes than bytes, so this limit does not cut a scan short.
    if (settings.max_junk == 0)
      settings.max_junk = file_size;
    return static_cast<int>(
        scan_file_with(&settings, path.c_str(), list.head(), {.core = core}));
  });
}

TEST_P(ScanFileCoreTest, SameOutputAsPlainCoreInEveryMode) {
  if (scan_core_named(GetParam()) == nullptr)
    GTEST_SKIP() << "the " << GetParam()
                 << " core is not available on this machine";
  Bytes data = text_of_length(3 * 131072 + 500);
  // Even offsets get 13 and odd ones 0xE9 (233). The size is 393716, so the last byte, at 393715,
  // is 0xE9 and the file has no final line feed.
  for (size_t at : {size_t{0}, size_t{131071}, size_t{131072}, size_t{131073},
                    size_t{262143}, size_t{262144}, data.size() - 1})
    data[at] = static_cast<unsigned char>(at % 2 == 0 ? 13 : 0xE9);
  // 1000 zeros, from 200000 to 202997, making 1007 bad bytes with the seven above. A limit of 5 is
  // met at offset 200000, accepting 13 leaves 1004, and accepting 0, 13 and 233 leaves none.
  for (size_t i = 200000; i < 200000 + 3000; i += 3)
    data[i] = 0;
  const std::string path = write_temp_file(data);
  const FileMode modes[] = {
      {"default", {1, false, false, 0}, {}},
      {"maxjunk 5", {5, false, false, 0}, {}},
      {"maxjunk 0", {0, false, false, 0}, {}},
      {"summary", {0, true, false, 0}, {}},
      {"quiet", {1, false, true, 0}, {}},
      {"accept 13, every byte", {0, false, false, 0}, {13}},
      {"accept 0,13,233 under summary", {0, true, false, 0}, {0, 13, 233}},
  };
  const auto size = static_cast<int64_t>(data.size());
  for (const FileMode &mode : modes) {
    SCOPED_TRACE(mode.name);
    const RunResult plain = scan_with_core("plain", path, mode, size);
    const RunResult fast = scan_with_core(GetParam(), path, mode, size);
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_EQ(fast.err, plain.err);
    // A plain comparison, as EXPECT_EQ would print both outputs on a mismatch, with report lines
    // for about a thousand bad bytes.
    EXPECT_TRUE(fast.out == plain.out);
  }
  std::remove(path.c_str());
}

// The report lines keep the text they had when printf wrote them.
TEST_P(ScanFileCoreTest, ReportLinesKeepTheirText) {
  if (scan_core_named(GetParam()) == nullptr)
    GTEST_SKIP() << "the " << GetParam()
                 << " core is not available on this machine";
  const Bytes data = {'a', 'b', '\n', 0xE9, 'c', 0x01};
  const std::string path = write_temp_file(data);
  const RunResult every =
      scan_with_core(GetParam(), path, {"every", {0, false, false, 0}, {}}, 6);
  EXPECT_EQ(every.out, "Bad ASCII (decimal 233) at offset 3\n"
                       "<Coordinates : line 2 ; column 1>\n"
                       "Bad ASCII (decimal 1) at offset 5\n"
                       "<Coordinates : line 2 ; column 3>\n"
                       "<file> is NOEOL\n");
  const RunResult summary =
      scan_with_core(GetParam(), path, {"summary", {0, true, false, 0}, {}}, 6);
  EXPECT_EQ(summary.out, "<file> is NOEOL\n"
                         "Bad ASCII chars/Total bytes = 2/6\n"
                         "First bad ASCII (decimal 233) at offset 3\n"
                         "Coordinates: line 2; column 1\n");
  std::remove(path.c_str());
}

// Report lines that cannot be written change neither the exit status nor
// standard error.
TEST(ReportWriteTest, FullOutputDeviceIsIgnored) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full on this machine";
  // 20000 bad bytes, so --maxjunk=0 has far more to write than the other two modes, and writing
  // fails during the scan as well as at its end.
  Bytes data = text_of_length(100000);
  for (size_t i = 0; i < data.size(); i += 5)
    data[i] = 0;
  const std::string path = write_temp_file(data);
  const std::string err_path = path + ".err";
  for (const char *mode : {"--maxjunk=0", "--summary", "--maxjunk=3"}) {
    SCOPED_TRACE(mode);
    // The same run with its output captured gives the exit status to expect.
    const RunResult piped = run_tidyscan({mode, path});
    // The shell opens the error file anew for each mode, so nothing from an earlier mode is left
    // in it.
    const std::string command = std::string(TIDYSCAN_BINARY) + " " + mode +
                                " " + path + " >/dev/full 2>" + err_path;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), piped.status);
    FILE *err = std::fopen(err_path.c_str(), "r");
    ASSERT_NE(err, nullptr);
    // End of file at the first read means that nothing was written to standard error.
    EXPECT_EQ(std::fgetc(err), EOF);
    std::fclose(err);
  }
  std::remove(err_path.c_str());
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cores, ScanFileCoreTest,
                         testing::Values("portable", "sse2", "avx2", "neon"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });

} // namespace
