#include "columns.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "utf8.h"

namespace {

constexpr size_t LONGEST_CHARACTER = 4;

// Reads the window from `offset` on; false when the file cannot be read.
bool fill_window(CodePointColumns *columns, int64_t offset) {
  columns->window_start = offset;
  columns->window_size = 0;
  columns->window_at_end = false;
  while (columns->window_size < COLUMN_WINDOW) {
    const ssize_t got =
        pread(columns->fd, columns->window + columns->window_size,
              COLUMN_WINDOW - columns->window_size,
              offset + static_cast<int64_t>(columns->window_size));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      columns->failed = true;
      columns->failed_offset =
          offset + static_cast<int64_t>(columns->window_size);
      columns->error = errno;
      columns->window_size = 0;
      return false;
    }
    if (got == 0) {
      columns->window_at_end = true;
      break;
    }
    columns->window_size += static_cast<size_t>(got);
  }
  return true;
}

// The file's bytes from `offset` on, a whole character's worth unless the
// file ends first; null, with the failure noted, when they cannot be read
// or the file ends there.
const unsigned char *bytes_at(CodePointColumns *columns, int64_t offset,
                              size_t *available) {
  const int64_t window_end =
      columns->window_start + static_cast<int64_t>(columns->window_size);
  const bool inside =
      offset >= columns->window_start && offset < window_end &&
      (columns->window_at_end ||
       offset + static_cast<int64_t>(LONGEST_CHARACTER) <= window_end);
  if (!inside && !fill_window(columns, offset))
    return nullptr;
  const size_t skip = static_cast<size_t>(offset - columns->window_start);
  if (skip >= columns->window_size) {
    // Every offset asked for is one the scan read: the file has shrunk.
    columns->failed = true;
    columns->failed_offset =
        columns->window_start + static_cast<int64_t>(columns->window_size);
    columns->error = 0;
    return nullptr;
  }
  *available = columns->window_size - skip;
  return columns->window + skip;
}

// The character that starts at columns->position, on the way to `record`.
// Where the gaps are ASCII that is the record's own byte, which tells
// whether more bytes can belong to it. False when the file cannot be read.
bool decode_character(CodePointColumns *columns, const BadByte *record,
                      Utf8Unit *unit) {
  const auto value = static_cast<unsigned char>(record->byte_value);
  if (columns->gaps_are_ascii && utf8_lead(value).length <= 1) {
    *unit = {1, value < 0x80};
    return true;
  }
  size_t available = 0;
  const unsigned char *bytes = bytes_at(columns, columns->position, &available);
  if (bytes == nullptr)
    return false;
  *unit = utf8_unit(bytes, available);
  return true;
}

// A byte order mark at the start of the file counts as no column. Where the
// gaps are ASCII, one can only stand there as bad bytes, the first at 0.
bool skip_byte_order_mark(CodePointColumns *columns, const BadByte *record) {
  if (columns->gaps_are_ascii &&
      (record->offset != 0 || record->byte_value != UTF8_BOM[0]))
    return true;
  size_t available = 0;
  const unsigned char *bytes = bytes_at(columns, 0, &available);
  if (bytes == nullptr)
    return false;
  if (available >= sizeof UTF8_BOM &&
      std::equal(UTF8_BOM, UTF8_BOM + sizeof UTF8_BOM, bytes)) {
    columns->last = {1, 0, 0, sizeof UTF8_BOM};
    columns->position = sizeof UTF8_BOM;
  }
  return true;
}

void start_line(CodePointColumns *columns, const BadByte *record) {
  columns->line = record->line;
  columns->position = record->offset - (record->column - 1);
  columns->units = 0;
  columns->last = {0, 0, -1, 0};
}

CharacterSpan byte_alone(CodePointColumns *columns, const BadByte *record) {
  columns->line = 0;
  return {record->column, 1, record->offset, 1};
}

} // namespace

void start_code_point_columns(CodePointColumns *columns, int fd,
                              const ScanRules *rules) {
  const bool *high = rules->acceptable + 128;
  columns->fd = fd;
  columns->gaps_are_ascii =
      !rules->utf8 &&
      std::none_of(high, high + 128, [](bool yes) { return yes; });
  columns->line = 0;
  columns->position = 0;
  columns->units = 0;
  columns->last = {0, 0, -1, 0};
  columns->window_start = 0;
  columns->window_size = 0;
  columns->window_at_end = false;
  columns->failed = false;
  columns->failed_offset = 0;
  columns->error = 0;
}

CharacterSpan character_at(CodePointColumns *columns, const BadByte *record) {
  if (record->line != columns->line || record->offset < columns->last.offset) {
    start_line(columns, record);
    if (columns->position == 0 && !skip_byte_order_mark(columns, record))
      return byte_alone(columns, record);
  }
  // A byte after the first of a character found before.
  if (record->offset < columns->position)
    return columns->last;
  if (columns->gaps_are_ascii) {
    columns->units += record->offset - columns->position;
    columns->position = record->offset;
  }
  while (columns->position <= record->offset) {
    Utf8Unit unit;
    if (!decode_character(columns, record, &unit))
      return byte_alone(columns, record);
    ++columns->units;
    columns->last = {columns->units, 1, columns->position,
                     static_cast<int64_t>(unit.length)};
    columns->position += static_cast<int64_t>(unit.length);
  }
  return columns->last;
}
