// The layout rules, byte by byte: the reference definition the fast cores
// keep to.
#include "layout.h"

#include "core.h"

#include <algorithm>

namespace {

constexpr unsigned char LF = '\n';
constexpr unsigned char CR = 13;
constexpr unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};

bool is_white(unsigned char byte) { return byte == ' ' || byte == '\t'; }

// Where the byte at the cursor's offset stands, before it counts in the line.
BadByte here(const ScanCursor *cursor, unsigned char byte, Rule rule) {
  return {byte, cursor->offset, cursor->line + 1, cursor->column + 1, rule};
}

// At equal offsets the layout findings come in the order of Rule, and a bad
// byte after them.
int rank(Rule rule) {
  return rule == Rule::BAD_BYTE ? static_cast<int>(RULE_COUNT)
                                : static_cast<int>(rule);
}

// A place in the order records are counted in.
struct Place {
  int64_t offset;
  int rank;
};

constexpr Place NOWHERE = {INT64_MAX, 0};

bool before(const BadByte &a, const Place &b) {
  return a.offset < b.offset || (a.offset == b.offset && rank(a.rule) < b.rank);
}

bool before(const BadByte &a, const BadByte &b) {
  return before(a, Place{b.offset, rank(b.rule)});
}

Place earlier(Place a, Place b) {
  return a.offset < b.offset || (a.offset == b.offset && a.rank < b.rank) ? a
                                                                          : b;
}

// The earliest place a finding still to come may take, once the byte at the
// cursor's offset is judged: at the start of the file while a byte order
// mark may stand there, at a carriage return before the byte after it, at
// a run of spaces and tabs that may be trailing white space, at an
// indentation by spaces while they go on, and for the open character and
// hidden characters waiting, only as hidden characters or bad bytes where
// they stand. NOWHERE when nothing is open.
Place earliest_to_come(const ScanCursor *cursor, const LayoutRules &rules) {
  const LayoutCursor *layout = &cursor->layout;
  Place earliest = NOWHERE;
  if (rules.bom != ByteOrderMark::ANY && layout->bom_seen < BOM_DECIDED)
    earliest = earlier(earliest, {0, 0});
  if (layout->cr_before)
    earliest = earlier(earliest, {cursor->offset, 0});
  if (rules.trailing_whitespace && layout->white_run > 0)
    earliest = earlier(earliest, {layout->white_from, 0});
  if (rules.indent == IndentRule::TABS && !layout->indent_over &&
      layout->indent_spaces > 0)
    earliest = earlier(earliest, {layout->spaces_from, 0});
  const int hidden_rank = rank(Rule::HIDDEN_UNICODE);
  if (cursor->hidden.waiting_count > 0)
    earliest =
        earlier(earliest, {cursor->hidden.first_waiting.offset, hidden_rank});
  if (cursor->open_count > 0)
    earliest = earlier(earliest,
                       {cursor->offset + 1 - cursor->open_count, hidden_rank});
  return earliest;
}

void sort_held(LayoutCursor *layout) {
  for (size_t i = 1; i < layout->held_count; ++i) {
    const BadByte record = layout->held[i];
    size_t j = i;
    for (; j > 0 && before(record, layout->held[j - 1]); --j)
      layout->held[j] = layout->held[j - 1];
    layout->held[j] = record;
  }
}

// Counts the held records before `until` in their order, up to the limit,
// whose record is the last one kept; the rest stay held.
bool count_held(ScanCursor *cursor, const ScanRules *rules, RecordBatch *found,
                Place until) {
  LayoutCursor *layout = &cursor->layout;
  sort_held(layout);
  size_t counted = 0;
  bool limited = false;
  while (counted < layout->held_count && !limited &&
         before(layout->held[counted], until)) {
    const BadByte &record = layout->held[counted++];
    if (cursor->junk_count == 0)
      cursor->first = record;
    ++cursor->junk_count;
    if (record.rule != Rule::BAD_BYTE)
      ++layout->counts[static_cast<size_t>(record.rule)];
    if (rules->collect)
      found->records[found->count++] = record;
    limited = cursor->junk_count >= rules->max_junk;
  }
  std::copy(layout->held + counted, layout->held + layout->held_count,
            layout->held);
  layout->held_count = static_cast<uint8_t>(layout->held_count - counted);
  return limited;
}

// The leading white space ends here: git's indent-with-non-tab, a tab
// width of spaces or more after its last tab.
void end_indent(ScanCursor *cursor, const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  layout->indent_over = true;
  if (rules->layout.indent == IndentRule::TABS &&
      layout->indent_spaces >= rules->layout.tab_width)
    layout_keep(cursor, {' ', layout->spaces_from, cursor->line + 1,
                         layout->spaces_column, Rule::INDENT_WITH_NON_TAB});
}

// A space or tab in the leading white space.
void take_indent(ScanCursor *cursor, unsigned char byte,
                 const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  if (byte == ' ') {
    if (layout->indent_spaces == 0) {
      layout->spaces_from = cursor->offset;
      layout->spaces_column = cursor->column + 1;
    }
    ++layout->indent_spaces;
    return;
  }
  if (rules->layout.indent == IndentRule::SPACES && !layout->tab_found) {
    layout->tab_found = true;
    layout_keep(cursor, here(cursor, byte, Rule::TAB_IN_INDENT));
  }
  if (rules->layout.indent == IndentRule::TABS && layout->indent_spaces > 0 &&
      !layout->space_before_tab_found) {
    layout->space_before_tab_found = true;
    layout_keep(cursor, {' ', layout->spaces_from, cursor->line + 1,
                         layout->spaces_column, Rule::SPACE_BEFORE_TAB});
  }
  layout->indent_spaces = 0;
}

// The start of the file: a UTF-8 byte order mark or not. Under UTF-8 a mark
// takes no column, as the columns of the program's reports count it.
void take_bom_byte(ScanCursor *cursor, unsigned char byte,
                   const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  const ByteOrderMark rule = rules->layout.bom;
  if (cursor->offset == 0)
    layout->first_byte = byte;
  if (cursor->offset == layout->bom_seen && byte == BOM[layout->bom_seen]) {
    if (++layout->bom_seen < sizeof BOM)
      return;
    layout->bom_seen = BOM_DECIDED;
    if (rules->utf8)
      ++layout->no_column_bytes;
    if (rule == ByteOrderMark::FORBID)
      layout_keep(cursor, {BOM[0], 0, 1, 1, Rule::BOM});
    return;
  }
  layout->bom_seen = BOM_DECIDED;
  if (rule == ByteOrderMark::REQUIRE)
    layout_keep(cursor, {layout->first_byte, 0, 1, 1, Rule::BOM});
}

// The carriage return before this byte, which is no line feed, is a
// character of the line after all.
void cr_is_text(LayoutCursor *layout) {
  layout->cr_before = false;
  if (layout->long_at_cr) {
    layout->long_at_cr = false;
    layout->long_found = true;
  }
  layout->line_has_text = true;
  layout->white_run = 0;
}

void take_line_feed(ScanCursor *cursor, const ScanRules *rules, bool after_cr) {
  LayoutCursor *layout = &cursor->layout;
  const LayoutRules &rule = rules->layout;
  const int64_t line = cursor->line + 1;
  if (rule.trailing_whitespace && layout->white_run > 0)
    layout_keep(cursor, {layout->white_byte, layout->white_from, line,
                         layout->white_column, Rule::TRAILING_WHITESPACE});
  if (!layout->indent_over)
    end_indent(cursor, rules);
  const uint8_t kind = after_cr ? LINE_END_CRLF : LINE_END_LF;
  if (rule.line_ends == LineEndRule::CRLF && !after_cr)
    layout_keep(cursor, here(cursor, LF, Rule::LINE_END));
  if (rule.line_ends == LineEndRule::SAME) {
    if (layout->first_line_end == 0) {
      layout->first_line_end = kind;
    } else if (kind != layout->first_line_end) {
      const BadByte at_lf = here(cursor, LF, Rule::LINE_END);
      layout_keep(cursor, after_cr ? BadByte{CR, at_lf.offset - 1, line,
                                             at_lf.column - 1, Rule::LINE_END}
                                   : at_lf);
    }
  }
  if (layout->line_has_text) {
    layout->blank_run = false;
  } else if (!layout->blank_run) {
    layout->blank_run = true;
    layout->blank_from = layout->line_start;
    layout->blank_line = line;
    layout->blank_byte =
        layout->line_start == cursor->offset ? LF : layout->line_first;
  }
  layout->last_lf_column = cursor->column + 1;
  layout->line_start = cursor->offset + 1;
  layout->line_has_text = false;
  layout->indent_over = false;
  layout->tab_found = false;
  layout->space_before_tab_found = false;
  layout->indent_spaces = 0;
  layout->white_run = 0;
  layout->no_column_bytes = 0;
  layout->long_found = false;
}

// A column of the line past the longest allowed: a finding at the first,
// once the byte is known to be one (a carriage return may be the line end).
void count_column(ScanCursor *cursor, unsigned char byte,
                  const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  if (rules->utf8 && byte >= 0x80 && byte <= 0xBF) {
    ++layout->no_column_bytes;
    return;
  }
  if (layout->long_found || layout->long_at_cr ||
      cursor->column + 1 - layout->no_column_bytes <=
          rules->layout.max_line_length)
    return;
  const BadByte record = here(cursor, byte, Rule::LONG_LINE);
  if (byte == CR) {
    layout->long_at_cr = true;
    layout->long_record = record;
    return;
  }
  layout->long_found = true;
  layout_keep(cursor, record);
}

} // namespace

void layout_keep(ScanCursor *cursor, const BadByte &record) {
  LayoutCursor *layout = &cursor->layout;
  // The store holds as many as the rules can hold back at once (see
  // LAYOUT_HELD); the test only keeps memory safe.
  if (layout->held_count < LAYOUT_HELD)
    layout->held[layout->held_count++] = record;
}

void layout_take_byte(ScanCursor *cursor, unsigned char byte,
                      const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  if (layout->bom_seen < BOM_DECIDED)
    take_bom_byte(cursor, byte, rules);
  const bool after_cr = layout->cr_before;
  if (after_cr) {
    if (byte == LF) {
      layout->cr_before = false;
      layout->long_at_cr = false;
    } else {
      // The column found too many at the carriage return counts first.
      if (layout->long_at_cr)
        layout_keep(cursor, layout->long_record);
      cr_is_text(layout);
    }
  }
  if (cursor->offset == layout->line_start)
    layout->line_first = byte;
  layout->last_byte = byte;
  if (byte == LF) {
    take_line_feed(cursor, rules, after_cr);
    return;
  }
  if (rules->layout.max_line_length > 0)
    count_column(cursor, byte, rules);
  if (is_white(byte)) {
    if (layout->white_run == 0) {
      layout->white_from = cursor->offset;
      layout->white_column = cursor->column + 1;
      layout->white_byte = byte;
    }
    ++layout->white_run;
    if (!layout->indent_over)
      take_indent(cursor, byte, rules);
    return;
  }
  if (!layout->indent_over)
    end_indent(cursor, rules);
  if (byte == CR) {
    // A line end if a line feed follows: the run before it stays open.
    layout->cr_before = true;
    return;
  }
  layout->white_run = 0;
  layout->line_has_text = true;
}

bool layout_settle(ScanCursor *cursor, const ScanRules *rules,
                   RecordBatch *found) {
  if (cursor->layout.held_count == 0)
    return false;
  return count_held(cursor, rules, found,
                    earliest_to_come(cursor, rules->layout));
}

bool layout_finish(ScanCursor *cursor, const ScanRules *rules,
                   RecordBatch *found) {
  LayoutCursor *layout = &cursor->layout;
  const LayoutRules &rule = rules->layout;
  if (cursor->offset == 0)
    return false;
  if (layout->cr_before) {
    if (layout->long_at_cr)
      layout_keep(cursor, layout->long_record);
    cr_is_text(layout);
  }
  if (layout->bom_seen < BOM_DECIDED) {
    layout->bom_seen = BOM_DECIDED;
    if (rule.bom == ByteOrderMark::REQUIRE)
      layout_keep(cursor, {layout->first_byte, 0, 1, 1, Rule::BOM});
  }
  // A last line without a line feed.
  if (cursor->offset > layout->line_start) {
    if (rule.trailing_whitespace && layout->white_run > 0)
      layout_keep(cursor,
                  {layout->white_byte, layout->white_from, cursor->line + 1,
                   layout->white_column, Rule::TRAILING_WHITESPACE});
    if (!layout->indent_over)
      end_indent(cursor, rules);
    if (layout->line_has_text) {
      layout->blank_run = false;
    } else if (!layout->blank_run) {
      layout->blank_run = true;
      layout->blank_from = layout->line_start;
      layout->blank_line = cursor->line + 1;
      layout->blank_byte = layout->line_first;
    }
  }
  if (rule.blank_at_eof && layout->blank_run)
    layout_keep(cursor, {layout->blank_byte, layout->blank_from,
                         layout->blank_line, 1, Rule::BLANK_AT_EOF});
  if (rule.final_line_feed == FinalLineFeed::FORBID) {
    if (!rule.cr_line_ends && layout->last_byte == LF)
      layout_keep(cursor, {LF, cursor->offset - 1, cursor->line,
                           layout->last_lf_column, Rule::FINAL_LINE_FEED});
    if (rule.cr_line_ends && layout->last_byte == CR)
      layout_keep(cursor, {CR, cursor->offset - 1, cursor->line + 1,
                           cursor->column, Rule::FINAL_LINE_FEED});
  }
  if (layout->held_count == 0)
    return false;
  return count_held(cursor, rules, found, NOWHERE);
}

uint8_t final_line_end_status(unsigned char last, const ScanRules *rules) {
  const LayoutRules &rule = rules->layout;
  if (rule.final_line_feed != FinalLineFeed::REQUIRE)
    return 0;
  return last == (rule.cr_line_ends ? CR : LF) ? 0 : STATUS_NOEOL;
}

void start_part_layout(ScanCursor *counts, int64_t line_start,
                       uint8_t first_line_end) {
  counts->layout = {};
  counts->layout.bom_seen = BOM_DECIDED;
  counts->layout.first_line_end = first_line_end;
  counts->layout.line_start = line_start;
  counts->layout.last_byte = '\n';
}

void take_part_layout(ScanCursor *cursor, const ScanCursor *counts,
                      bool add_counts) {
  LayoutCursor *layout = &cursor->layout;
  const LayoutCursor *part = &counts->layout;
  const int64_t lines_before = cursor->line;
  LayoutCursor merged = *part;
  std::copy(layout->counts, layout->counts + RULE_COUNT, merged.counts);
  if (add_counts)
    for (size_t rule = 0; rule < RULE_COUNT; ++rule)
      merged.counts[rule] += part->counts[rule];
  for (size_t i = 0; i < merged.held_count; ++i)
    merged.held[i].line += lines_before;
  merged.long_record.line += lines_before;
  merged.blank_line += lines_before;
  // The lines before the part still hold for what the part ended no line
  // of, and for a run of blank lines that goes on into it.
  if (counts->line == 0) {
    merged.last_lf_column = layout->last_lf_column;
    merged.blank_run = layout->blank_run;
  }
  if (merged.blank_run && layout->blank_run &&
      (counts->line == 0 || part->blank_from == layout->line_start)) {
    merged.blank_from = layout->blank_from;
    merged.blank_line = layout->blank_line;
    merged.blank_byte = layout->blank_byte;
  }
  *layout = merged;
}
