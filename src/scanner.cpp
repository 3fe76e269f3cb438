#include "scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"

namespace {

// 128 KiB and 256 KiB read a warm 1 GiB file equally fast here (AMD EPYC,
// 15 cores, 2026-12-18: medians of 48 alternating runs 165.5 ms and 168.1
// ms); 64 KiB took 5-10% longer, 512 KiB gained nothing. The smaller one
// keeps the buffer well inside the L2 cache beside the page cache copy.
constexpr size_t READ_BUFFER_SIZE = 128 * 1024;

alignas(4096) unsigned char read_buffer[READ_BUFFER_SIZE];

bool limit_reached(const ScanCursor *cursor, const ScanRules *rules) {
  return cursor->junk_count >= rules->max_junk;
}

// Room for the two report lines of one bad byte, numbers at their longest.
constexpr size_t RECORD_TEXT_LIMIT = 160;

alignas(64) char report_text[FOUND_CAPACITY * RECORD_TEXT_LIMIT];

template <size_t N> char *put_text(char *out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char *put_number(char *out, int64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

// The same text as out_line would write for these two lines.
char *put_record(char *out, const BadByte *bad) {
  out = put_text(out, "Bad ASCII (decimal ");
  out = put_number(out, bad->byte_value);
  out = put_text(out, ") at offset ");
  out = put_number(out, bad->offset);
  out = put_text(out, "\n<Coordinates : line ");
  out = put_number(out, bad->line);
  out = put_text(out, " ; column ");
  out = put_number(out, bad->column);
  return put_text(out, ">\n");
}

// Formats the batch without printf and hands it to stdout in one piece, so
// that it keeps its place among the other lines and nothing stays behind at
// exit. A failed write is ignored, as out_line ignores it.
void report_findings(Findings *found) {
  if (found->count == 0)
    return;
  char *out = report_text;
  for (size_t i = 0; i < found->count; ++i)
    out = put_record(out, &found->bytes[i]);
  const size_t length = static_cast<size_t>(out - report_text);
  const size_t written = std::fwrite(report_text, 1, length, stdout);
  static_cast<void>(written);
  found->count = 0;
}

// Runs the core over one block until all of it is consumed or the limit is
// reached, reporting as it goes. Returns true when the limit stopped it.
bool scan_and_report(const unsigned char *data, size_t size, ScanCursor *cursor,
                     const ScanRules *rules, Findings *found) {
  const ScanCore core = chosen_scan_core();
  size_t done = 0;
  while (done < size) {
    done += core(data + done, size - done, cursor, rules, found);
    report_findings(found);
    if (limit_reached(cursor, rules))
      return true;
  }
  return false;
}

// Reads one block byte by byte after a failed block read, so that a read
// that fails does so at the very byte at which it fails.
bool scan_bytewise(int fd, size_t size, ScanCursor *cursor,
                   const ScanRules *rules, Findings *found) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte;
    check_eq(read(fd, &byte, 1), 1, BARE);
    if (scan_and_report(&byte, 1, cursor, rules, found))
      return true;
  }
  return false;
}

// Reads from the descriptor's position up to file_size, or until the limit.
void scan_descriptor(int fd, int64_t file_size, ScanCursor *cursor,
                     const ScanRules *rules, Findings *found) {
  int64_t position = 0;
#ifdef POSIX_FADV_SEQUENTIAL
  // A larger read-ahead helps a cold file; a small one is read in one go.
  if (file_size > static_cast<int64_t>(READ_BUFFER_SIZE))
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  while (position < file_size) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(READ_BUFFER_SIZE, file_size - position));
    ssize_t got = read(fd, read_buffer, want);
    if (got <= 0) {
      // A read that fails again ends the run inside; one that now succeeds
      // leaves the rest of the file to the blocks.
      if (scan_bytewise(fd, want, cursor, rules, found))
        return;
      position += static_cast<int64_t>(want);
      continue;
    }
    position += got;
    if (scan_and_report(read_buffer, static_cast<size_t>(got), cursor, rules,
                        found))
      return;
  }
}

void write_summary(const ScanCursor *cursor, int64_t file_size) {
  out_line("Bad ASCII chars/Total bytes = %" PRId64 "/%" PRId64,
           cursor->junk_count, file_size);
  if (cursor->junk_count == 0)
    return;
  out_line("First bad ASCII (decimal %" PRId64 ") at offset %" PRId64,
           cursor->first.byte_value, cursor->first.offset);
  out_line("Coordinates: line %" PRId64 "; column %" PRId64, cursor->first.line,
           cursor->first.column);
}

} // namespace

bool is_acceptable(int32_t value, int64_t *line, const AcceptNode *list) {
  check_ptr(line, BARE);
  if (value >= 32 && value <= 126)
    return true;
  bool result = false;
  if (value == 10)
    ++*line;
  for (int32_t builtin : BUILTIN_ACCEPTED) {
    if (value == builtin) {
      result = true;
      break;
    }
  }
  for (const AcceptNode *node = list; !result && node != nullptr;
       node = node->next)
    result = value == node->value;
  return result;
}

void build_rules(ScanRules *rules, const RunSettings *settings,
                 const AcceptNode *list) {
  rules->list = list;
  for (int32_t value = 0; value < 256; ++value) {
    int64_t ignored_line = 0;
    rules->acceptable[value] = is_acceptable(value, &ignored_line, list);
  }
  rules->max_junk = settings->max_junk;
  rules->collect = !settings->summary && !settings->quiet;
  rules->builtin_only = true;
  std::memset(rules->nibble_rows, 0, sizeof rules->nibble_rows);
  for (int32_t value = 0; value < 256; ++value) {
    const bool builtin =
        value == 9 || value == 10 || (value >= 32 && value <= 126);
    if (rules->acceptable[value] != builtin)
      rules->builtin_only = false;
    if (rules->acceptable[value])
      rules->nibble_rows[value >> 7][value & 0x0F] |=
          static_cast<uint8_t>(1u << ((value >> 4) & 7));
  }
}

size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        Findings *found) {
  size_t i = 0;
  while (i < size && found->count < FOUND_CAPACITY) {
    const unsigned char byte = data[i++];
    const int64_t previous_line = cursor->line;
    const bool acceptable = is_acceptable(byte, &cursor->line, rules->list);
    cursor->column = cursor->line == previous_line ? cursor->column + 1 : 0;
    if (!acceptable) {
      const BadByte bad = {byte, cursor->offset, cursor->line + 1,
                             cursor->column};
      if (cursor->junk_count == 0)
        cursor->first = bad;
      ++cursor->junk_count;
      if (rules->collect)
        found->bytes[found->count++] = bad;
      if (limit_reached(cursor, rules)) {
        ++cursor->offset;
        return i;
      }
    }
    ++cursor->offset;
  }
  return i;
}

uint8_t scan_file(const RunSettings *settings, const char *path,
                  const AcceptNode *list) {
  ScanCursor cursor = {};
  uint8_t status = 0;
  int fd = 0;
  static ScanRules rules;
  static Findings found;
  build_rules(&rules, settings, list);
  found.count = 0;

  if (settings->file_size != 0) {
    unsigned char last_byte = 0;
    fd = open(path, O_RDONLY);
    check_gt(fd, 2, BARE);
    check_eq(pread(fd, &last_byte, 1, settings->file_size - 1), 1, BARE);
    if (last_byte != '\n')
      status |= STATUS_NOEOL;
    scan_descriptor(fd, settings->file_size, &cursor, &rules, &found);
  }
  if (cursor.junk_count != 0)
    status |= STATUS_JUNK;
  if (fd != 0)
    close(fd);

  if ((status & STATUS_NOEOL) != 0 && !settings->quiet)
    out_line("<file> is NOEOL");
  if (settings->summary)
    write_summary(&cursor, settings->file_size);
  return status;
}
