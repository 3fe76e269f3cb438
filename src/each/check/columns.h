// Columns in Unicode code points, for formats whose readers count them
// (SARIF's "unicodeCodePoints"), worked out from tidyscan's byte columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format.h"
#include "scan.h"

constexpr size_t COLUMN_WINDOW = 16 * 1024;

// Where the counting of one file's line stands; records come in file order.
struct CodePointColumns {
  int fd;              // the file, read with pread where it must be
  bool gaps_are_ascii; // no byte from 128 up is accepted
  int64_t line;        // the line counted so far; 0 before the first
  int64_t position;    // where the next character of that line starts
  int64_t units;       // columns before it
  CharacterSpan last;  // the character that ends at `position`
  // Bytes of the file read again: window[0..window_size) from window_start
  // on, up to the file's end when window_at_end.
  int64_t window_start;
  size_t window_size;
  bool window_at_end;
  // The file could not be read again up to a bad byte: a read failed with
  // `error`, or (error 0) the file ended at `failed_offset`, having shrunk
  // since the scan. No column from then on is right.
  bool failed;
  int64_t failed_offset;
  int error;
  unsigned char window[COLUMN_WINDOW];
};

// For the file open on `fd`. When no byte value from 128 up is accepted,
// every byte between two bad bytes on a line is ASCII, and the file is read
// only to see how far the character at a bad byte from 128 up goes.
void start_code_point_columns(CodePointColumns *columns, int fd,
                              const ScanRules *rules);

// The character that holds `record`'s byte, its column counted in code
// points from 1: UTF-8 decoded as a reader decodes it, each maximal
// ill-formed part one U+FFFD, and a byte order mark at the start of the
// file no column at all. When the file cannot be read again, sets `failed`
// and gives the byte alone at its byte column, which the caller must not
// pass for a code-point column.
CharacterSpan character_at(CodePointColumns *columns, const BadByte *record);
