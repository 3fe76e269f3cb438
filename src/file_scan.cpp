#include "file_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool limit_reached(const ScanCursor *cursor, const ScanRules *rules) {
  return cursor->junk_count >= rules->max_junk;
}

// What one scan carries from block to block.
struct ScanState {
  ScanCursor cursor;
  const ScanRules *rules;
  ScanBuffers *buffers;
  RecordSink sink;
  ScanCore core;
};

void deliver_findings(ScanState *scan) {
  Findings *found = &scan->buffers->found;
  if (found->count == 0)
    return;
  scan->sink.take(scan->sink.context, found->bytes, found->count);
  found->count = 0;
}

// Runs the core over one block until all of it is consumed or the limit is
// reached, delivering records as it goes. Returns true when the limit
// stopped it.
bool scan_block(ScanState *scan, const unsigned char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    done += scan->core(data + done, size - done, &scan->cursor, scan->rules,
                       &scan->buffers->found);
    deliver_findings(scan);
    if (limit_reached(&scan->cursor, scan->rules))
      return true;
  }
  return false;
}

enum class BlockEnd { GO_ON, LIMIT, FAILED };

// Reads one block byte by byte after a failed block read, so that a read
// that fails does so at the very byte at which it fails.
BlockEnd scan_bytewise(int fd, size_t size, ScanState *scan,
                       FileScan *outcome) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte;
    const ssize_t got = read(fd, &byte, 1);
    if (got != 1) {
      outcome->failure = ScanFailure::READ;
      outcome->failed_offset = scan->cursor.offset;
      outcome->error = got < 0 ? errno : 0;
      return BlockEnd::FAILED;
    }
    if (scan_block(scan, &byte, 1))
      return BlockEnd::LIMIT;
  }
  return BlockEnd::GO_ON;
}

// Reads from the descriptor's position up to file_size, or until the limit
// or a failure.
void scan_descriptor(int fd, int64_t file_size, ScanState *scan,
                     FileScan *outcome) {
  int64_t position = 0;
#ifdef POSIX_FADV_SEQUENTIAL
  // A larger read-ahead helps a cold file; a small one is read in one go.
  if (file_size > static_cast<int64_t>(READ_BUFFER_SIZE))
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  unsigned char *buffer = scan->buffers->data;
  while (position < file_size) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(READ_BUFFER_SIZE, file_size - position));
    const ssize_t got = read(fd, buffer, want);
    if (got <= 0) {
      // A read that fails again ends the scan inside; one that now succeeds
      // leaves the rest of the file to the blocks.
      if (scan_bytewise(fd, want, scan, outcome) != BlockEnd::GO_ON)
        return;
      position += static_cast<int64_t>(want);
      continue;
    }
    position += got;
    if (scan_block(scan, buffer, static_cast<size_t>(got)))
      return;
  }
}

// A file that fits in the buffer comes in one read, which also shows its
// last byte. Returns false, with the descriptor back at position 0, when that
// read comes back short or fails: the file is then read as any other.
bool scan_in_one_read(int fd, int64_t file_size, ScanState *scan,
                      FileScan *outcome) {
  unsigned char *buffer = scan->buffers->data;
  const size_t size = static_cast<size_t>(file_size);
  const ssize_t got = read(fd, buffer, size);
  if (got != file_size) {
    lseek(fd, 0, SEEK_SET);
    return false;
  }
  if (buffer[size - 1] != '\n')
    outcome->status |= STATUS_NOEOL;
  scan_block(scan, buffer, size);
  return true;
}

} // namespace

FileScan scan_open_file(int fd, int64_t file_size, const ScanRules *rules,
                        ScanBuffers *buffers, RecordSink sink) {
  FileScan outcome = {};
  if (file_size == 0)
    return outcome;
  buffers->found.count = 0;
  ScanState scan = {{}, rules, buffers, sink, chosen_scan_core()};
  if (file_size > static_cast<int64_t>(READ_BUFFER_SIZE) ||
      !scan_in_one_read(fd, file_size, &scan, &outcome)) {
    unsigned char last_byte = 0;
    const ssize_t probed = pread(fd, &last_byte, 1, file_size - 1);
    if (probed != 1) {
      outcome.failure = ScanFailure::PROBE;
      outcome.failed_offset = file_size - 1;
      outcome.error = probed < 0 ? errno : 0;
      return outcome;
    }
    if (last_byte != '\n')
      outcome.status |= STATUS_NOEOL;
    scan_descriptor(fd, file_size, &scan, &outcome);
  }
  outcome.junk_count = scan.cursor.junk_count;
  outcome.first = scan.cursor.first;
  if (outcome.junk_count != 0)
    outcome.status |= STATUS_JUNK;
  return outcome;
}
