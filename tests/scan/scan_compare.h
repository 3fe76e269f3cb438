// Scans of one file through the library, one-thread and in parts, and a
// field-by-field comparison of their outcomes and records.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "scan.h"

struct ScanResult {
  ScanOutcome outcome;
  std::vector<BadByte> records;
};

inline bool keep_records(void *context, const BadByte *records, size_t count) {
  auto *kept = static_cast<std::vector<BadByte> *>(context);
  kept->insert(kept->end(), records, records + count);
  return true;
}

// Rules from a list of values, which may be written in braces.
inline ScanRules make_rules(const std::vector<int64_t> &accept,
                            int64_t max_junk, bool keep_records) {
  return make_scan_rules(accept, max_junk, keep_records);
}

// threads 1 is the scan on the calling thread only; `core` null is the
// chosen one.
inline ScanResult scan_path(const std::string &path, int64_t size,
                            const ScanRules *rules, unsigned threads = 1,
                            const PartPlan *plan = nullptr,
                            bool skip_binary = false,
                            const char *core = nullptr) {
  ScanResult result = {};
  auto buffers = std::make_unique<ScanBuffers>();
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  const RecordSink sink = {keep_records, &result.records};
  result.outcome = scan_open_file(fd, size, rules, buffers.get(), sink,
                                  {.threads = threads,
                                   .plan = plan,
                                   .core = core,
                                   .skip_binary = skip_binary});
  close(fd);
  return result;
}

inline auto fields(const BadByte &bad) {
  return std::make_tuple(bad.byte_value, bad.offset, bad.line, bad.column);
}

// Every field that the outcome defines, and every record, in order.
inline void expect_same(const ScanResult &expected, const ScanResult &got) {
  const ScanOutcome &a = expected.outcome, &b = got.outcome;
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.binary, b.binary);
  EXPECT_EQ(a.junk_count, b.junk_count);
  if (a.junk_count != 0) {
    EXPECT_EQ(fields(a.first), fields(b.first)) << "first record";
  }
  EXPECT_EQ(a.failure, b.failure);
  EXPECT_EQ(a.failed_offset, b.failed_offset);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(expected.records.size(), got.records.size());
  const size_t common = std::min(expected.records.size(), got.records.size());
  for (size_t i = 0; i < common; ++i)
    if (fields(expected.records[i]) != fields(got.records[i])) {
      ADD_FAILURE() << "record " << i << " differs: offset "
                    << expected.records[i].offset << " against "
                    << got.records[i].offset;
      break;
    }
}
