// Reads that come back short, empty or failed, and files that change while
// they are scanned, staged by standing in for the system's read and pread in
// this test program, and how much a scan reads.
// The stand-ins below define read and pread themselves: the checked
// inline versions that <unistd.h> gives under _FORTIFY_SOURCE are left out,
// since clang refuses their definitions beside these.
#undef _FORTIFY_SOURCE
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "big_file.h"
#include "expected_text.h"
#include "report.h"
#include "run_binary.h"
#include "scan.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

// What the stand-ins for read and pread do while a plan is active. Offsets
// are file offsets: read's is the descriptor's position.
struct ReadPlan {
  int64_t end_of_data = INT64_MAX; // reads deliver nothing at or past this
  int64_t failing_byte = -1;       // a read that covers this byte fails (EIO)
  bool transient = false;          // then only reads of more than one byte fail
  bool once = false;               // or only the first read that covers it
  int64_t failing_from = -1;       // reads stop short of it, and fail there
  size_t most_per_read = 0;        // 0 for no cap
  int64_t probe = 299999;          // a one-byte pread here is left alone
  // Once the scan in parts has counted and reads again, before that read:
  // the byte at change_offset becomes change_byte, or the file is cut to
  // truncate_to bytes.
  const char *changed_path = nullptr;
  int64_t change_offset = -1;
  char change_byte = 0;
  int64_t truncate_to = -1;
  // The first read, or pread, that covers this byte (and asks for
  // interrupted_size bytes, unless that is 0) is interrupted by a signal
  // before it delivers anything: it fails with EINTR.
  int64_t interrupted_read = -1;
  int64_t interrupted_pread = -1;
  size_t interrupted_size = 0;
};

// Set before a scan starts its threads and left alone until they end; the
// counters are shared by the threads.
ReadPlan plan;
std::atomic<bool> plan_active{false};
std::atomic<bool> failed_once{false};
std::atomic<bool> interrupted{false};
std::atomic<bool> counting_seen{false}; // a pread other than the probe
std::atomic<bool> change_made{false};
std::atomic<int64_t> furthest_asked{0}; // end of the furthest range asked for
std::atomic<int64_t> bytes_delivered{0};

void start_plan(const ReadPlan &staged) {
  plan = staged;
  furthest_asked = 0;
  bytes_delivered = 0;
  failed_once = false;
  interrupted = false;
  counting_seen = false;
  change_made = false;
  plan_active = true;
}

// Changes the file as the plan says, through a descriptor of its own.
void change_file() {
  const int fd = open(plan.changed_path, O_WRONLY);
  if (fd < 0)
    std::abort();
  if (plan.truncate_to >= 0 && ftruncate(fd, plan.truncate_to) != 0)
    std::abort();
  if (plan.change_offset >= 0 &&
      pwrite(fd, &plan.change_byte, 1, plan.change_offset) != 1)
    std::abort();
  close(fd);
}

// The first read after the counting's reads is the scan in parts reading a
// part again.
void change_file_once_counted() {
  if (plan.changed_path != nullptr && counting_seen &&
      !change_made.exchange(true))
    change_file();
}

bool read_fails(int64_t offset, size_t size) {
  if (plan.failing_from >= 0 && offset >= plan.failing_from)
    return true;
  if (plan.failing_byte < offset ||
      plan.failing_byte >= offset + static_cast<int64_t>(size))
    return false;
  if (plan.transient && size == 1)
    return false;
  return !plan.once || !failed_once.exchange(true);
}

bool read_interrupted(int64_t byte, int64_t offset, size_t size) {
  if (byte < offset || byte >= offset + static_cast<int64_t>(size) ||
      (plan.interrupted_size != 0 && size != plan.interrupted_size))
    return false;
  return !interrupted.exchange(true);
}

void note_asked(int64_t end) {
  int64_t seen = furthest_asked.load();
  while (end > seen && !furthest_asked.compare_exchange_weak(seen, end)) {
  }
}

// How many of `size` bytes at `offset` the plan lets through; -1 for EIO.
ssize_t staged_size(int64_t offset, size_t size) {
  note_asked(offset + static_cast<int64_t>(size));
  if (read_fails(offset, size)) {
    errno = EIO;
    return -1;
  }
  if (plan.failing_from >= 0 &&
      offset + static_cast<int64_t>(size) > plan.failing_from)
    size = static_cast<size_t>(plan.failing_from - offset);
  if (plan.most_per_read != 0 && size > plan.most_per_read)
    size = plan.most_per_read;
  if (offset + static_cast<int64_t>(size) > plan.end_of_data)
    size = static_cast<size_t>(std::max<int64_t>(0, plan.end_of_data - offset));
  return static_cast<ssize_t>(size);
}

ssize_t delivered(ssize_t got) {
  if (got > 0)
    bytes_delivered += got;
  return got;
}

} // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t size) {
  if (!plan_active)
    return syscall(SYS_read, fd, buffer, size);
  change_file_once_counted();
  const int64_t position = lseek(fd, 0, SEEK_CUR);
  if (read_interrupted(plan.interrupted_read, position, size)) {
    errno = EINTR;
    return -1;
  }
  const ssize_t allowed = staged_size(position, size);
  if (allowed < 0)
    return -1;
  return delivered(syscall(SYS_read, fd, buffer, allowed));
}

extern "C" ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  if (!plan_active || (size == 1 && offset == plan.probe))
    return syscall(SYS_pread64, fd, buffer, size, offset);
  if (read_interrupted(plan.interrupted_pread, offset, size)) {
    errno = EINTR;
    return -1;
  }
  counting_seen = true;
  const ssize_t allowed = staged_size(offset, size);
  if (allowed < 0)
    return -1;
  return delivered(syscall(SYS_pread64, fd, buffer, allowed, offset));
}

namespace {

class ReadFailureTest : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    path = file("data", three_bad_bytes());
  }

  RunResult scan_with(ReadPlan staged, int64_t file_size = 300000) {
    RunSettings settings = {file_size, false, false, file_size};
    return run_in_child([&] {
      start_plan(staged);
      const int status = scan_file(&settings, path.c_str(), nullptr);
      plan_active = false;
      // Report how far the scan asked to read, through the status.
      return furthest_asked <= file_size ? status : 77;
    });
  }

  std::string path;
  const std::string all_three = pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074) +
                                pair(3, 200000, 1, 200001);
};

TEST_F(ReadFailureTest, ShortReadsChangeNothing) {
  const RunResult result = scan_with({.most_per_read = 1000});
  EXPECT_EQ(result.out, all_three + "<file> is NOEOL\n");
  EXPECT_EQ(result.status, 129);
}

TEST_F(ReadFailureTest, FileEndingBeforeItsSizeFailsAfterEarlierReports) {
  const RunResult result = scan_with({.end_of_data = 250000});
  EXPECT_EQ(result.out, all_three);
  EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
  EXPECT_EQ(result.status, 255);
}

// The read of the block from 131072, which holds byte 140000, fails: the
// bad byte before that read is reported, the ones in and after its block are
// not, and a read that would now succeed is never tried.
TEST_F(ReadFailureTest, FailedReadEndsTheScanWhereItBegan) {
  const struct {
    const char *name;
    ReadPlan staged;
  } failures[] = {
      {"every read of it fails", {.failing_byte = 140000}},
      {"only the first read of it fails",
       {.failing_byte = 140000, .once = true}},
      {"only a read of more than one byte fails",
       {.failing_byte = 140000, .transient = true}},
  };
  for (const auto &failure : failures) {
    SCOPED_TRACE(failure.name);
    const RunResult result = scan_with(failure.staged);
    EXPECT_EQ(result.out, pair(1, 5, 1, 6));
    EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
    EXPECT_EQ(result.status, 255);
  }
}

// A file that fits in the buffer is read in one go; that read failing once
// ends the scan too, before any report line.
TEST_F(ReadFailureTest, SmallFileWhoseOneReadFailsOnce) {
  const std::string small = file("small", std::string(999, 'a') + "\x01");
  RunSettings settings = {1000, false, false, 1000};
  const RunResult result = run_in_child([&] {
    start_plan({.failing_byte = 500, .once = true, .probe = 999});
    return scan_file(&settings, small.c_str(), nullptr);
  });
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
  EXPECT_EQ(result.status, 255);
}

TEST_F(ReadFailureTest, FailureAfterTheLimitIsNeverReached) {
  RunSettings settings = {2, false, false, 300000};
  const RunResult result = run_in_child([&] {
    start_plan({.failing_byte = 270000});
    return scan_file(&settings, path.c_str(), nullptr);
  });
  EXPECT_EQ(result.out, pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074) +
                            "<file> is NOEOL\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 129);
}

TEST_F(ReadFailureTest, NeverAsksPastTheSizeItWasGiven) {
  // The file holds 300000 bytes; a scan told it holds fewer reads no more.
  const RunResult result = scan_with({.probe = 149999}, 150000);
  EXPECT_EQ(result.out, pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074) +
                            "<file> is NOEOL\n");
  EXPECT_EQ(result.status, 129);
}

// The library gives the failure back as a value, after the records before
// it, and leaves the process and its streams alone; the scan in parts gives
// back the same.
constexpr PartPlan SMALL_PARTS = {0, 1, 8192, 4096};

struct LibraryPath {
  const char *name;
  unsigned threads; // 1 for the one-thread scan
};
const LibraryPath BOTH_PATHS[] = {{"one thread", 1}, {"in parts", 4}};

constexpr int64_t FIXTURE_SIZE = 300000;

ScanResult scan_through_library(const std::string &path, ReadPlan staged,
                                const ScanRules &rules, const LibraryPath &way,
                                const PartPlan *parts = &SMALL_PARTS,
                                int64_t file_size = FIXTURE_SIZE) {
  start_plan(staged);
  ScanResult scan = scan_path(path, file_size, &rules, way.threads, parts);
  plan_active = false;
  return scan;
}

std::vector<int64_t> offsets_of(const ScanResult &scan) {
  std::vector<int64_t> offsets;
  for (const BadByte &bad : scan.records)
    offsets.push_back(bad.offset);
  return offsets;
}

// A read fails where it begins: the one-thread scan's block from 131072;
// in parts of 8192 bytes from 4096, read 4096 at a time, the part's read
// from 139264 (a helper's pread), and every bad byte before it is reported.
TEST_F(ReadFailureTest, LibraryReturnsTheFailedReadAndItsError) {
  const struct {
    LibraryPath way;
    int64_t failed_offset;
    std::vector<int64_t> offsets;
  } cases[] = {
      {BOTH_PATHS[0], 131072, {5}},
      {BOTH_PATHS[1], 139264, {5, 131073}},
  };
  for (const auto &c : cases)
    for (const bool once : {false, true}) {
      SCOPED_TRACE(std::string(c.way.name) + (once ? ", fails once" : ""));
      const ScanResult scan =
          scan_through_library(path, {.failing_byte = 140000, .once = once},
                               make_rules({}, FIXTURE_SIZE, true), c.way);
      EXPECT_EQ(scan.outcome.failure, ScanFailure::READ);
      EXPECT_EQ(scan.outcome.failed_offset, c.failed_offset);
      EXPECT_EQ(scan.outcome.error, EIO);
      EXPECT_EQ(offsets_of(scan), c.offsets);
      EXPECT_EQ(scan.outcome.junk_count,
                static_cast<int64_t>(c.offsets.size()));
      EXPECT_EQ(scan.outcome.first.offset, 5);
    }
}

TEST_F(ReadFailureTest, LibraryTellsAnEarlyEndFromAnError) {
  for (const LibraryPath &way : BOTH_PATHS) {
    SCOPED_TRACE(way.name);
    const ScanResult scan = scan_through_library(
        path, {.end_of_data = 250000}, make_rules({}, FIXTURE_SIZE, true), way);
    EXPECT_EQ(scan.outcome.failure, ScanFailure::READ);
    EXPECT_EQ(scan.outcome.failed_offset, 250000);
    EXPECT_EQ(scan.outcome.error, 0);
    EXPECT_EQ(offsets_of(scan), (std::vector<int64_t>{5, 131073, 200000}));
  }
}

TEST_F(ReadFailureTest, LibraryStopsAtTheLimitBeforeAFailure) {
  for (const LibraryPath &way : BOTH_PATHS) {
    for (const bool summary : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (summary ? ", counts" : ""));
      const ScanResult scan = scan_through_library(
          path, {.failing_byte = 270000}, make_rules({}, 2, !summary), way);
      EXPECT_EQ(scan.outcome.failure, ScanFailure::NONE);
      EXPECT_EQ(scan.outcome.status, STATUS_JUNK | STATUS_NOEOL);
      EXPECT_EQ(scan.outcome.junk_count, 2);
      if (!summary) {
        EXPECT_EQ(offsets_of(scan), (std::vector<int64_t>{5, 131073}));
      }
    }
  }
}

// Reads staged to fail, end or come back short anywhere, under every
// limit: the scan in parts gives what the one-thread scan gives, on the
// fixture and on a file of short lines and many bad bytes. A read that
// fails ends either scan where that read began, which depends on how the
// scan cuts the file into reads: the scan in parts then gives what the
// one-thread scan gives when every read from that offset on fails.
TEST_F(ReadFailureTest, ScanInPartsFailsWhereTheOneThreadScanFails) {
  std::string lines(300000, 'b');
  for (size_t i = 60; i < lines.size(); i += 61)
    lines[i] = '\n';
  for (size_t i = 7; i < lines.size(); i += 9973)
    lines[i] = '\xf0';
  const std::string files[] = {path, file("lines", lines)};
  const struct {
    const char *name;
    ReadPlan staged;
  } stagings[] = {
      {"short reads", {.most_per_read = 1000}},
      {"reads of at most 61 bytes", {.most_per_read = 61}},
      {"a failed read at 140000", {.failing_byte = 140000}},
      {"a failed read in the first block", {.failing_byte = 100}},
      {"the last byte unreadable", {.failing_byte = 299999}},
      {"a failed read at a part's first byte", {.failing_byte = 135168}},
      {"an early end at 250000", {.end_of_data = 250000}},
      {"an early end at a part boundary", {.end_of_data = 135168}},
      {"a failure that goes away", {.failing_byte = 280000, .transient = true}},
      {"a read that fails once", {.failing_byte = 140000, .once = true}},
  };
  const PartPlan plans[] = {
      SMALL_PARTS, {0, 1, 7919, 1000}, {0, 1, 150000, READ_BUFFER_SIZE}};
  const int64_t limits[] = {FIXTURE_SIZE, 1, 30};
  for (const std::string &data : files)
    for (const auto &staging : stagings)
      for (const int64_t max_junk : limits)
        for (const bool summary : {false, true}) {
          const ScanRules rules = make_rules({}, max_junk, !summary);
          const ScanResult one_thread =
              scan_through_library(data, staging.staged, rules, BOTH_PATHS[0]);
          for (const PartPlan &parts : plans) {
            SCOPED_TRACE(data + ", " + staging.name + ", parts of " +
                         std::to_string(parts.part_size) + ", limit " +
                         std::to_string(max_junk) +
                         (summary ? ", counts" : ""));
            const ScanResult in_parts = scan_through_library(
                data, staging.staged, rules, BOTH_PATHS[1], &parts);
            if (staging.staged.failing_byte < 0) {
              expect_same(one_thread, in_parts);
              continue;
            }
            const int64_t failed = in_parts.outcome.failed_offset;
            if (in_parts.outcome.failure == ScanFailure::READ) {
              // A read that covered the failing byte.
              EXPECT_LE(failed, staging.staged.failing_byte);
              EXPECT_GT(failed + static_cast<int64_t>(parts.block_size),
                        staging.staged.failing_byte);
            }
            const ReadPlan failing_there = {
                .failing_from = in_parts.outcome.failure == ScanFailure::READ
                                    ? failed
                                    : -1};
            expect_same(
                scan_through_library(data, failing_there, rules, BOTH_PATHS[0]),
                in_parts);
          }
        }
}

// A read that a signal interrupts before it delivers anything, as one
// under a handler installed without SA_RESTART is, is no failure: it is
// made again, and the scan gives what an undisturbed scan gives, wherever
// that read stands. In parts of 8192 bytes from 4096, the part from 126976
// is read again for its records from its bad byte at 131073.
TEST_F(ReadFailureTest, InterruptedReadIsMadeAgain) {
  const std::string small = file("small", std::string(999, 'a') + "\x01");
  std::string binary_bytes(FIXTURE_SIZE, 'a');
  binary_bytes[5000] = '\0';
  const std::string binary = file("binary", binary_bytes);
  struct Case {
    const char *name;
    LibraryPath way;
    ReadPlan staged; // the same without its interruption is the undisturbed
    std::string path;
    int64_t file_size;
    TextRules text;
    bool skip_binary;
  };
  const Case cases[] = {
      {"a block's read",
       BOTH_PATHS[0],
       {.interrupted_read = 140000},
       path,
       FIXTURE_SIZE,
       {},
       false},
      {"a small file's one read",
       BOTH_PATHS[0],
       {.probe = 999, .interrupted_read = 500},
       small,
       1000,
       {},
       false},
      {"the probe of the last byte",
       BOTH_PATHS[0],
       {.probe = -1, .interrupted_pread = 299999, .interrupted_size = 1},
       path,
       FIXTURE_SIZE,
       {},
       false},
      {"a byte's read after the file ended early",
       BOTH_PATHS[0],
       {.end_of_data = 250000,
        .interrupted_read = 250000,
        .interrupted_size = 1},
       path,
       FIXTURE_SIZE,
       {},
       false},
      {"the rest of the first bytes, looked at for a zero",
       BOTH_PATHS[0],
       {.most_per_read = 1000, .interrupted_pread = 5000},
       binary,
       FIXTURE_SIZE,
       {},
       true},
      {"a part's count",
       BOTH_PATHS[1],
       {.interrupted_pread = 140000},
       path,
       FIXTURE_SIZE,
       {},
       false},
      {"a part's first bytes, under UTF-8",
       BOTH_PATHS[1],
       {.interrupted_pread = 135168, .interrupted_size = 4},
       path,
       FIXTURE_SIZE,
       {.utf8 = true, .crlf = false},
       false},
      {"a part read again for its records",
       BOTH_PATHS[1],
       {.interrupted_read = 131073},
       path,
       FIXTURE_SIZE,
       {},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.way.name) + ", " + c.name);
    const ScanRules rules = make_text_scan_rules({}, NO_LIMIT, true, c.text);
    ReadPlan undisturbed = c.staged;
    undisturbed.interrupted_read = undisturbed.interrupted_pread = -1;
    start_plan(undisturbed);
    const ScanResult expected =
        scan_path(c.path, c.file_size, &rules, c.way.threads, &SMALL_PARTS,
                  c.skip_binary);
    start_plan(c.staged);
    const ScanResult got = scan_path(c.path, c.file_size, &rules, c.way.threads,
                                     &SMALL_PARTS, c.skip_binary);
    plan_active = false;
    if (c.way.threads == 1 || usable_cpu_count() >= 2) {
      EXPECT_TRUE(interrupted) << "no read was interrupted";
    }
    expect_same(expected, got);
  }
}

// Every bad byte reported, a few in each part: the scan in parts reads a
// part a second time only from its first bad byte to its last, not to the
// part's end, and still gives the one-thread outcome.
TEST_F(ReadFailureTest, ScanInPartsReadsAPartsCleanRestOnce) {
  constexpr int64_t size = 4 * 1024 * 1024;
  constexpr int64_t part = 256 * 1024;
  constexpr int64_t block = 16 * 1024;
  std::string lines(size, 'c');
  for (int64_t i = 79; i < size; i += 80)
    lines[i] = '\n';
  for (int64_t start = block; start < size; start += part) {
    lines[start + 100] = '\x01';
    lines[start + 3000] = '\xfe';
  }
  const std::string data = file("lines", lines);
  const PartPlan parts = {0, 1, part, block};
  const ScanRules every_bad_byte = make_rules({}, NO_LIMIT, true);
  const ScanResult expected = scan_through_library(data, {}, every_bad_byte,
                                                   BOTH_PATHS[0], &parts, size);
  const ScanResult scanned = scan_through_library(data, {}, every_bad_byte,
                                                  BOTH_PATHS[1], &parts, size);
  expect_same(expected, scanned);
  EXPECT_EQ(scanned.records.size(), 32u);
  // The counting reads all of it once, the records one block per part.
  EXPECT_LE(bytes_delivered, size + 1 + (size / part + 1) * block);
}

// The part from 45056 holds the bad bytes 1 at 46000 and 3 at 52000; byte 2
// is written at 49000 once the scan in parts has counted the part and before
// it reads it again. Byte 3, bad from the start of the scan to its end, is
// reported, as any one-thread scan reports it whatever the moment of the
// write, with or without a limit.
TEST_F(ReadFailureTest, ByteBadAllAlongIsReportedWhenItsPartChanges) {
  if (usable_cpu_count() < 2)
    GTEST_SKIP() << "one CPU: no scan in parts";
  std::string bytes(FIXTURE_SIZE, 'a');
  bytes[46000] = '\x01';
  bytes[52000] = '\x03';
  for (const int64_t max_junk : {FIXTURE_SIZE, int64_t{3}, int64_t{5}}) {
    SCOPED_TRACE("limit " + std::to_string(max_junk));
    const std::string changing = file("changing", bytes);
    RunSettings settings = {max_junk, false, false, FIXTURE_SIZE};
    const RunResult result = run_in_child([&] {
      start_plan({.changed_path = changing.c_str(),
                  .change_offset = 49000,
                  .change_byte = '\x02'});
      return scan_file_with(&settings, changing.c_str(), nullptr,
                            {.threads = 4, .plan = &SMALL_PARTS});
    });
    EXPECT_EQ(result.out, pair(1, 46000, 1, 46001) + pair(2, 49000, 1, 49001) +
                              pair(3, 52000, 1, 52001) + "<file> is NOEOL\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 129);
  }
}

// The file is cut short once the scan in parts has counted its parts and
// before it reads the part of byte 131073 again, which comes up short. The
// scan ends where the file now ends, as a one-thread scan that met the cut
// there does, and not before the 4096 bytes it read first, whose bad byte it
// has reported.
TEST_F(ReadFailureTest, ScanInPartsEndsWhereAShrunkFileNowEnds) {
  if (usable_cpu_count() < 2)
    GTEST_SKIP() << "one CPU: no scan in parts";
  const struct {
    int64_t truncate_to;
    int64_t failed_offset;
  } cuts[] = {{100000, 100000}, {1000, 4096}};
  for (const auto &cut : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(cut.truncate_to));
    const std::string cut_file = file("cut", three_bad_bytes());
    const ScanResult scan = scan_through_library(
        cut_file,
        {.changed_path = cut_file.c_str(), .truncate_to = cut.truncate_to},
        make_rules({}, FIXTURE_SIZE, true), BOTH_PATHS[1]);
    EXPECT_EQ(scan.outcome.failure, ScanFailure::READ);
    EXPECT_EQ(scan.outcome.failed_offset, cut.failed_offset);
    EXPECT_EQ(scan.outcome.error, 0);
    EXPECT_EQ(offsets_of(scan), (std::vector<int64_t>{5}));
  }
}

// Sparse zeros: bad bytes unless accepted. Returns an empty path when the
// file system cannot hold such a file.
std::string sparse_file(const ScratchDir &dir, const std::vector<Poke> &pokes) {
  const std::string path = (dir.path / "sparse").string();
  return make_sparse_file(path, 8 * GIB, pokes).empty() ? path : "";
}

// The first byte is bad and the limit is 1: one block is read, as in a small
// file, and no thread is needed.
TEST_F(ReadFailureTest, FirstBadByteOfAHugeFileReadsOneBlock) {
  const std::string sparse = sparse_file(dir, {});
  if (sparse.empty())
    GTEST_SKIP() << "no sparse file of 8 GiB here";
  const ScanResult scan = scan_through_library(
      sparse, {.probe = 8 * GIB - 1}, make_rules({}, 1, true),
      {"all CPUs", usable_cpu_count()}, nullptr, 8 * GIB);
  EXPECT_EQ(fields(scan.outcome.first), std::make_tuple(0, 0, 1, 1));
  EXPECT_LE(bytes_delivered, static_cast<int64_t>(READ_BUFFER_SIZE));
}

// The threads give up the parts behind the one where the limit falls
// instead of reading the whole file: a bad byte 2 MiB in under a limit of
// 1, and a limit of 2 reached by a bad byte in the first block and one in
// the first part, which neither part reaches alone.
TEST_F(ReadFailureTest, PartsBehindTheLimitAreGivenUp) {
  if (usable_cpu_count() < 2)
    GTEST_SKIP() << "one CPU: no scan in parts";
  constexpr int64_t MIB2 = 2 * 1024 * 1024;
  const struct {
    const char *name;
    std::vector<Poke> pokes;
    int64_t max_junk;
    bool keep_records;
    int64_t junk_count;
    std::tuple<int64_t, int64_t, int64_t, int64_t> first;
  } cases[] = {
      {"default limit", {{MIB2, "\x01"}}, 1, true, 1, {1, MIB2, 1, MIB2 + 1}},
      {"--quiet", {{MIB2, "\x01"}}, 1, false, 1, {1, MIB2, 1, MIB2 + 1}},
      {"limit 2, records",
       {{0, "\x01"}, {MIB2, "\x01"}},
       2,
       true,
       2,
       {1, 0, 1, 1}},
      {"limit 2, counts",
       {{0, "\x01"}, {MIB2, "\x01"}},
       2,
       false,
       2,
       {1, 0, 1, 1}},
  };
  const std::vector<int64_t> accept_zero = {0};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sparse = sparse_file(dir, c.pokes);
    if (sparse.empty())
      GTEST_SKIP() << "no sparse file of 8 GiB here";
    const ScanRules rules = make_rules(accept_zero, c.max_junk, c.keep_records);
    start_plan({.probe = 8 * GIB - 1});
    const ScanResult scan =
        scan_path(sparse, 8 * GIB, &rules, usable_cpu_count());
    plan_active = false;
    EXPECT_EQ(scan.outcome.junk_count, c.junk_count);
    EXPECT_EQ(fields(scan.outcome.first), c.first);
    EXPECT_LT(bytes_delivered, GIB);
  }
}

} // namespace
