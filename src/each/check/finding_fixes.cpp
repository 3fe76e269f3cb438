#include "finding_fixes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr unsigned char MARK[3] = {0xEF, 0xBB, 0xBF};

// The pieces the file is read again in, into the buffer the fixes were
// given: not on the stack of the scan's thread, which may be small.
constexpr size_t PIECE = FINDING_FIXES_PIECE;

// The bytes at `offset`, up to `count`; -1 on a read error.
ssize_t read_piece(int fd, unsigned char *buffer, size_t count,
                   int64_t offset) {
  ssize_t got;
  do
    got = pread(fd, buffer, count, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  return got;
}

int byte_at(const FindingFixes *fixes, int64_t offset) {
  unsigned char byte;
  if (offset < 0 || offset >= fixes->size ||
      read_piece(fixes->fd, &byte, 1, offset) != 1)
    return -1;
  return byte;
}

// The end of the run of spaces and tabs that starts at `offset`; -1 on a
// read error.
int64_t white_run_end(const FindingFixes *fixes, int64_t offset) {
  unsigned char *buffer = fixes->piece;
  int64_t at = offset;
  while (at < fixes->size) {
    const ssize_t got = read_piece(fixes->fd, buffer, PIECE, at);
    if (got <= 0)
      return -1;
    for (ssize_t i = 0; i < got; ++i, ++at)
      if (buffer[i] != ' ' && buffer[i] != '\t')
        return at;
  }
  return at;
}

// The file's end read backwards, as the fix sees it: its last byte of text
// (neither a space, a tab, a line feed, nor the carriage return of a CR LF;
// the marks of a byte order mark that goes are none) and the first line
// feed after it. False on a read error.
bool read_end(FindingFixes *fixes) {
  unsigned char *buffer = fixes->piece;
  bool before_line_feed = false;
  int64_t end = fixes->size;
  fixes->last_text = -1;
  fixes->line_feed_after = -1;
  const bool mark_goes =
      fixes->starts_with_mark && fixes->rules.bom == ByteOrderMark::FORBID;
  while (end > 0) {
    const int64_t start = std::max<int64_t>(0, end - int64_t{PIECE});
    const size_t count = static_cast<size_t>(end - start);
    if (read_piece(fixes->fd, buffer, count, start) !=
        static_cast<ssize_t>(count))
      return false;
    for (size_t i = count; i-- > 0;) {
      const unsigned char byte = buffer[i];
      const int64_t at = start + static_cast<int64_t>(i);
      const bool crlf = byte == '\r' && before_line_feed;
      before_line_feed = byte == '\n';
      if (byte == '\n') {
        fixes->line_feed_after = at;
        continue;
      }
      if (byte == ' ' || byte == '\t' || crlf || (mark_goes && at < 3))
        continue;
      fixes->last_text = at;
      return true;
    }
    end = start;
  }
  return true;
}

bool ensure_end(FindingFixes *fixes) {
  if (!fixes->end_read) {
    if (!read_end(fixes))
      return false;
    fixes->end_read = true;
  }
  return true;
}

// Where the blank lines that the fix removes at the end start: after the
// line end of the last line with text; the file's size where there are
// none, or the rule is off; -1 on a read error. A byte order mark the fix
// adds is text of the first line, and one it removes leaves the first line
// after it.
int64_t blank_tail_start(FindingFixes *fixes) {
  if (!fixes->rules.blank_at_eof)
    return fixes->size;
  if (!ensure_end(fixes))
    return -1;
  const bool mark_added =
      fixes->rules.bom == ByteOrderMark::REQUIRE && !fixes->starts_with_mark;
  if (fixes->last_text >= 0 || mark_added)
    return fixes->line_feed_after < 0 ? fixes->size
                                      : fixes->line_feed_after + 1;
  return fixes->starts_with_mark && fixes->rules.bom == ByteOrderMark::FORBID
             ? 3
             : 0;
}

// Within the blank lines that the fix removes at the end, which their own
// finding's fix takes: a read error counts as within, so that no fix is
// given.
bool in_blank_tail(FindingFixes *fixes, int64_t offset) {
  const int64_t start = blank_tail_start(fixes);
  return start < 0 || offset >= start;
}

bool first_line_end_is_crlf(FindingFixes *fixes) {
  if (fixes->first_kind == 0) {
    fixes->first_kind = 1;
    unsigned char *buffer = fixes->piece;
    bool after_cr = false;
    for (int64_t at = 0; at < fixes->size;) {
      const ssize_t got = read_piece(fixes->fd, buffer, PIECE, at);
      if (got <= 0)
        break;
      const unsigned char *begin = buffer;
      const unsigned char *end = begin + got;
      const unsigned char *line_feed = std::find(begin, end, '\n');
      if (line_feed != end) {
        const bool crlf = line_feed != begin ? line_feed[-1] == '\r' : after_cr;
        fixes->first_kind = crlf ? 2 : 1;
        break;
      }
      after_cr = end[-1] == '\r';
      at += got;
    }
  }
  return fixes->first_kind == 2;
}

ByteReplacement deletion(int64_t offset, int64_t length) {
  ByteReplacement fix;
  fix.offset = offset;
  fix.length = length;
  return fix;
}

// The `length` bytes at `offset` replaced by `bytes`.
ByteReplacement replacement(int64_t offset, int64_t length,
                            std::string_view bytes) {
  ByteReplacement fix;
  fix.offset = offset;
  fix.length = length;
  fix.inserted_length = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), fix.inserted);
  return fix;
}

ByteReplacement insertion(int64_t offset, std::string_view bytes) {
  return replacement(offset, 0, bytes);
}

// A mark that goes is deleted; where nothing but blank lines follows it,
// with the blank first line it leaves, which the scan took for text.
ByteReplacement mark_fix(FindingFixes *fixes) {
  if (fixes->rules.bom == ByteOrderMark::FORBID && fixes->starts_with_mark) {
    if (blank_tail_start(fixes) == sizeof MARK)
      return deletion(0, fixes->line_feed_after < 0
                             ? fixes->size
                             : fixes->line_feed_after + 1);
    return deletion(0, sizeof MARK);
  }
  if (fixes->rules.bom == ByteOrderMark::REQUIRE && !fixes->starts_with_mark)
    return insertion(0, {reinterpret_cast<const char *>(MARK), sizeof MARK});
  return {};
}

ByteReplacement trailing_white_fix(FindingFixes *fixes, int64_t offset) {
  if (!fixes->rules.trailing_whitespace || in_blank_tail(fixes, offset))
    return {};
  const int64_t end = white_run_end(fixes, offset);
  if (end <= offset)
    return {};
  return deletion(offset, end - offset);
}

// A line end of the wrong kind: a line feed without a carriage return
// becomes CR LF (replaced, not a carriage return inserted before it, so
// that a byte order mark inserted at the same place goes first without
// doubt), a carriage return before a line feed goes.
ByteReplacement line_end_fix(FindingFixes *fixes, const BadByte &record) {
  if (in_blank_tail(fixes, record.offset))
    return {};
  const LineEndFix made = fixes->rules.line_ends;
  if (record.byte_value == '\n' &&
      (made == LineEndFix::CRLF || made == LineEndFix::SAME))
    return replacement(record.offset, 1, "\r\n");
  if (record.byte_value == '\r' &&
      (made == LineEndFix::LF || made == LineEndFix::SAME))
    return deletion(record.offset, 1);
  return {};
}

// Under LF a carriage return before a line feed is a bad byte, and goes.
ByteReplacement bad_byte_fix(FindingFixes *fixes, const BadByte &record) {
  if (record.byte_value != '\r' || fixes->rules.line_ends != LineEndFix::LF ||
      byte_at(fixes, record.offset + 1) != '\n' ||
      in_blank_tail(fixes, record.offset))
    return {};
  return deletion(record.offset, 1);
}

// From the first blank line, or from the finding where it stands further
// on (after a first line that a mark's fix takes).
ByteReplacement blank_lines_fix(FindingFixes *fixes, int64_t offset) {
  const int64_t tail = blank_tail_start(fixes);
  const int64_t start = tail < 0 ? -1 : std::max(tail, offset);
  if (start < 0 || start >= fixes->size)
    return {};
  return deletion(start, fixes->size - start);
}

} // namespace

void start_finding_fixes(FindingFixes *fixes, const FixRules &rules, int fd,
                         int64_t size, unsigned char *piece) {
  *fixes = {};
  fixes->piece = piece;
  fixes->rules = rules;
  fixes->fd = fd;
  fixes->size = size;
  if (size == 0 || rules.cr_line_ends || !fixes_anything(rules))
    return;
  unsigned char start[3];
  fixes->starts_with_mark =
      read_piece(fd, start, sizeof start, 0) == sizeof start &&
      std::equal(start, start + 3, MARK);
  const int last = byte_at(fixes, size - 1);
  fixes->on = last >= 0 && last != '\r';
}

ByteReplacement finding_fix(FindingFixes *fixes, const BadByte &record) {
  if (!fixes->on)
    return {};
  switch (record.rule) {
  case Rule::BOM:
    return mark_fix(fixes);
  case Rule::TRAILING_WHITESPACE:
    return trailing_white_fix(fixes, record.offset);
  case Rule::LINE_END:
    return line_end_fix(fixes, record);
  case Rule::BAD_BYTE:
    return bad_byte_fix(fixes, record);
  case Rule::BLANK_AT_EOF:
    return fixes->rules.blank_at_eof ? blank_lines_fix(fixes, record.offset)
                                     : ByteReplacement{};
  default:
    return {};
  }
}

ByteReplacement final_line_end_fix(FindingFixes *fixes) {
  if (!fixes->on || !fixes->rules.final_line_feed || !ensure_end(fixes))
    return {};
  // A file of a mark alone that goes is left empty, with no line end.
  if (fixes->starts_with_mark && fixes->rules.bom == ByteOrderMark::FORBID &&
      fixes->size == sizeof MARK)
    return {};
  // The blank lines removed at the end leave it at a line end, or leave
  // nothing.
  if (blank_tail_start(fixes) < fixes->size)
    return {};
  // With trailing white space removed, a last line of it alone goes and
  // leaves the line end before it, or, with no line end and no text, an
  // empty file (but for a byte order mark that the fix adds).
  if (fixes->rules.trailing_whitespace) {
    const bool mark_added =
        fixes->rules.bom == ByteOrderMark::REQUIRE && !fixes->starts_with_mark;
    if (fixes->line_feed_after >= 0 || (fixes->last_text < 0 && !mark_added))
      return {};
  }
  const bool crlf = fixes->rules.line_ends == LineEndFix::CRLF ||
                    (fixes->rules.line_ends != LineEndFix::LF &&
                     first_line_end_is_crlf(fixes));
  return insertion(fixes->size, crlf ? "\r\n" : "\n");
}
