#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "diagnostics.h"

namespace {

// tidyscan scans one file per process, so one set of buffers serves it.
ScanBuffers buffers;

// Room for the two report lines of one bad byte, numbers at their longest.
constexpr size_t RECORD_TEXT_LIMIT = 160;

alignas(64) char report_text[RECORDS_PER_BATCH * RECORD_TEXT_LIMIT];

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
// exit. A failed write is ignored, as out_line ignores it, and the scan goes
// on.
bool report_records(void *, const BadByte *records, size_t count) {
  char *out = report_text;
  for (size_t i = 0; i < count; ++i)
    out = put_record(out, &records[i]);
  const size_t length = static_cast<size_t>(out - report_text);
  const size_t written = std::fwrite(report_text, 1, length, stdout);
  static_cast<void>(written);
  return true;
}

void write_summary(const ScanOutcome *scan, int64_t file_size) {
  out_line("Bad ASCII chars/Total bytes = %" PRId64 "/%" PRId64,
           scan->junk_count, file_size);
  if (scan->junk_count == 0)
    return;
  out_line("First bad ASCII (decimal %" PRId64 ") at offset %" PRId64,
           scan->first.byte_value, scan->first.offset);
  out_line("Coordinates: line %" PRId64 "; column %" PRId64, scan->first.line,
           scan->first.column);
}

// The scan's rules, with the accept list walked into an array. A limit the
// file cannot reach (the command line puts the file size for none) is the
// library's NO_LIMIT.
ScanRules rules_for(const RunSettings *settings, const AcceptNode *list) {
  size_t count = 0;
  for (const AcceptNode *node = list; node != nullptr; node = node->next)
    ++count;
  const std::unique_ptr<int64_t[]> values(new (std::nothrow) int64_t[count]);
  check_ptr(values.get(), BARE);
  size_t i = 0;
  for (const AcceptNode *node = list; node != nullptr; node = node->next)
    values[i++] = node->value;
  const int64_t limit =
      settings->max_junk >= settings->file_size ? NO_LIMIT : settings->max_junk;
  return make_scan_rules({values.get(), count}, limit,
                         !settings->summary && !settings->quiet);
}

} // namespace

bool is_acceptable(int32_t value, int64_t *line, const AcceptNode *list) {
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

uint8_t scan_file(const RunSettings *settings, const char *path,
                  const AcceptNode *list) {
  return scan_file_with(settings, path, list, {.threads = usable_cpu_count()});
}

uint8_t scan_file_with(const RunSettings *settings, const char *path,
                       const AcceptNode *list, ScanOptions options) {
  const ScanRules rules = rules_for(settings, list);
  ScanOutcome scan = {};
  if (settings->file_size != 0) {
    const int fd = open(path, O_RDONLY);
    check_gt(fd, 2, BARE);
    scan = scan_open_file(fd, settings->file_size, &rules, &buffers,
                          {report_records, nullptr}, options);
    // A failed read ends the run here, after the report lines before it.
    check_true(scan.failure == ScanFailure::NONE, BARE);
    close(fd);
  }
  if ((scan.status & STATUS_NOEOL) != 0 && !settings->quiet)
    out_line("<file> is NOEOL");
  if (settings->summary)
    write_summary(&scan, settings->file_size);
  return scan.status;
}
