// tidyscan's settings, its accept list and its classification of a byte, and
// its scan of one file: the library's scan, with its findings turned into
// report lines and its failures into the bare check.
#pragma once

#include <cstdint>

#include "scan.h"

// Byte values outside 32..126 that are acceptable in every run.
constexpr int32_t BUILTIN_ACCEPTED[] = {9, 10};

// What the command line settles for the scan.
struct RunSettings {
  int64_t max_junk; // 0 until the command line replaces it by file_size
  bool summary;
  bool quiet;
  int64_t file_size;
};

// One byte value from --accept=, in command-line order.
struct AcceptNode {
  int64_t value;
  AcceptNode *next;
};

bool is_acceptable(int32_t value, int64_t *line, const AcceptNode *list);

uint8_t scan_file(const RunSettings *settings, const char *path,
                  const AcceptNode *list);

// scan_file with the options of the library's scan: its threads, its part
// plan, its core. scan_file scans on every CPU the process may use.
uint8_t scan_file_with(const RunSettings *settings, const char *path,
                       const AcceptNode *list, ScanOptions options);
