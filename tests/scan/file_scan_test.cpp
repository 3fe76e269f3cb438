// The scan of one open file as a library: outcomes as values, and many
// scans at once on several threads, each with its own buffers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scan.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

using FileScanTest = ScratchTest;

TEST_F(FileScanTest, OutcomeOfTheWorkedExample) {
  // The ten bytes put "\a" at offset 4, "\r" at 6 and 0xE9 at 8, which are the three junk bytes;
  // the text ends in "z", not a line feed, hence STATUS_NOEOL.
  const std::string path = file("example", "ok\nx\ay\r\n\xe9z");
  const ScanRules rules = make_rules({}, NO_LIMIT, true);
  const ScanResult result = scan_path(path, 10, &rules);
  EXPECT_EQ(result.outcome.status, STATUS_JUNK | STATUS_NOEOL);
  EXPECT_EQ(result.outcome.junk_count, 3);
  EXPECT_EQ(result.outcome.failure, ScanFailure::NONE);
  ASSERT_EQ(result.records.size(), 3u);
  EXPECT_EQ(result.records[2].byte_value, 233);
  EXPECT_EQ(result.records[2].line, 3);
  EXPECT_EQ(result.records[2].column, 1);
  EXPECT_EQ(result.outcome.first.offset, 4);
}

TEST_F(FileScanTest, ProbeOfAFileShorterThanItsSizeFails) {
  const std::string path = file("short", "abc\n");
  const ScanRules rules = make_rules({}, 1, true);
  // The file holds 4 bytes but is given as 10, so the probe fails at offset 9, the last byte of
  // the claimed size; error stays 0 because the data ended without a system error.
  const ScanResult result = scan_path(path, 10, &rules);
  EXPECT_EQ(result.outcome.failure, ScanFailure::PROBE);
  EXPECT_EQ(result.outcome.failed_offset, 9);
  EXPECT_EQ(result.outcome.error, 0);
}

TEST_F(FileScanTest, ScansOnManyThreadsGiveTheOneThreadResults) {
  // The fixed seed makes the same files on every run.
  std::mt19937 random(20261218);
  std::vector<std::string> paths;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 24; ++i) {
    // The 1 added keeps the size above zero, as the modulo below needs.
    std::string bytes(1 + random() % 300000, 'a');
    for (int bad = 0; bad < 40; ++bad)
      bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    paths.push_back(file("f" + std::to_string(i), bytes));
    sizes.push_back(static_cast<int64_t>(bytes.size()));
  }
  const ScanRules rules = make_rules({}, NO_LIMIT, true);

  std::vector<ScanResult> expected;
  for (size_t i = 0; i < paths.size(); ++i)
    expected.push_back(scan_path(paths[i], sizes[i], &rules));

  // Each scan in its own buffers.
  std::vector<ScanResult> got(paths.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread 1 takes files 1, 5, 9 up to 21, so no two threads write the same element of `got`,
      // which already has its full size and needs no lock.
      for (size_t i = t; i < paths.size(); i += 4)
        got[i] = scan_path(paths[i], sizes[i], &rules);
    });
  for (std::thread &thread : threads)
    thread.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    expect_same(expected[i], got[i]);
  }
}

} // namespace
