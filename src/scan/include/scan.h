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

constexpr uint8_t STATUS_JUNK = 0x01;   // a bad byte or a hidden character
constexpr uint8_t STATUS_LAYOUT = 0x02; // a finding of a layout rule
constexpr uint8_t STATUS_NOEOL =
    0x80; // non-empty file without a final line feed

// A limit of bad bytes that no scan reaches.
constexpr int64_t NO_LIMIT = INT64_MAX;

// What a finding is about. A bad byte is judged by its value and, under
// the rules by neighbours, by the bytes around it; the layout rules by the
// line it stands in; a hidden character by what it is. Every rule but
// BAD_BYTE is off unless the scan's rules turn it on.
enum class Rule : uint8_t {
  BAD_BYTE,            // byte_value: the byte
  TRAILING_WHITESPACE, // the first space or tab of a run before a line end
                       // or the end of the file
  BLANK_AT_EOF,        // the first of the blank lines that end the file
  LINE_END,            // a line end other than the one the rules want
  FINAL_LINE_FEED,     // a final line feed where none is wanted
  BOM,                 // offset 0: a byte order mark where none may stand,
                       // or none where one must
  LONG_LINE,           // the first column past the longest line allowed
  TAB_IN_INDENT,       // a tab in a line's leading white space
  INDENT_WITH_NON_TAB, // the first of a tab width of spaces in a row there
  SPACE_BEFORE_TAB,    // a space right before a tab there
  HIDDEN_UNICODE,      // byte_value: the code point
};
constexpr size_t RULE_COUNT = 11;

// The status bit a finding of `rule` sets.
constexpr uint8_t status_of_rule(Rule rule) {
  return rule == Rule::BAD_BYTE || rule == Rule::HIDDEN_UNICODE ? STATUS_JUNK
                                                                : STATUS_LAYOUT;
}

// Where a finding stands: line and column count from 1, offset from 0. For a
// finding of any rule but BAD_BYTE and HIDDEN_UNICODE, byte_value is the
// byte at the offset, or -1 past the end of the file.
struct BadByte {
  int64_t byte_value;
  int64_t offset;
  int64_t line;
  int64_t column;
  Rule rule = Rule::BAD_BYTE;
};

// Which line ends make findings of Rule::LINE_END.
enum class LineEndRule : uint8_t {
  ANY,
  CRLF, // a line feed not right after a carriage return
  SAME, // a line end of another kind than the file's first one
};

// What the end of a non-empty file must be.
enum class FinalLineFeed : uint8_t {
  REQUIRE, // STATUS_NOEOL when it is missing
  FORBID,  // a finding of Rule::FINAL_LINE_FEED when it is there
  IGNORE,  // neither
};

enum class ByteOrderMark : uint8_t { ANY, FORBID, REQUIRE };

// Which leading white space makes findings (git's tab-in-indent, and
// indent-with-non-tab with space-before-tab).
enum class IndentRule : uint8_t { ANY, SPACES, TABS };

// The rules of a file's layout. Lines end at line feeds; a carriage return
// right before one belongs to the line end, and is never white space.
struct LayoutRules {
  bool trailing_whitespace = false;
  bool blank_at_eof = false;
  LineEndRule line_ends = LineEndRule::ANY;
  FinalLineFeed final_line_feed = FinalLineFeed::REQUIRE;
  // The line end is a lone carriage return: a file must end in one, not in
  // a line feed, for its end to count as a line end.
  bool cr_line_ends = false;
  ByteOrderMark bom = ByteOrderMark::ANY;
  int64_t max_line_length = 0; // in columns; 0: any length
  IndentRule indent = IndentRule::ANY;
  int64_t tab_width = 8; // the spaces that stand for a tab, from 1
  // The line ends are declared LF (--eol=lf, end_of_line = lf, eol=lf),
  // which the scan judges by the byte rule alone (a carriage return is a
  // bad byte): only a fixer, which makes CR LF into LF then, reads it.
  bool lf_declared = false;
};

// The most code points an allow list of hidden characters holds.
constexpr size_t MOST_ALLOWED_HIDDEN = 64;

// Hidden characters: format characters, bidirectional controls and tags
// that show nothing, and the code points let through anyway.
struct HiddenRules {
  bool on = false;
  uint32_t allowed[MOST_ALLOWED_HIDDEN] = {};
  size_t allowed_count = 0;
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
  LayoutRules layout;
  HiddenRules hidden; // turns utf8 on
};

// The rules that judge bytes by their neighbours, beside the byte values,
// and the rules of layout and hidden characters.
struct TextRules {
  bool utf8 = false;
  bool crlf = false;
  LayoutRules layout = {};
  HiddenRules hidden = {};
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
  uint8_t status; // STATUS_JUNK, STATUS_LAYOUT and STATUS_NOEOL
  // Findings of every rule met before the end, the limit or a failure: the
  // limit counts them all. Without any rule but BAD_BYTE, the bad bytes.
  int64_t junk_count;
  BadByte first; // the first finding, when junk_count is not 0
  int64_t rule_counts[RULE_COUNT]; // junk_count by rule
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
