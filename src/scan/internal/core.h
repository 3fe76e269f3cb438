// The kernel contract inside the scan library: the cursor a scan core carries
// from call to call, the batch of records it fills, the cores and the choice
// among them. Not for programs, which see only scan.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hidden_scan.h"
#include "layout.h"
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
  // Under rules that judge bytes by their neighbours, the bytes just before
  // `offset` that are read but not judged yet: the start of a UTF-8
  // character, or a carriage return. No line feed is among them.
  uint8_t open[3] = {};
  uint8_t open_count = 0;
  HiddenCursor hidden = {}; // under the hidden-character rule
  // Under layout rules, the line so far and the records held back.
  LayoutCursor layout = {};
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
// then a look through the accepted values; under rules by neighbours, a byte
// from 128 up or a carriage return waits in the cursor for the bytes that
// decide it. A bad byte whose verdict waited for a later call may reach the
// limit there; the cursor then goes back to just after it and the call
// returns 0.
size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        RecordBatch *found);

// Judges the bytes the cursor holds open, given the byte that follows them,
// which cannot continue a character they start (it is one that starts
// none, or the cursor holds none), or -1 at the end of the file, and the
// hidden characters waiting that an ASCII byte or the end decides. Needs
// room in `found` for three records and the characters waiting. At the limit
// the cursor stands just after the limiting byte, as the cores leave it;
// returns true then.
bool close_open_bytes(ScanCursor *cursor, int next, const ScanRules *rules,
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
