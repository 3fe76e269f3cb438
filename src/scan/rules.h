// Byte classification and the single pass over the scanned file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr uint8_t STATUS_JUNK = 0x01; // at least one bad byte was met
constexpr uint8_t STATUS_NOEOL =
    0x80; // non-empty file without a final line feed

// A limit of bad bytes that no scan reaches.
constexpr int64_t NO_LIMIT = INT64_MAX;

// Where a bad byte stands: line and column count from 1, offset from 0.
struct BadByte {
  int64_t byte_value;
  int64_t offset;
  int64_t line;
  int64_t column;
};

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

// What does not change during a scan.
struct ScanRules {
  // Every byte value: 9, 10, 32..126 and the accepted values.
  bool acceptable[256];
  int64_t max_junk;
  bool collect; // keep every bad byte for its report lines
  // True when `acceptable` holds exactly 9, 10 and 32..126, so that a range
  // test can stand in for the table.
  bool builtin_only;
  // `acceptable` by low nibble: bit h of rows[0][l] stands for the byte
  // h * 16 + l, bit h of rows[1][l] for the byte (h + 8) * 16 + l.
  uint8_t nibble_rows[2][16];
  // The accepted values from 0 to 255, each once, in the order given: what
  // the reference core looks through, byte by byte.
  uint8_t accepted[256];
  size_t accepted_count;
};

// Rules that accept 9, 10, 32..126 and the `accepted` values (those outside
// 0..255 accept nothing), stop a scan once `max_junk` bad bytes are met
// (NO_LIMIT for never) and, with `keep_records`, hand every bad byte's record
// to the caller; without, only the first one is kept, and the count.
ScanRules make_scan_rules(std::span<const int64_t> accepted, int64_t max_junk,
                          bool keep_records);

constexpr size_t FOUND_CAPACITY = 512;

// Bad bytes met by one call of a scan core, for the caller to report.
struct Findings {
  BadByte bytes[FOUND_CAPACITY];
  size_t count;
};

// Scans data[0..size) from `cursor` on. Returns the number of bytes consumed,
// which is less than `size` only when the limit was reached (the limiting
// byte is consumed) or when `found` filled up.
using ScanCore = size_t (*)(const unsigned char *data, size_t size,
                            ScanCursor *cursor, const ScanRules *rules,
                            Findings *found);

// The reference core, one byte at a time by the plain rule: 32..126, 9, 10,
// then a look through the accepted values.
size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        Findings *found);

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
