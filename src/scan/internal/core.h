// The kernel contract inside the scan library: the cursor a scan core carries
// from call to call, the batch of records it fills, the cores and the choice
// among them. Not for programs, which see only scan.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

// The running position of a scan, carried from one block to the next.
// `line` counts the line feeds classified so far; `column` is the position of
// the last classified byte within its line (0 for a line feed).
struct ScanCursor {
  int64_t offset;
  int64_t line;
  int64_t column;
  int64_t junk_count;
  BadByte first;
};

// Bad bytes met by the calls of a scan core, in room for RECORDS_PER_BATCH
// of them (a ScanBuffers' records), until the caller hands them on.
struct RecordBatch {
  BadByte *records;
  size_t count;
};

// Scans data[0..size) from `cursor` on. Returns the number of bytes consumed,
// which is less than `size` only when the limit was reached (the limiting
// byte is consumed) or when `found` filled up.
using ScanCore = size_t (*)(const unsigned char *data, size_t size,
                            ScanCursor *cursor, const ScanRules *rules,
                            RecordBatch *found);

// The reference core, one byte at a time by the plain rule: 32..126, 9, 10,
// then a look through the accepted values.
size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        RecordBatch *found);

// The fast cores keep the reference core's contract and results; they
// classify whole blocks at once. A name is one of "plain", "portable",
// "sse2", "avx2", "neon"; the result is null for an unknown name or a core this
// build or processor lacks.
ScanCore scan_core_named(const char *name);

// The core that the file scan uses unless its options name one: the fastest
// this processor runs, worked out once per process, or the one the build
// names (TIDYSCAN_FORCED_CORE).
ScanCore chosen_scan_core();

// The core a scan's options name: scan_core_named's, or chosen_scan_core's
// for null or a name that has no core here.
ScanCore scan_core_or_chosen(const char *name);
