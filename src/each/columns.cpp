/*
 * Turns a record's byte column into a code point column by decoding UTF-8 from the line's first
 * byte up to the record. The count is kept between calls, so a later record on the same line
 * resumes after the last one, while a new line or an earlier offset starts over. Gaps that can
 * only be ASCII are counted by subtraction instead of read.
 */
#include "columns.h"

#include <unistd.h>

#include <algorithm>

#include "utf8.h"

namespace {

constexpr size_t READ_SIZE = 16 * 1024;

void end_sequence(CodePointColumns *columns) {
  if (columns->pending > 0) {
    ++columns->units;
    columns->pending = 0;
  }
}

bool continues_sequence(const CodePointColumns *columns, uint8_t byte) {
  return columns->pending > 0 && byte >= columns->next_low &&
         byte <= columns->next_high;
}

void open_sequence(CodePointColumns *columns, int continuations, uint8_t low,
                   uint8_t high) {
  columns->pending = continuations;
  columns->next_low = low;
  columns->next_high = high;
}

void decode(CodePointColumns *columns, uint8_t byte) {
  if (continues_sequence(columns, byte)) {
    // Only the first continuation byte can have a narrower range, such as A0 to BF after E0.
    open_sequence(columns, columns->pending - 1, 0x80, 0xbf);
    if (columns->pending == 0)
      ++columns->units;
    return;
  }
  end_sequence(columns);
  const Utf8Lead lead = utf8_lead(byte);
  if (lead.length > 1)
    open_sequence(columns, static_cast<int>(lead.length) - 1, lead.low,
                  lead.high);
  else
    ++columns->units; // ASCII, or a byte that starts nothing
}

// Decodes the line's bytes up to `end`; false when they cannot be read.
bool decode_up_to(CodePointColumns *columns, int64_t end) {
  if (columns->gaps_are_ascii) {
    // Without a gap the sequence stays open, so bad bytes side by side still decode as one
    // character.
    if (end > columns->position) {
      end_sequence(columns);
      columns->units += end - columns->position;
    }
    columns->position = std::max(columns->position, end);
    return true;
  }
  unsigned char bytes[READ_SIZE];
  while (columns->position < end) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(READ_SIZE, end - columns->position));
    const ssize_t got = pread(columns->fd, bytes, want, columns->position);
    // Zero fails too: the file now ends before the record.
    if (got <= 0)
      return false;
    for (ssize_t i = 0; i < got; ++i)
      decode(columns, bytes[i]);
    columns->position += got;
  }
  return true;
}

} // namespace

CodePointColumns start_code_point_columns(int fd, const ScanRules *rules) {
  const bool *high = rules->acceptable + 128;
  return {fd, std::none_of(high, high + 128, [](bool yes) { return yes; }),
          0,  0,
          0,  0,
          0,  0};
}

int64_t code_point_column(CodePointColumns *columns, const BadByte *record) {
  if (record->line != columns->line || record->offset < columns->position) {
    columns->line = record->line;
    columns->position = record->offset - (record->column - 1);
    columns->units = 0;
    columns->pending = 0;
  }
  if (!decode_up_to(columns, record->offset)) {
    columns->line = 0;
    return record->column;
  }
  const auto byte = static_cast<uint8_t>(record->byte_value);
  // A byte that breaks an open sequence comes after that sequence's own unit: in E2 82 41, 82
  // continues and gets column 1, while 41 gets 0 + 1 + 1 = 2.
  const int64_t column =
      columns->units + 1 +
      (columns->pending > 0 && !continues_sequence(columns, byte) ? 1 : 0);
  decode(columns, byte);
  columns->position = record->offset + 1;
  return column;
}
