// Columns in Unicode code points, for formats whose readers count them
// (SARIF's "unicodeCodePoints"), worked out from tidyscan's byte columns.
#pragma once

#include <cstdint>

#include "scan.h"

// Where the counting of one file's line stands; records come in file order.
struct CodePointColumns {
  int fd;              // the file, read with pread where it must be
  bool gaps_are_ascii; // no byte from 128 up is accepted
  int64_t line;        // the line counted so far; 0 before the first
  int64_t position;    // the next byte of that line to decode
  int64_t units;       // code points decoded before the open sequence
  int pending;         // continuation bytes the open sequence still needs
  uint8_t next_low;    // the range of its next continuation byte
  uint8_t next_high;
};

// For the file open on `fd`. When no byte value from 128 up is accepted,
// every byte between two bad bytes on a line is ASCII and the file is not
// read at all.
CodePointColumns start_code_point_columns(int fd, const ScanRules *rules);

// The column of `record`'s byte in code points from 1: UTF-8 decoded as
// a reader decodes it, each maximal ill-formed part one U+FFFD, and a byte
// inside a character at that character's column. Falls back to the byte
// column when the line cannot be read again.
int64_t code_point_column(CodePointColumns *columns, const BadByte *record);
