// The scan in parts against the one-thread scan. Small parts and blocks cut
// small files into many parts on several threads, so that bad bytes, line
// feeds, long lines and the limit meet every kind of part boundary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

// What the command line can ask for, and one thing only a library caller
// can: counts without records up to a limit.
// A limit at the file's size is reached only when every byte is bad, on the
// last one.
constexpr int64_t AT_FILE_SIZE = -1;

struct OptionSet {
  const char *name;
  int64_t max_junk; // or AT_FILE_SIZE
  bool keep_records;
};

const OptionSet OPTION_SETS[] = {
    {"--maxjunk=0", NO_LIMIT, true},
    {"limit at the file size", AT_FILE_SIZE, true},
    {"default limit", 1, true},
    {"--maxjunk=3", 3, true},
    {"--maxjunk=40", 40, true},
    {"--summary", NO_LIMIT, false},
    {"--quiet", 1, false},
    {"counts up to 7", 7, false},
};

ScanRules rules_for(const OptionSet &options,
                    const std::vector<int64_t> &accept, int64_t size) {
  return make_rules(accept,
                    options.max_junk == AT_FILE_SIZE ? size : options.max_junk,
                    options.keep_records);
}

// Lead-in of 16 bytes, then parts of 64 read in blocks of 16: part k holds
// the bytes from 16 + 64k.
constexpr PartPlan SMALL_PARTS = {0, 1, 64, 16};
constexpr int64_t LEAD = 16;
constexpr int64_t PART = 64;

class ParallelScanTest : public ScratchTest {
protected:
  // Scans `bytes` both ways under every option set.
  void expect_parts_match(const std::string &bytes,
                          const std::vector<int64_t> &accept = {},
                          const PartPlan &plan = SMALL_PARTS,
                          unsigned threads = 4) {
    const std::string path = file("data", bytes);
    const auto size = static_cast<int64_t>(bytes.size());
    for (const OptionSet &options : OPTION_SETS) {
      SCOPED_TRACE(options.name);
      const ScanRules rules = rules_for(options, accept, size);
      expect_same(scan_path(path, size, &rules),
                  scan_path(path, size, &rules, threads, &plan));
    }
  }

  // The records of the scan in parts, every bad byte reported.
  std::vector<BadByte> records_in_parts(const std::string &bytes) {
    const std::string path = file("data", bytes);
    const auto size = static_cast<int64_t>(bytes.size());
    const ScanRules rules = make_rules({}, NO_LIMIT, true);
    return scan_path(path, size, &rules, 4, &SMALL_PARTS).records;
  }
};

std::string text(int64_t size, int64_t line_length) {
  std::string bytes(static_cast<size_t>(size), 'a');
  if (line_length > 0)
    for (int64_t i = line_length - 1; i < size; i += line_length)
      bytes[static_cast<size_t>(i)] = '\n';
  return bytes;
}

int64_t part_start(int64_t k) { return LEAD + k * PART; }

struct BoundaryCase {
  const char *name;
  std::string bytes;
};

std::vector<BoundaryCase> boundary_cases() {
  const int64_t size = part_start(12);
  std::vector<BoundaryCase> cases;
  std::string both = text(size, 0);
  for (int64_t k = 0; k < 12; ++k) {
    both[part_start(k) - 1] = '\x02';
    both[part_start(k)] = '\x01';
  }
  cases.push_back({"bad bytes on both sides of every boundary", both});
  std::string feeds = text(size, 0);
  for (int64_t k = 0; k < 12; ++k) {
    feeds[part_start(k) - 1] = '\n';
    feeds[part_start(k)] = '\n';
    feeds[part_start(k) + 1] = '\xe9';
  }
  cases.push_back({"line feeds on both sides of every boundary", feeds});
  std::string last_of_part = text(size, PART);
  for (int64_t k = 1; k < 12; k += 2)
    last_of_part[part_start(k) - 2] = '\x7f';
  cases.push_back(
      {"a bad byte before each part's last line feed", last_of_part});
  std::string long_line = text(size, 0);
  long_line[5] = '\x01';
  long_line[part_start(3) + 7] = '\x80';
  long_line[part_start(9) + 63] = '\x0d';
  cases.push_back({"one line across every part", long_line});
  std::string last_bad = text(size, 10);
  last_bad[size - 1] = '\xff';
  cases.push_back({"the last byte bad", last_bad});
  std::string all_bad(static_cast<size_t>(size), '\0');
  cases.push_back({"nothing but bad bytes", all_bad});
  std::string one_bad_part = text(size, 30);
  for (int64_t i = part_start(4); i < part_start(5); ++i)
    one_bad_part[i] = static_cast<char>(128 + i % 100);
  cases.push_back({"one part of bad bytes", one_bad_part});
  cases.push_back({"clean, ending in a line feed", text(size, 7)});
  cases.push_back({"inside the lead-in only", text(LEAD - 3, 0) + "\x03\n"});
  return cases;
}

TEST_F(ParallelScanTest, BadBytesAndLineFeedsAtPartBoundaries) {
  for (const BoundaryCase &c : boundary_cases()) {
    SCOPED_TRACE(c.name);
    expect_parts_match(c.bytes);
    expect_parts_match(c.bytes, {0, 13, 233});
  }
}

TEST_F(ParallelScanTest, ColumnCarriesAcrossPartsWithoutLineFeeds) {
  // A line feed in the lead-in, then none for eight parts.
  std::string bytes = text(part_start(8), 0);
  bytes[3] = '\n';
  bytes[part_start(2)] = '\x01';
  bytes[part_start(7) + 30] = '\x02';
  const std::vector<BadByte> records = records_in_parts(bytes);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(fields(records[0]),
            std::make_tuple(1, part_start(2), 2, part_start(2) - 3));
  EXPECT_EQ(fields(records[1]),
            std::make_tuple(2, part_start(7) + 30, 2, part_start(7) + 27));
}

// The limit falls inside the first, a middle and the last part: the same
// records up to it, the same count and the same first record, however
// many bad bytes the parts after it hold.
TEST_F(ParallelScanTest, LimitReachedInsideTheFirstAMiddleAndTheLastPart) {
  std::string bytes = text(part_start(20), 37);
  for (size_t i = 0; i < bytes.size(); i += 10)
    bytes[i] = '\x01';
  const auto size = static_cast<int64_t>(bytes.size());
  const std::string path = file("data", bytes);
  const struct {
    const char *name;
    int64_t part;
  } cases[] = {{"first part", 0}, {"middle part", 10}, {"last part", 19}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The last bad byte within 20 bytes of the part's start is the
    // limiting one.
    const int64_t max_junk = (part_start(c.part) + 20) / 10 + 1;
    for (const bool summary : {false, true}) {
      const ScanRules rules = make_rules({}, max_junk, !summary);
      const ScanResult expected = scan_path(path, size, &rules);
      expect_same(expected, scan_path(path, size, &rules, 4, &SMALL_PARTS));
      EXPECT_EQ(expected.outcome.junk_count, max_junk);
      if (!summary) {
        EXPECT_GE(expected.records.back().offset, part_start(c.part));
        EXPECT_LT(expected.records.back().offset, part_start(c.part + 1));
      }
    }
  }
}

// Random files, accept lists, limits, part and block sizes and thread
// counts; the seed is fixed so that a failure can be replayed.
TEST_F(ParallelScanTest, RandomFilesGiveTheOneThreadOutcome) {
  std::mt19937_64 random(20261218);
  auto below = [&](uint64_t n) { return static_cast<int64_t>(random() % n); };
  for (int round = 0; round < 150; ++round) {
    const int64_t sizes[] = {below(4), 1 + below(300), 1 + below(20000)};
    const int64_t size = sizes[below(3)];
    const int64_t line_every[] = {0, 2, 3, 80, 5000};
    const int64_t lf_gap = line_every[below(5)];
    const int64_t bad_every[] = {0, 2, 50, 3000, 1};
    const int64_t bad_gap = bad_every[below(5)];
    std::string bytes = text(size, 0);
    for (int64_t i = 0; i < size; ++i) {
      if (lf_gap != 0 && below(lf_gap) == 0)
        bytes[i] = '\n';
      else if (bad_gap != 0 && below(bad_gap) == 0)
        bytes[i] = static_cast<char>(below(256));
    }
    std::vector<int64_t> accept;
    for (int64_t n = below(4); n > 0; --n) {
      const int64_t values[] = {0, 13, 233, 127, 200 + below(56), below(300)};
      accept.push_back(values[below(6)]);
    }
    const int64_t part_sizes[] = {1 + below(4), 1 + below(100),
                                  1 + below(3000)};
    const int64_t block_sizes[] = {1 + below(8), 1 + below(500), 128 * 1024};
    const PartPlan plan = {below(2) == 0 ? 0 : below(size + 1), 1,
                           part_sizes[below(3)],
                           static_cast<size_t>(block_sizes[below(3)])};
    const auto threads = static_cast<unsigned>(2 + below(7));
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 std::to_string(size) + " bytes, parts of " +
                 std::to_string(plan.part_size) + ", blocks of " +
                 std::to_string(plan.block_size) + ", threshold " +
                 std::to_string(plan.threshold) + ", " +
                 std::to_string(threads) + " threads");
    expect_parts_match(bytes, accept, plan, threads);
    if (HasFailure())
      break;
  }
}

// The plan the binary uses, on a file past its threshold: parts of whole
// blocks, as many threads as the CPUs.
TEST_F(ParallelScanTest, DefaultPlanOnAFilePastTheThreshold) {
  std::string bytes = text(DEFAULT_PART_PLAN.threshold + 12345, 71);
  std::mt19937_64 random(7);
  for (int i = 0; i < 300; ++i)
    bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
  const std::string path = file("data", bytes);
  const auto size = static_cast<int64_t>(bytes.size());
  for (const OptionSet &options : OPTION_SETS) {
    SCOPED_TRACE(options.name);
    const ScanRules rules = rules_for(options, {}, size);
    expect_same(scan_path(path, size, &rules),
                scan_path(path, size, &rules, usable_cpu_count()));
  }
}

// Keeps the records and sets the caller's stop at the first batch.
struct StoppingSink {
  std::vector<BadByte> records;
  std::atomic<bool> stop{false};
};

bool keep_and_stop(void *context, const BadByte *records, size_t count) {
  auto *sink = static_cast<StoppingSink *>(context);
  sink->records.insert(sink->records.end(), records, records + count);
  sink->stop.store(true);
  return true;
}

struct StopCase {
  const char *name;
  int64_t size;
  std::vector<int64_t> bad_offsets;
  unsigned threads;
  bool keep_records; // the first records set the stop; else it is set before
  int64_t stopped_at;
  std::vector<int64_t> kept;
};

// The caller's stop ends the scan before its next block, on one thread and
// in parts, and the outcome covers only the bytes before: a stop set by the
// first records in the lead block leaves the parts unread, one set while
// the parts are settled ends the settling after that part, and one set
// before the scan reads nothing.
TEST_F(ParallelScanTest, CallersStopEndsTheScanBeforeItsNextBlock) {
  const int64_t big = 300000; // past the size read in one go
  const StopCase cases[] = {
      {"one thread, stopped by its first records",
       big,
       {3, 200000},
       1,
       true,
       static_cast<int64_t>(READ_BUFFER_SIZE),
       {3}},
      {"in parts, stopped in the lead block",
       1000,
       {3, 900},
       4,
       true,
       LEAD,
       {3}},
      {"in parts, stopped in the third part",
       1000,
       {LEAD + 2 * PART + 5, 900},
       4,
       true,
       LEAD + 3 * PART,
       {LEAD + 2 * PART + 5}},
      {"one thread, counts only, stopped before", big, {3}, 1, false, 0, {}},
      {"in parts, counts only, stopped before", 1000, {3}, 4, false, 0, {}},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(static_cast<size_t>(c.size), 'a');
    for (const int64_t offset : c.bad_offsets)
      bytes[static_cast<size_t>(offset)] = '\x01';
    const std::string path = file("data", bytes);
    const ScanRules rules = make_rules({}, NO_LIMIT, c.keep_records);
    StoppingSink sink;
    sink.stop.store(!c.keep_records);
    auto buffers = std::make_unique<ScanBuffers>();
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const ScanOutcome outcome = scan_open_file(
        fd, c.size, &rules, buffers.get(), {keep_and_stop, &sink},
        {.threads = c.threads, .plan = &SMALL_PARTS, .stop = &sink.stop});
    close(fd);
    EXPECT_EQ(outcome.scanned_end, c.stopped_at);
    std::vector<int64_t> kept;
    for (const BadByte &record : sink.records)
      kept.push_back(record.offset);
    EXPECT_EQ(kept, c.kept);
  }
}

bool keep_all(void *context, const BadByte *records, size_t count) {
  auto *kept = static_cast<std::vector<BadByte> *>(context);
  kept->insert(kept->end(), records, records + count);
  return true;
}

// A zero byte in the first BINARY_WINDOW bytes makes the file binary before
// any record is delivered, in one read, in blocks and in parts; one just
// past the window is a bad byte as any other.
TEST_F(ParallelScanTest, SkipBinaryDecidesOnTheFirstWindowOnly) {
  struct BinaryCase {
    const char *name;
    int64_t size;
    int64_t zero_at; // -1: none
    unsigned threads;
    bool binary;
  };
  const int64_t big = static_cast<int64_t>(READ_BUFFER_SIZE) + 1000;
  const BinaryCase cases[] = {
      {"one read, zero first", 100, 0, 1, true},
      {"one read, zero last", 5, 4, 1, true},
      {"one read, zero at the window's last byte", 9000, 7999, 1, true},
      {"one read, zero just past the window", 9000, 8000, 1, false},
      {"one read, no zero", 9000, -1, 1, false},
      {"blocks, zero at the window's last byte", big, 7999, 1, true},
      {"blocks, zero just past the window", big, 8000, 1, false},
      {"parts, zero at the window's last byte", 9000, 7999, 4, true},
      {"parts, zero just past the window", 9000, 8000, 4, false},
  };
  for (const BinaryCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(static_cast<size_t>(c.size), 'a');
    bytes.back() = '\n';
    bytes[1] = '\001'; // a record the binary file must not deliver
    if (c.zero_at >= 0)
      bytes[static_cast<size_t>(c.zero_at)] = '\0';
    const std::string path = file("data", bytes);
    const ScanRules rules = make_rules({}, NO_LIMIT, true);
    std::vector<BadByte> kept;
    auto buffers = std::make_unique<ScanBuffers>();
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const ScanOutcome outcome = scan_open_file(
        fd, c.size, &rules, buffers.get(), {keep_all, &kept},
        {.threads = c.threads, .plan = &SMALL_PARTS, .skip_binary = true});
    close(fd);
    EXPECT_EQ(outcome.binary, c.binary);
    std::vector<int64_t> offsets;
    for (const BadByte &record : kept)
      offsets.push_back(record.offset);
    std::vector<int64_t> expected;
    if (!c.binary) {
      expected.push_back(1);
      if (c.zero_at == 8000)
        expected.push_back(8000);
    }
    EXPECT_EQ(offsets, expected);
    EXPECT_EQ(outcome.status, c.binary ? 0 : STATUS_JUNK);
  }
}

} // namespace
