// The scan of one open file, as a library: no output, no process exit, no
// mutable global state. Each scan works in the buffers its caller hands it,
// so that several threads can scan at once, each with its own. A big file
// can be scanned in parts on several threads with the same outcome.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules.h"

// 128 KiB and 256 KiB read a warm 1 GiB file equally fast here (AMD EPYC,
// 15 cores, 2026-12-18: medians of 48 alternating runs 165.5 ms and 168.1
// ms); 64 KiB took 5-10% longer, 512 KiB gained nothing. The smaller one
// keeps the buffer well inside the L2 cache beside the page cache copy.
constexpr size_t READ_BUFFER_SIZE = 128 * 1024;

// What one scan works in.
struct ScanBuffers {
  alignas(4096) unsigned char data[READ_BUFFER_SIZE];
  Findings found;
};

// Why a scan ended before the end of the file.
enum class ScanFailure : uint8_t {
  NONE,
  PROBE, // the last byte could not be read
  READ,  // a byte could not be read
};

// The outcome of one scan.
struct FileScan {
  uint8_t status;     // STATUS_JUNK and STATUS_NOEOL
  int64_t junk_count; // bad bytes met before the end, the limit or a failure
  BadByte first;      // the first bad byte, when junk_count is not 0
  ScanFailure failure;
  int64_t failed_offset; // the byte that could not be read
  int error;             // errno of that read; 0 when it delivered nothing
};

// Receives the records of the bad bytes in file order, a batch at a time,
// when the rules collect them. Returns false to end the scan there, when
// the caller has no more use for it (its output failed): the outcome then
// covers only the bytes up to that batch's last record.
struct RecordSink {
  bool (*take)(void *context, const BadByte *records, size_t count);
  void *context;
};

// How a big file is cut into parts. The tests choose small sizes, so that a
// small file is cut into many parts.
struct PartPlan {
  int64_t threshold;        // the smallest file scanned in parts
  int64_t bytes_per_thread; // the least that pays for one more thread
  int64_t part_size;        // 0: worked out from the file size and threads
  size_t block_size;        // bytes per read, 1 to READ_BUFFER_SIZE
};

// The plan measured for this machine; see file_scan.cpp.
extern const PartPlan DEFAULT_PART_PLAN;

// The CPUs this process may run on, at least 1.
unsigned usable_cpu_count();

// How one file is scanned. The outcome and the records are the same
// whatever the options.
struct ScanOptions {
  // The most threads, the calling one among them: a file of at least the
  // plan's threshold is scanned in parts on up to this many (and no more
  // than the CPUs this process may run on). 1: the calling thread only.
  unsigned threads = 1;
  const PartPlan *plan = nullptr; // null: DEFAULT_PART_PLAN
  // For tests, a scan core by name, as scan_core_named takes it; null, or a
  // core this build or processor lacks, leaves chosen_scan_core's.
  const char *core = nullptr;
};

// Scans the first `file_size` bytes of `fd`, which is open for reading at
// position 0, and probes its last byte for a line feed. A read that fails
// or ends early stops the scan after the records before the failing byte
// have gone to the sink. The sink is called on the calling thread only. The
// descriptor stays open, its position left anywhere.
FileScan scan_open_file(int fd, int64_t file_size, const ScanRules *rules,
                        ScanBuffers *buffers, RecordSink sink,
                        ScanOptions options);
