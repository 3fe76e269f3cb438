// The layout rules inside the reference core: what a scan carries from byte
// to byte about the line it is in, and the findings it makes of it. The
// fast cores hand every block that may hold a finding, or change what is
// carried beyond what they can work out themselves, to the reference core.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hidden_scan.h"
#include "scan.h"

struct ScanCursor;
struct RecordBatch;

// A record is held back while a finding before it may still come (see
// LayoutCursor::held), and counted once none can. Once a byte is judged,
// the records held stand in one stretch that is still open, made of spaces
// and tabs (a run that may be trailing white space, or an indentation by
// spaces), a carriage return, the bytes of one open character, the hidden
// characters that wait and the character after them, or the first two
// bytes of the file. A stretch of spaces and tabs holds at most one finding
// of each rule a line has once (a column too many, a tab in an indentation
// or a space before one, an indentation by spaces), a bad carriage return
// at its end, and the byte order mark's finding when it starts the file;
// the others hold fewer.
constexpr size_t LAYOUT_HELD_AFTER_BYTE = 5;

// The most records one byte makes: the hidden characters waiting and the
// three bytes of a character left open, which it ends, its own, and the
// layout rules' (a byte order mark, and at a line feed trailing white space,
// an indentation and the line end).
constexpr size_t LAYOUT_RECORDS_OF_BYTE = MOST_WAITING_HIDDEN + 3 + 1 + 4;

// So the store never fills: layout_keep has no way to count a record
// there, and one dropped would be a lost finding.
constexpr size_t LAYOUT_HELD = LAYOUT_HELD_AFTER_BYTE + LAYOUT_RECORDS_OF_BYTE;

// The room in a batch that the layout rules may fill on one byte.
constexpr size_t LAYOUT_ROOM = LAYOUT_HELD + 4;

// LayoutCursor::bom_seen once the start of the file has shown whether a
// mark stands there.
constexpr uint8_t BOM_DECIDED = 4;

// The kinds of line end that LineEndRule::SAME tells apart.
enum LineEndKind : uint8_t { LINE_END_LF = 1, LINE_END_CRLF = 2 };

// What the layout rules carry. All zero is the start of a file.
struct LayoutCursor {
  // Records, of any rule, made while a finding before them in the order
  // of records may still be decided by the bytes to come: a byte order
  // mark, the line end after a carriage return, trailing white space while
  // a run of spaces and tabs is open, an indentation by spaces while they
  // go on, or a character open or hidden characters waiting. They are
  // counted in that order as soon as no finding can come before them.
  BadByte held[LAYOUT_HELD];
  uint8_t held_count;
  int64_t counts[RULE_COUNT]; // the counted findings by rule

  uint8_t first_byte; // of the file
  uint8_t bom_seen;   // bytes of a UTF-8 byte order mark met at its start
  bool cr_before;     // the byte before is a carriage return
  uint8_t last_byte;
  uint8_t first_line_end; // 0: none yet, else a LineEndKind

  // The line the scan is in.
  int64_t line_start; // offset of its first byte
  uint8_t line_first; // that byte
  bool line_has_text; // a byte other than a space or tab (a carriage
                      // return only once the byte after it is not a LF)
  bool indent_over;   // a byte other than a space or tab was met
  bool tab_found;     // a tab in the leading white space, reported
  bool space_before_tab_found;
  // The spaces in a row in the leading white space since its last tab.
  int64_t indent_spaces;
  int64_t spaces_from;
  int64_t spaces_column;
  // The run of spaces and tabs the line ends in so far.
  int64_t white_run;
  int64_t white_from;
  int64_t white_column;
  uint8_t white_byte;
  // Under UTF-8, the bytes of the line that take no column (80..BF, and a
  // byte order mark's lead); the columns are the byte column less them.
  int64_t no_column_bytes;
  bool long_found;
  bool long_at_cr; // the first column too many is a carriage return
  BadByte long_record;
  int64_t last_lf_column; // of the last line feed, in its line

  // The run of blank lines after the last line with text in it.
  bool blank_run;
  int64_t blank_from;
  int64_t blank_line;
  uint8_t blank_byte;
};

inline bool layout_rules_on(const ScanRules *rules) {
  const LayoutRules &layout = rules->layout;
  return layout.trailing_whitespace || layout.blank_at_eof ||
         layout.line_ends != LineEndRule::ANY ||
         layout.final_line_feed == FinalLineFeed::FORBID ||
         layout.bom != ByteOrderMark::ANY || layout.max_line_length > 0 ||
         layout.indent != IndentRule::ANY;
}

// The reference core's steps for one byte at the cursor's offset, under
// layout rules: layout_take_byte before the byte counts in the cursor's line
// and column, layout_settle once it is judged. Every record of the byte,
// of any rule, goes through layout_keep. layout_settle counts what it may
// and is true when that reaches the limit.
void layout_take_byte(ScanCursor *cursor, unsigned char byte,
                      const ScanRules *rules);
void layout_keep(ScanCursor *cursor, const BadByte &record);
bool layout_settle(ScanCursor *cursor, const ScanRules *rules,
                   RecordBatch *found);

// The findings that only the end of the file decides, after the open bytes
// are judged there; the records held back are counted with them. Needs
// LAYOUT_ROOM records in `found`. True at the limit.
bool layout_finish(ScanCursor *cursor, const ScanRules *rules,
                   RecordBatch *found);

// The scan in parts counts a part from the start of a line, after its first
// line feed, with a cursor that starts there: its lines count from 0, and
// the file's first line end, which LineEndRule::SAME compares with, is the
// one the first part found.
void start_part_layout(ScanCursor *counts, int64_t line_start,
                       uint8_t first_line_end);

// Takes a part's layout state into the cursor that stands where the part's
// counts start, at the start of a line (before the part's lines and counts
// are added to it); with `add_counts`, its findings by rule too. The part's
// lines become the file's.
void take_part_layout(ScanCursor *cursor, const ScanCursor *counts,
                      bool add_counts);

// STATUS_NOEOL, or 0, for a non-empty file that ends in `last`.
uint8_t final_line_end_status(unsigned char last, const ScanRules *rules);
