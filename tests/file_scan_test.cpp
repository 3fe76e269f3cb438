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

#include "file_scan.h"
#include "test_files.h"

namespace {

// Runs the file scan directly, without the program around it, and checks what it returns. Each
// test writes scratch files, builds one set of rules, and has scan_path open, scan and close a
// file; the scan hands its records to keep_records, which gathers them next to the returned
// outcome. Rules must be built before a scan and may be shared, while a set of buffers serves one
// scan at a time.
struct Result {
  FileScan outcome;
  std::vector<BadByte> records;
};

// Appends rather than assigns, so records delivered over several calls are all kept in order. The
// context must point to a vector of BadByte.
void keep_records(void *context, const BadByte *records, size_t count) {
  auto *kept = static_cast<std::vector<BadByte> *>(context);
  kept->insert(kept->end(), records, records + count);
}

// The size comes from the caller and is not read from the file, which lets a test claim a wrong
// one.
Result scan_path(const std::string &path, int64_t size, const ScanRules *rules,
                 ScanBuffers *buffers) {
  Result result = {};
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  result.outcome =
      scan_open_file(fd, size, rules, buffers, {keep_records, &result.records});
  close(fd);
  return result;
}

bool same(const Result &a, const Result &b) {
  // The record counts must match before the loop, which indexes both vectors by the length of the
  // first.
  if (a.outcome.status != b.outcome.status ||
      a.outcome.junk_count != b.outcome.junk_count ||
      a.outcome.failure != b.outcome.failure ||
      a.records.size() != b.records.size())
    return false;
  for (size_t i = 0; i < a.records.size(); ++i)
    if (a.records[i].offset != b.records[i].offset ||
        a.records[i].line != b.records[i].line ||
        a.records[i].column != b.records[i].column)
      return false;
  return true;
}

using FileScanTest = ScratchTest;

TEST_F(FileScanTest, OutcomeOfTheWorkedExample) {
  const std::string path = file("example", "ok\nx\ay\r\n\xe9z");
  const RunSettings settings = {INT64_MAX, false, false, 10};
  ScanRules rules;
  build_rules(&rules, &settings, nullptr);
  auto buffers = std::make_unique<ScanBuffers>();
  const Result result = scan_path(path, 10, &rules, buffers.get());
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
  const RunSettings settings = {1, false, false, 10};
  ScanRules rules;
  build_rules(&rules, &settings, nullptr);
  auto buffers = std::make_unique<ScanBuffers>();
  const Result result = scan_path(path, 10, &rules, buffers.get());
  EXPECT_EQ(result.outcome.failure, ScanFailure::PROBE);
  // The file holds 4 bytes but is said to hold 10, so the failure is at offset 9, the last byte
  // claimed. No system error is involved, so the error stays 0.
  EXPECT_EQ(result.outcome.failed_offset, 9);
  EXPECT_EQ(result.outcome.error, 0);
}

TEST_F(FileScanTest, ScansOnManyThreadsGiveTheOneThreadResults) {
  // A fixed seed gives the same files on every run.
  std::mt19937 random(20261218);
  std::vector<std::string> paths;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 24; ++i) {
    std::string bytes(1 + random() % 300000, 'a');
    for (int bad = 0; bad < 40; ++bad)
      bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    paths.push_back(file("f" + std::to_string(i), bytes));
    sizes.push_back(static_cast<int64_t>(bytes.size()));
  }
  const RunSettings settings = {INT64_MAX, false, false, 0};
  ScanRules rules;
  build_rules(&rules, &settings, nullptr);

  std::vector<Result> expected;
  auto buffers = std::make_unique<ScanBuffers>();
  for (size_t i = 0; i < paths.size(); ++i)
    expected.push_back(scan_path(paths[i], sizes[i], &rules, buffers.get()));

  // Sized in advance, so the threads write to separate elements and the vector never reallocates
  // under them.
  std::vector<Result> got(paths.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      auto own = std::make_unique<ScanBuffers>();
      for (size_t i = t; i < paths.size(); i += 4)
        got[i] = scan_path(paths[i], sizes[i], &rules, own.get());
    });
  // All threads must finish before their results are read.
  for (std::thread &thread : threads)
    thread.join();
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_TRUE(same(got[i], expected[i])) << paths[i];
}

} // namespace
