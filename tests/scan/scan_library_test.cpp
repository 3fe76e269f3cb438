// The scan library on its own: this program links tidyscan_scan and nothing
// of the programs, includes only its face (through the comparison helpers
// beside it, which include nothing else of the project), and scans a file
// through it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "scan.h"
#include "scan_compare.h"

namespace {

// A file under the temporary directory holding `bytes`, removed at the end.
struct TemporaryFile {
  explicit TemporaryFile(const std::string &bytes) {
    const char *directory = std::getenv("TMPDIR");
    path = std::string(directory != nullptr ? directory : "/tmp") +
           "/tidyscan-scan-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~TemporaryFile() { unlink(path.c_str()); }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  std::string path;
};

TEST(ScanLibraryTest, ScansASmallFileWithABadByte) {
  const std::string bytes = "one\r\ntw\x01o\n\xe9";
  const TemporaryFile file(bytes);
  const std::vector<int64_t> accept_cr = {13};
  const ScanRules rules = make_scan_rules(accept_cr, NO_LIMIT, true);
  const ScanResult scanned =
      scan_path(file.path, static_cast<int64_t>(bytes.size()), &rules);
  EXPECT_EQ(scanned.outcome.status, STATUS_JUNK | STATUS_NOEOL);
  EXPECT_EQ(scanned.outcome.failure, ScanFailure::NONE);
  EXPECT_EQ(scanned.outcome.junk_count, 2);
  EXPECT_EQ(fields(scanned.outcome.first), std::make_tuple(1, 7, 2, 3));
  ASSERT_EQ(scanned.records.size(), 2u);
  EXPECT_EQ(fields(scanned.records[0]), std::make_tuple(1, 7, 2, 3));
  EXPECT_EQ(fields(scanned.records[1]), std::make_tuple(233, 10, 3, 1));
}

// Cut into parts of 4 KiB on four threads, with the outcome and records of
// the one-thread scan.
TEST(ScanLibraryTest, ScanInPartsGivesTheOneThreadResult) {
  // Lines of 100 bytes, and a bad byte every 4567.
  std::string bytes;
  for (size_t i = 0; i < 40000; ++i)
    bytes.push_back(i % 4567 == 3 ? '\x7f' : i % 100 == 99 ? '\n' : 'x');
  const TemporaryFile file(bytes);
  const auto size = static_cast<int64_t>(bytes.size());
  const ScanRules rules = make_scan_rules({}, NO_LIMIT, true);
  const PartPlan small_parts = {0, 1, 4096, 1024};
  const ScanResult one = scan_path(file.path, size, &rules);
  EXPECT_EQ(one.outcome.junk_count, 9);
  expect_same(one, scan_path(file.path, size, &rules, 4, &small_parts));
}

} // namespace
