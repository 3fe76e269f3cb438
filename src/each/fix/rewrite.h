// The fixer's rewrite: a file's new bytes from its old ones, by the layout
// rules that have one right answer. Trailing white space, blank lines at
// the end, a missing final line feed, line ends and a byte order mark are
// mended; nothing else is touched (bad bytes, hidden characters, long lines
// and indents have no answer a machine can know).
//
// The rewrite is streamed: bytes go in as they are read and come out as
// soon as they are decided. What the end of a line or of the file may still
// remove (the run of spaces and tabs the current line ends in so far, and
// under blank_at_eof the blank lines after the last line with text) is held
// up to FIX_KEPT_SIZE bytes; past that it is kept as its place in the
// input, and read again from the input when it turns out to stay, so that
// the rewrite's memory is bounded however long such a run is, and the
// short runs of every line cost no read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan.h"

// The line ends a fix makes.
enum class LineEndFix : uint8_t {
  KEEP, // as they stand
  LF,   // a carriage return before a line feed is dropped
  CRLF, // a carriage return is put before a line feed that lacks one
  SAME, // the kind of the file's first line end
};

struct FixRules {
  bool trailing_whitespace = false;
  bool blank_at_eof = false;
  LineEndFix line_ends = LineEndFix::KEEP;
  bool final_line_feed = false; // a missing one is added
  bool cr_line_ends = false;    // the line end is a lone carriage return
  ByteOrderMark bom = ByteOrderMark::ANY;
};

// The fixes a check's rules ask for. `declared_lf`: the line ends are
// declared LF (--eol=lf, end_of_line = lf, eol=lf), which the scan judges by
// the byte rule alone; `report_missing_line_feed` as the check has it.
FixRules fix_rules_of(const ScanRules &rules, bool declared_lf,
                      bool report_missing_line_feed);

// Whether any fix is asked for at all.
bool fixes_anything(const FixRules &rules);

// What a rewrite changed.
struct FixCounts {
  int64_t trailing_whitespace; // lines whose trailing run was removed
  int64_t blank_lines;         // blank lines removed at the end
  int64_t line_ends;           // line ends changed to another kind
  int64_t final_line_feed;     // 1 when a missing one was added
  int64_t bom;                 // 1 when a mark was removed or added
};

inline bool changed_anything(const FixCounts &counts) {
  return counts.trailing_whitespace + counts.blank_lines + counts.line_ends +
             counts.final_line_feed + counts.bom !=
         0;
}

// The bytes of a held run kept in memory; a longer one is read again.
constexpr size_t FIX_KEPT_SIZE = 512;

// Where a rewrite reads again what it let pass without writing it: the
// `count` bytes at `offset` of its input into `buffer`, all of them; false
// with errno when they cannot be had (a file cut short reads as EIO).
// `flush`, when not null, takes what the rewrite has appended to `out` so
// far (and leaves it empty) while a long run read again goes out, so that
// `out` stays small; false with errno on a failure. Either failing ends the
// rewrite: FixStream::failed.
struct FixSource {
  bool (*read_at)(void *context, int64_t offset, unsigned char *buffer,
                  size_t count);
  bool (*flush)(void *context, std::string *out);
  void *context;
};

// The rewrite in progress. All of it is the rewrite's own; start it with
// start_fix.
struct FixStream {
  FixRules rules;
  FixCounts counts;
  int64_t taken;          // bytes taken in
  unsigned char start[3]; // the first bytes, while they may be a mark
  uint8_t start_count;
  bool start_decided;
  bool cr_pending;    // a carriage return that a line feed may follow
  bool line_has_text; // the line so far holds more than white space
  bool line_started;  // the line holds a byte at all
  uint8_t first_kind; // 0 none yet, 1 LF, 2 CR LF (of the input)
  int64_t line_start; // the input offset where the current line starts
  // The run of spaces and tabs the line ends in so far, in the input, and
  // its bytes while they fit.
  int64_t white_start;
  int64_t white_length;
  char white_kept[FIX_KEPT_SIZE];
  // The blank lines held back, in the input: from the start of the first
  // to the end of the last one's line end; and as they would go, while
  // they fit (blank_spilled once they do not).
  int64_t blank_start;
  int64_t blank_end;
  int64_t blank_lines;
  char blank_kept[FIX_KEPT_SIZE];
  size_t blank_kept_length;
  bool blank_spilled;
  int64_t written;        // bytes given out
  unsigned char last_out; // the last of them
  FixSource source;
  bool failed; // reading again or flushing failed: errno as it left it
  int error;
};

void start_fix(FixStream *stream, const FixRules &rules, FixSource source);

// Takes the next bytes of the file and appends what is decided to `out`.
void fix_take(FixStream *stream, const unsigned char *bytes, size_t count,
              std::string *out);

// The end of the file: appends the rest.
void fix_end(FixStream *stream, std::string *out);

// A source that reads again from `bytes`, the whole input in memory, and
// does not flush.
FixSource memory_source(const std::string_view *bytes);

// The whole rewrite of `bytes` in memory.
std::string fixed_bytes(std::string_view bytes, const FixRules &rules,
                        FixCounts *counts);
