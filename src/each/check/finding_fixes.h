// The change --fix makes for each finding, for the formats that carry a fix
// with a finding (SARIF): the bytes it removes or adds there, by offset in
// the file as it was read. Each fix may be applied alone, and all of them
// together give the bytes --fix writes. A fix is worked out from the
// finding and a look at the file around it (the run of white space from
// the finding's byte, the byte after a carriage return, the file's end), so
// that the findings go out as the scan finds them.
//
// The blank lines at the end are removed by the fix of that one finding,
// from the first of them to the end of the file: the findings within them
// (white space, line ends) get no fix of their own, which would overlap it.
#pragma once

#include <cstdint>

#include "format.h"
#include "rewrite.h"
#include "scan.h"

// The bytes the file is read again in at a time.
constexpr size_t FINDING_FIXES_PIECE = 4096;

struct FindingFixes {
  bool on = false;
  unsigned char *piece = nullptr; // FINDING_FIXES_PIECE bytes
  FixRules rules;
  int fd = -1;
  int64_t size = 0;
  bool starts_with_mark = false; // a UTF-8 byte order mark
  // What the file's end holds, read once when first asked for: the offset
  // of the last byte the fix keeps as text (-1: none), and of the first
  // line feed after it (-1: none).
  bool end_read = false;
  int64_t last_text = -1;
  int64_t line_feed_after = -1;
  // The kind of the file's first line end, read once when first asked for:
  // 0 not yet, 1 LF (or none), 2 CR LF.
  uint8_t first_kind = 0;
};

// Fixes for the findings of the file open as `fd`, of `size` bytes, which
// --fix with `rules` would fix, read again through `piece`
// (FINDING_FIXES_PIECE bytes, kept while the fixes are). Off for a file that
// ends with a carriage return (the fix makes a line end of it, which no finding
// stands for) and for lone carriage return line ends.
void start_finding_fixes(FindingFixes *fixes, const FixRules &rules, int fd,
                         int64_t size, unsigned char *piece);

// The fix of `record`; none (offset -1) where the finding has none, or the
// file cannot be read again.
ByteReplacement finding_fix(FindingFixes *fixes, const BadByte &record);

// The line end --fix adds at the end of a file that lacks one; none where
// the fix leaves the file empty or ending in a line end.
ByteReplacement final_line_end_fix(FindingFixes *fixes);
