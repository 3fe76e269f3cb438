#include "read_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

void deliver_records(ScanState *scan) {
  RecordBatch *found = &scan->found;
  if (found->count == 0)
    return;
  if (!scan->sink.take(scan->sink.context, found->records, found->count))
    scan->stopped = true;
  found->count = 0;
}

// Runs the core over one block until all of it is consumed or the limit is
// reached, delivering records as it goes. Returns true when the limit, or
// the sink, stopped it.
bool scan_block(ScanState *scan, const unsigned char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    done += scan->core(data + done, size - done, &scan->cursor, scan->rules,
                       &scan->found);
    deliver_records(scan);
    if (scan->stopped || limit_reached(&scan->cursor, scan->rules))
      return true;
  }
  return false;
}

void note_read_failure(int64_t offset, ssize_t got, ScanOutcome *outcome) {
  outcome->failure = ScanFailure::READ;
  outcome->failed_offset = offset;
  outcome->error = got < 0 ? errno : 0;
}

// Reads one block byte by byte after a block read that delivered nothing
// before the end: the file ended early, and this puts the end at its very
// byte. A read that fails is never retried; it ends the scan where it began.
BlockEnd scan_bytewise(int fd, size_t size, ScanState *scan,
                       ScanOutcome *outcome) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte;
    const ssize_t got = read_through_signals(fd, &byte, 1);
    if (got != 1) {
      note_read_failure(scan->cursor.offset, got, outcome);
      return BlockEnd::FAILED;
    }
    scan->read_end = scan->cursor.offset + 1;
    if (scan_block(scan, &byte, 1))
      return BlockEnd::LIMIT;
  }
  return BlockEnd::GO_ON;
}

// A file that fits in the buffer comes in one read, which also shows its
// last byte. Returns false, with the descriptor back at position 0 and
// nothing scanned, when that read comes back short: the file is then probed
// and read as any other. A read that fails ends the scan.
bool scan_in_one_read(int fd, int64_t file_size, ScanState *scan,
                      ScanOutcome *outcome) {
  unsigned char *buffer = scan->buffers->data;
  const size_t size = static_cast<size_t>(file_size);
  const ssize_t got = read_through_signals(fd, buffer, size);
  if (got < 0) {
    note_read_failure(0, got, outcome);
    return true;
  }
  if (got != file_size) {
    if (got > 0)
      lseek(fd, 0, SEEK_SET);
    return false;
  }
  if (scan->binary_window != 0 && starts_binary(fd, file_size, buffer, size)) {
    outcome->binary = true;
    return true;
  }
  outcome->status |= final_line_end_status(buffer[size - 1], scan->rules);
  if (!scan_block(scan, buffer, size))
    judge_open_at_end(scan);
  return true;
}

} // namespace

ssize_t read_through_signals(int fd, void *buffer, size_t size) {
  ssize_t got;
  do
    got = read(fd, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t pread_through_signals(int fd, void *buffer, size_t size,
                              int64_t offset) {
  ssize_t got;
  do
    got = pread(fd, buffer, size, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  return got;
}

bool starts_binary(int fd, int64_t file_size, unsigned char *buffer,
                   size_t got) {
  const size_t window =
      static_cast<size_t>(std::min<int64_t>(file_size, BINARY_WINDOW));
  // The rest of a short first read comes in behind it, where the scan does
  // not look: it scans only what its read gave.
  for (size_t have = got; have < window;) {
    const ssize_t more = pread_through_signals(fd, buffer + have, window - have,
                                               static_cast<int64_t>(have));
    if (more <= 0)
      break;
    have += static_cast<size_t>(more);
    got = have;
  }
  return std::memchr(buffer, 0, std::min(got, window)) != nullptr;
}

void judge_open_at_end(ScanState *scan) {
  if (scan->stopped)
    return;
  if (scan->cursor.open_count != 0 || scan->cursor.hidden.waiting_count != 0)
    close_open_bytes(&scan->cursor, -1, scan->rules, &scan->found);
  if (layout_rules_on(scan->rules))
    layout_finish(&scan->cursor, scan->rules, &scan->found);
  deliver_records(scan);
}

bool judge_open_before_byte(ScanState *scan, unsigned char next) {
  if (scan->cursor.open_count == 0 && scan->cursor.hidden.waiting_count == 0)
    return false;
  close_open_bytes(&scan->cursor, next, scan->rules, &scan->found);
  deliver_records(scan);
  return scan->stopped || limit_reached(&scan->cursor, scan->rules);
}

ScanState start_scan(const ScanRules *rules, ScanBuffers *buffers,
                     RecordSink sink, ScanCore core, size_t block_size,
                     const std::atomic<bool> *stop) {
  return {{},    rules, buffers, {buffers->records, 0}, sink, core, block_size,
          false, stop,  0};
}

void finish_outcome(const ScanCursor *cursor, ScanOutcome *outcome) {
  outcome->junk_count = cursor->junk_count;
  outcome->first = cursor->first;
  // The bad bytes are the findings that no other rule counted.
  int64_t bad_bytes = cursor->junk_count;
  for (size_t rule = 0; rule < RULE_COUNT; ++rule) {
    const int64_t count = cursor->layout.counts[rule];
    outcome->rule_counts[rule] = count;
    bad_bytes -= count;
    if (count != 0)
      outcome->status |= status_of_rule(static_cast<Rule>(rule));
  }
  outcome->rule_counts[static_cast<size_t>(Rule::BAD_BYTE)] = bad_bytes;
  if (bad_bytes != 0)
    outcome->status |= STATUS_JUNK;
  outcome->scanned_end = cursor->offset;
  outcome->last_line = cursor->line + 1;
  outcome->last_column = cursor->column;
}

BlockEnd scan_range(int fd, int64_t position, int64_t end, ScanState *scan,
                    ScanOutcome *outcome) {
  unsigned char *buffer = scan->buffers->data;
  while (position < end) {
    if (stop_requested(scan))
      return BlockEnd::LIMIT;
    const size_t want = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(scan->block_size), end - position));
    const ssize_t got = read_through_signals(fd, buffer, want);
    if (got < 0) {
      // A failing disk or network file system gets no second try: the
      // failure is the outcome, however a retry might go.
      note_read_failure(position, got, outcome);
      return BlockEnd::FAILED;
    }
    if (got == 0) {
      // A file that ended early ends the scan at its end; one that has grown
      // again leaves the rest of the range to the blocks.
      const BlockEnd bytewise = scan_bytewise(fd, want, scan, outcome);
      if (bytewise != BlockEnd::GO_ON)
        return bytewise;
      position += static_cast<int64_t>(want);
      continue;
    }
    // The first block decides whether the file is binary.
    if (scan->binary_window != 0 && position == 0 &&
        starts_binary(fd, scan->binary_window, buffer,
                      static_cast<size_t>(got))) {
      outcome->binary = true;
      return BlockEnd::LIMIT;
    }
    position += got;
    scan->read_end = position;
    if (scan_block(scan, buffer, static_cast<size_t>(got)))
      return BlockEnd::LIMIT;
  }
  return BlockEnd::GO_ON;
}

BlockEnd scan_from(int fd, int64_t position, int64_t end, ScanState *scan,
                   ScanOutcome *outcome) {
  if (lseek(fd, position, SEEK_SET) != position) {
    note_read_failure(position, -1, outcome);
    return BlockEnd::FAILED;
  }
  return scan_range(fd, position, end, scan, outcome);
}

bool probe_last_byte(int fd, int64_t file_size, const ScanRules *rules,
                     ScanOutcome *outcome) {
  unsigned char last_byte = 0;
  const ssize_t probed =
      pread_through_signals(fd, &last_byte, 1, file_size - 1);
  if (probed != 1) {
    outcome->failure = ScanFailure::PROBE;
    outcome->failed_offset = file_size - 1;
    outcome->error = probed < 0 ? errno : 0;
    return false;
  }
  outcome->status |= final_line_end_status(last_byte, rules);
  return true;
}

ScanOutcome scan_on_one_thread(int fd, int64_t file_size,
                               const ScanRules *rules, ScanBuffers *buffers,
                               RecordSink sink, ScanCore core,
                               const std::atomic<bool> *stop,
                               bool skip_binary) {
  ScanOutcome outcome = {};
  if (file_size == 0)
    return outcome;
  const int64_t binary_window =
      skip_binary ? std::min(file_size, BINARY_WINDOW) : 0;
  if (file_size <= static_cast<int64_t>(READ_BUFFER_SIZE)) {
    ScanState scan =
        start_scan(rules, buffers, sink, core, READ_BUFFER_SIZE, stop);
    scan.binary_window = binary_window;
    if (scan_in_one_read(fd, file_size, &scan, &outcome)) {
      if (outcome.binary)
        return outcome;
      finish_outcome(&scan.cursor, &outcome);
      return outcome;
    }
  }
  if (!probe_last_byte(fd, file_size, rules, &outcome))
    return outcome;
#ifdef POSIX_FADV_SEQUENTIAL
  // A larger read-ahead helps a cold file; a small one is read in one go.
  if (file_size > static_cast<int64_t>(READ_BUFFER_SIZE))
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  ScanState scan =
      start_scan(rules, buffers, sink, core, READ_BUFFER_SIZE, stop);
  scan.binary_window = binary_window;
  const BlockEnd end = scan_range(fd, 0, file_size, &scan, &outcome);
  if (outcome.binary)
    return binary_outcome();
  if (end == BlockEnd::GO_ON)
    judge_open_at_end(&scan);
  finish_outcome(&scan.cursor, &outcome);
  return outcome;
}
