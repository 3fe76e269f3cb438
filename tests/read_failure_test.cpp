// Reads that come back short, empty or failed, staged by standing in for the
// system's read in this test program.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "expected_text.h"
#include "file_scan.h"
#include "run_binary.h"
#include "scan_report.h"
#include "scanner.h"
#include "test_files.h"

namespace {

struct ReadPlan {
  bool active;
  int64_t end_of_data;    // reads deliver nothing at or past this position
  int64_t failing_byte;   // a read that covers this byte fails with EIO
  bool transient;         // then only reads of more than one byte fail
  size_t most_per_read;   // 0 for no cap
  int64_t position;       // bytes delivered so far
  int64_t furthest_asked; // end of the furthest range ever asked for
};

ReadPlan plan;

} // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t size) {
  if (!plan.active)
    return syscall(SYS_read, fd, buffer, size);
  plan.furthest_asked =
      std::max(plan.furthest_asked, plan.position + static_cast<int64_t>(size));
  if (plan.failing_byte >= plan.position &&
      plan.failing_byte < plan.position + static_cast<int64_t>(size) &&
      !(plan.transient && size == 1)) {
    errno = EIO;
    return -1;
  }
  if (plan.most_per_read != 0 && size > plan.most_per_read)
    size = plan.most_per_read;
  if (plan.position + static_cast<int64_t>(size) > plan.end_of_data)
    size = static_cast<size_t>(
        std::max<int64_t>(0, plan.end_of_data - plan.position));
  const ssize_t got = syscall(SYS_read, fd, buffer, size);
  if (got > 0)
    plan.position += got;
  return got;
}

namespace {

class ReadFailureTest : public ScratchTest {
protected:
  // 300000 bytes without line feeds but the last; bad bytes at 5, 131073
  // and 200000, and the last byte is no line feed.
  void SetUp() override {
    ScratchTest::SetUp();
    std::string bytes(300000, 'a');
    bytes[5] = '\x01';
    bytes[131073] = '\x02';
    bytes[200000] = '\x03';
    path = file("data", bytes);
  }

  RunResult scan_with(ReadPlan staged, int64_t file_size = 300000) {
    RunSettings settings = {file_size, false, false, file_size};
    return run_in_child([&] {
      plan = staged;
      plan.active = true;
      const int status = scan_file(&settings, path.c_str(), nullptr);
      plan.active = false;
      // Report how far the scan asked to read, through the status.
      return plan.furthest_asked <= file_size ? status : 77;
    });
  }

  std::string path;
  const std::string all_three = pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074) +
                                pair(3, 200000, 1, 200001);
};

TEST_F(ReadFailureTest, ShortReadsChangeNothing) {
  const RunResult result = scan_with({false, INT64_MAX, -1, false, 1000, 0, 0});
  EXPECT_EQ(result.out, all_three + "<file> is NOEOL\n");
  EXPECT_EQ(result.status, 129);
}

TEST_F(ReadFailureTest, FileEndingBeforeItsSizeFailsAfterEarlierReports) {
  const RunResult result = scan_with({false, 250000, -1, false, 0, 0, 0});
  EXPECT_EQ(result.out, all_three);
  EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
  EXPECT_EQ(result.status, 255);
}

TEST_F(ReadFailureTest, FailedReadLandsOnItsByte) {
  // The block that holds byte 131073 fails at 140000: the bad byte before
  // the failure is still reported, the one after it is not.
  const RunResult result =
      scan_with({false, INT64_MAX, 140000, false, 0, 0, 0});
  EXPECT_EQ(result.out, pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074));
  EXPECT_EQ(result.err, "Aborting ! Runtime check failed");
  EXPECT_EQ(result.status, 255);
}

TEST_F(ReadFailureTest, BlockThatReadsByteByByteAfterAFailureGoesOn) {
  // The block read that covers byte 1000 fails once; its bytes then come
  // one at a time, and the blocks after it are read as before.
  const RunResult result = scan_with({false, INT64_MAX, 1000, true, 0, 0, 0});
  EXPECT_EQ(result.out, all_three + "<file> is NOEOL\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 129);
}

TEST_F(ReadFailureTest, FailureAfterTheLimitIsNeverReached) {
  RunSettings settings = {2, false, false, 300000};
  const RunResult result = run_in_child([&] {
    plan = {true, INT64_MAX, 140000, false, 0, 0, 0};
    return scan_file(&settings, path.c_str(), nullptr);
  });
  EXPECT_EQ(result.out, pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074) +
                            "<file> is NOEOL\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 129);
}

TEST_F(ReadFailureTest, NeverAsksPastTheSizeItWasGiven) {
  // The file holds 300000 bytes; a scan told it holds fewer reads no more.
  const RunResult result =
      scan_with({false, INT64_MAX, -1, false, 0, 0, 0}, 150000);
  EXPECT_EQ(result.out, pair(1, 5, 1, 6) + pair(2, 131073, 1, 131074) +
                            "<file> is NOEOL\n");
  EXPECT_EQ(result.status, 129);
}

// The library gives the failure back as a value, after the records before
// it, and leaves the process and its streams alone.
struct LibraryScan {
  FileScan outcome;
  std::vector<int64_t> reported_offsets;
};

void note_offsets(void *context, const BadByte *records, size_t count) {
  auto *offsets = static_cast<std::vector<int64_t> *>(context);
  for (size_t i = 0; i < count; ++i)
    offsets->push_back(records[i].offset);
}

LibraryScan scan_through_library(const std::string &path, ReadPlan staged,
                                 int64_t max_junk) {
  const RunSettings settings = {max_junk, false, false, 300000};
  ScanRules rules;
  build_rules(&rules, &settings, nullptr);
  auto buffers = std::make_unique<ScanBuffers>();
  LibraryScan scan = {};
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  plan = staged;
  plan.active = true;
  scan.outcome = scan_open_file(fd, 300000, &rules, buffers.get(),
                                {note_offsets, &scan.reported_offsets});
  plan.active = false;
  close(fd);
  return scan;
}

TEST_F(ReadFailureTest, LibraryReturnsTheFailedByteAndItsError) {
  const LibraryScan scan = scan_through_library(
      path, {false, INT64_MAX, 140000, false, 0, 0, 0}, 300000);
  EXPECT_EQ(scan.outcome.failure, ScanFailure::READ);
  EXPECT_EQ(scan.outcome.failed_offset, 140000);
  EXPECT_EQ(scan.outcome.error, EIO);
  EXPECT_EQ(scan.reported_offsets, (std::vector<int64_t>{5, 131073}));
  EXPECT_EQ(scan.outcome.junk_count, 2);
  EXPECT_EQ(scan.outcome.first.offset, 5);
}

TEST_F(ReadFailureTest, LibraryTellsAnEarlyEndFromAnError) {
  const LibraryScan scan =
      scan_through_library(path, {false, 250000, -1, false, 0, 0, 0}, 300000);
  EXPECT_EQ(scan.outcome.failure, ScanFailure::READ);
  EXPECT_EQ(scan.outcome.failed_offset, 250000);
  EXPECT_EQ(scan.outcome.error, 0);
  EXPECT_EQ(scan.reported_offsets, (std::vector<int64_t>{5, 131073, 200000}));
}

TEST_F(ReadFailureTest, LibraryStopsAtTheLimitBeforeAFailure) {
  const LibraryScan scan =
      scan_through_library(path, {false, INT64_MAX, 140000, false, 0, 0, 0}, 2);
  EXPECT_EQ(scan.outcome.failure, ScanFailure::NONE);
  EXPECT_EQ(scan.outcome.status, STATUS_JUNK | STATUS_NOEOL);
  EXPECT_EQ(scan.reported_offsets, (std::vector<int64_t>{5, 131073}));
}

} // namespace
