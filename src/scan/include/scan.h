// The scan library's face: rules from byte values, and the scan of one open
// file. No output, no process exit, no mutable global state. Each scan works
// in the buffers its caller hands it, so that several threads can scan at
// once, each with its own. A big file can be scanned in parts on several
// threads with the same outcome.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

constexpr uint8_t STATUS_JUNK = 0x01; // at least one bad byte was met
constexpr uint8_t STATUS_NOEOL =
    0x80; // non-empty file without a final line feed

// A limit of bad bytes that no scan reaches.
constexpr int64_t NO_LIMIT = INT64_MAX;

// Where a bad byte stands: line and column count from 1, offset from 0.
struct BadByte {
  int64_t byte_value;
  int64_t offset;
  int64_t line;
  int64_t column;
};

// What does not change during a scan.
struct ScanRules {
  // Every byte value: 9, 10, 32..126 and the accepted values.
  bool acceptable[256];
  int64_t max_junk;
  bool collect; // keep every bad byte for its report lines
  // The fast cores' table below is `acceptable` without the bytes from 128
  // up under `utf8` (blocks holding them go to the byte-by-byte judgement).
  // True when that table holds exactly 9, 10 and 32..126, so that a range
  // test can stand in for it.
  bool builtin_only;
  // That table by low nibble: bit h of rows[0][l] stands for the byte
  // h * 16 + l, bit h of rows[1][l] for the byte (h + 8) * 16 + l.
  uint8_t nibble_rows[2][16];
  // The accepted values from 0 to 255, each once, in the order given: what
  // the reference core looks through, byte by byte.
  uint8_t accepted[256];
  size_t accepted_count;
  // Bytes from 128 up are acceptable in a well-formed UTF-8 character that
  // is not a C1 control (U+0080..U+009F), or when `acceptable` says so.
  bool utf8;
  // A carriage return is acceptable just before a line feed; false when 13
  // is acceptable anyway.
  bool crlf;
  // utf8 or crlf: some bytes are judged by the bytes around them, so a
  // scan carries what it has not judged yet from call to call.
  bool by_neighbours;
};

// The rules that judge bytes by their neighbours, beside the byte values.
struct TextRules {
  bool utf8;
  bool crlf;
};

// Rules that accept 9, 10, 32..126 and the `accepted` values (those outside
// 0..255 accept nothing), stop a scan once `max_junk` bad bytes are met
// (NO_LIMIT for never) and, with `keep_records`, hand every bad byte's record
// to the caller; without, only the first one is kept, and the count.
ScanRules make_scan_rules(std::span<const int64_t> accepted, int64_t max_junk,
                          bool keep_records);

// make_scan_rules's rules with UTF-8 and CR LF judged as `text` asks. A value
// in `accepted` stays acceptable wherever it stands, and only that byte: the
// bytes around it are still read as they stand.
ScanRules make_text_scan_rules(std::span<const int64_t> accepted,
                               int64_t max_junk, bool keep_records,
                               TextRules text);

// The most records a sink is handed at once.
constexpr size_t RECORDS_PER_BATCH = 512;

// 128 KiB and 256 KiB read a warm 1 GiB file equally fast here (AMD EPYC,
// 15 cores, 2026-12-18: medians of 48 alternating runs 165.5 ms and 168.1
// ms); 64 KiB took 5-10% longer, 512 KiB gained nothing. The smaller one
// keeps the buffer well inside the L2 cache beside the page cache copy.
constexpr size_t READ_BUFFER_SIZE = 128 * 1024;

// What one scan works in.
struct ScanBuffers {
  alignas(4096) unsigned char data[READ_BUFFER_SIZE];
  BadByte records[RECORDS_PER_BATCH];
};

// Why a scan ended before the end of the file.
enum class ScanFailure : uint8_t {
  NONE,
  PROBE, // the last byte could not be read
  READ,  // a byte could not be read
};

// The outcome of one scan.
struct ScanOutcome {
  uint8_t status;     // STATUS_JUNK and STATUS_NOEOL
  int64_t junk_count; // bad bytes met before the end, the limit or a failure
  BadByte first;      // the first bad byte, when junk_count is not 0
  ScanFailure failure;
  // Where the read that failed began, or where the file was found to end
  // before its size.
  int64_t failed_offset;
  int error; // errno of the read that failed; 0 for an early end
  // How far the scan read, and the line (from 1) and column of the last
  // byte it read: the file's last byte when scanned_end is the file size.
  int64_t scanned_end;
  int64_t last_line;
  int64_t last_column;
  // Under ScanOptions::skip_binary: a zero byte stands in the file's first
  // BINARY_WINDOW bytes, and nothing was scanned or delivered.
  bool binary;
};

// How far a file is looked at for a zero byte, which makes it binary (the
// rule of git and GNU grep).
constexpr int64_t BINARY_WINDOW = 8000;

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
  // For tests, a scan core by name: "plain" (the byte-by-byte reference),
  // "portable", "sse2", "avx2" or "neon". Null, or a core this build or
  // processor lacks, leaves the fastest (or the one the build names).
  const char *core = nullptr;
  // The caller's way to end a scan from another thread, or from a signal
  // handler: once it reads true, the scan ends before its next block (and
  // a scan in parts before its next part or block), and the outcome covers
  // only the bytes before, as when the sink ends it. Null: never.
  const std::atomic<bool> *stop = nullptr;
  // Looks at the first BINARY_WINDOW bytes, which come with the scan's first
  // read, for a zero byte before anything is scanned: a binary file ends the
  // scan there, with `binary` set in the outcome.
  bool skip_binary = false;
};

// Scans the first `file_size` bytes of `fd`, which is open for reading at
// position 0, and probes its last byte for a line feed. A read that fails,
// which is not tried again, or ends early stops the scan after the records
// before it have gone to the sink; one that a signal interrupts before it
// delivers anything is no failure, and is made again. The sink is called on the
// calling thread only. The descriptor stays open, its position left anywhere.
ScanOutcome scan_open_file(int fd, int64_t file_size, const ScanRules *rules,
                           ScanBuffers *buffers, RecordSink sink,
                           ScanOptions options);
