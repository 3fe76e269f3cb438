// The scan on one thread: block reads through a core into the sink, read
// byte by byte after a block read that found the file ending early, the
// probe of the last byte and the one read that takes a small file whole.
// The scan in parts carries its parts through these too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core.h"

inline bool limit_reached(const ScanCursor *cursor, const ScanRules *rules) {
  return cursor->junk_count >= rules->max_junk;
}

// read and pread, made again when a signal handler interrupts them before
// they deliver anything, whether or not it was installed with SA_RESTART:
// that is no failure of the file. Any other failure comes back at once.
ssize_t read_through_signals(int fd, void *buffer, size_t size);
ssize_t pread_through_signals(int fd, void *buffer, size_t size,
                              int64_t offset);

// What one scan on the calling thread carries from block to block.
struct ScanState {
  ScanCursor cursor;
  const ScanRules *rules;
  ScanBuffers *buffers;
  RecordBatch found; // in buffers->records
  RecordSink sink;
  ScanCore core;
  size_t block_size;
  bool stopped;                  // by the sink or the caller's stop
  const std::atomic<bool> *stop; // the caller's, or null
  int64_t read_end;              // where the bytes this scan has read end
  // How many of the file's first bytes are looked at for a zero byte before
  // the first block is scanned; 0: none.
  int64_t binary_window = 0;
};

ScanState start_scan(const ScanRules *rules, ScanBuffers *buffers,
                     RecordSink sink, ScanCore core, size_t block_size,
                     const std::atomic<bool> *stop);

// Whether the caller wants the scan to end; notes it in the state.
inline bool stop_requested(ScanState *scan) {
  if (scan->stop != nullptr && scan->stop->load(std::memory_order_relaxed))
    scan->stopped = true;
  return scan->stopped;
}

enum class BlockEnd { GO_ON, LIMIT, FAILED };

// Reads from the descriptor's position, which is `position`, up to `end`,
// or until the limit or a failure.
BlockEnd scan_range(int fd, int64_t position, int64_t end, ScanState *scan,
                    ScanOutcome *outcome);

// scan_range from `position` on, wherever the descriptor stands.
BlockEnd scan_from(int fd, int64_t position, int64_t end, ScanState *scan,
                   ScanOutcome *outcome);

// Under rules by neighbours, judges the bytes the scan holds open once the
// file's last byte is read, and under layout rules makes the findings the
// end of the file decides.
void judge_open_at_end(ScanState *scan);

// Judges the bytes the scan holds open given the byte after them, one that
// cannot continue them. True when the limit, or the sink, stops the scan.
bool judge_open_before_byte(ScanState *scan, unsigned char next);

// Notes NOEOL as the rules want it; false when the last byte cannot be
// read.
bool probe_last_byte(int fd, int64_t file_size, const ScanRules *rules,
                     ScanOutcome *outcome);

// Puts the cursor's counts, by rule, and first finding into the outcome.
void finish_outcome(const ScanCursor *cursor, ScanOutcome *outcome);

// The whole scan on the calling thread, in blocks of the buffer's size.
ScanOutcome scan_on_one_thread(int fd, int64_t file_size,
                               const ScanRules *rules, ScanBuffers *buffers,
                               RecordSink sink, ScanCore core,
                               const std::atomic<bool> *stop,
                               bool skip_binary = false);

// The outcome of a file that starts binary: nothing scanned.
inline ScanOutcome binary_outcome() {
  ScanOutcome outcome = {};
  outcome.binary = true;
  return outcome;
}

// Whether a zero byte stands in the first min(file_size, BINARY_WINDOW)
// bytes of `fd`, of which `buffer` (of READ_BUFFER_SIZE bytes) holds the
// first `got`: the rest of the window, if any, is read behind them with
// pread. A read that fails ends the look there; the scan meets the failure
// itself.
bool starts_binary(int fd, int64_t file_size, unsigned char *buffer,
                   size_t got);
