// The scan in parts: a big file cut into parts that several threads count
// at once, without records, and then carried through in file order on the
// calling thread, whose one-thread scan reads again only what it must for
// the records, the limit and any failure.
#pragma once

#include <cstdint>

#include "read_scan.h"

// Scans the whole file as scan_on_one_thread does, with the same outcome
// and records: its first block on the calling thread alone, the rest in
// parts on up to `threads` threads, the calling one among them.
ScanOutcome scan_in_parts(int fd, int64_t file_size, const ScanRules *rules,
                          ScanBuffers *buffers, RecordSink sink, ScanCore core,
                          unsigned threads, const PartPlan *plan,
                          const std::atomic<bool> *stop);
