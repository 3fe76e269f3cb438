// What makes a finding the same finding from one run to the next, for the
// formats that give it a fingerprint (Code Climate's fingerprint, SARIF's
// partialFingerprints): the bytes of its line, read again, and its rank
// among the file's findings of the same rule on lines of the same bytes. A
// line inserted above leaves both as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "format.h"
#include "scan.h"

constexpr size_t LINE_WINDOW = 16 * 1024;

// The most kinds of line (by rule and bytes) a file's ranks are counted for,
// some 3 MiB of counts at most.
constexpr size_t MOST_RANKED_LINES = 64 * 1024;

// Where the hashing of one file stands; records come in file order.
struct LineFingerprints {
  int fd;
  int64_t line;       // the line hashed last; 0 before the first
  int64_t line_start; // its first byte
  uint64_t hash;      // its bytes' hash
  // How many findings so far by rule and line hash.
  std::unordered_map<uint64_t, int64_t> seen;
  // Bytes of the file read again: window[0..window_size) from window_start
  // on, so that the lines that follow one another are read once.
  int64_t window_start;
  size_t window_size;
  // The file could not be read again: a read failed with `error`. No hash
  // from then on is right.
  bool failed;
  int64_t failed_offset;
  int error;
  unsigned char window[LINE_WINDOW];
};

// For the file open on `fd`.
void start_line_fingerprints(LineFingerprints *prints, int fd);

// The hash of `record`'s line and the record's rank into `place`. Each
// line is read once however many findings it holds; `count_rank` false
// leaves the rank 0 and counts nothing (for the first finding of a rule,
// which none of its equals comes before).
void place_line_fingerprint(LineFingerprints *prints, const BadByte *record,
                            bool count_rank, FindingPlace *place);
