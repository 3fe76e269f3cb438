// Differential fuzzing of the scan in parts: random bytes, a random accept
// list, limit and option set, random part and block sizes and thread
// counts, scanned in parts with the fastest core and on one thread with the
// byte-by-byte reference core; any difference in the records, the counts,
// the first record, the status or a failure is a failure.
//
// With mode bit 5 one byte of the file is written while the scan in parts
// runs, before a chosen read of it (stand-ins for read and pread count
// them). The outcome is then held to what holds of any scan of a file that
// changes under it: each record is a byte the file held at its offset,
// bad, in file order, and every byte bad before and after the write is
// reported, up to the limit.
//
// With bit 7 of the threads byte random layout rules are on too, on a file
// that stays as it is.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "fuzz_input.h"
#include "process_end.h"
#include "scan.h"

void fuzz_end_process(int status) { throw ProcessEnded{status}; }

namespace {

// The write staged for the scan in parts: before read number `at` of
// descriptor `fd` (the probe and the counting's preads among them), the
// byte at `offset` becomes `value`.
struct StagedWrite {
  int fd = -1;
  uint32_t at;
  int64_t offset;
  unsigned char value;
};

StagedWrite staged;
std::atomic<uint32_t> reads_seen{0};
std::atomic<bool> written{false};

void write_when_due(int fd) {
  if (fd != staged.fd || reads_seen.fetch_add(1) != staged.at ||
      written.exchange(true))
    return;
  if (pwrite(fd, &staged.value, 1, staged.offset) != 1)
    std::abort();
}

} // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t size) {
  write_when_due(fd);
  return syscall(SYS_read, fd, buffer, size);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  write_when_due(fd);
  return syscall(SYS_pread64, fd, buffer, size, offset);
}

namespace {

struct Result {
  ScanOutcome outcome;
  std::vector<BadByte> records;
};

bool keep_records(void *context, const BadByte *records, size_t count) {
  auto *kept = static_cast<std::vector<BadByte> *>(context);
  kept->insert(kept->end(), records, records + count);
  return true;
}

auto fields(const BadByte &bad) {
  return std::make_tuple(bad.byte_value, bad.offset, bad.line, bad.column,
                         bad.rule);
}

Result scan(int fd, int64_t size, const ScanRules *rules, ScanOptions options) {
  static ScanBuffers buffers;
  Result result = {{}, {}};
  lseek(fd, 0, SEEK_SET);
  const RecordSink sink = {keep_records, &result.records};
  result.outcome = scan_open_file(fd, size, rules, &buffers, sink, options);
  return result;
}

void compare(const Result &reference, const Result &parts) {
  const ScanOutcome &a = reference.outcome, &b = parts.outcome;
  if (a.status != b.status || a.junk_count != b.junk_count ||
      a.failure != b.failure || a.failed_offset != b.failed_offset ||
      a.error != b.error ||
      (a.junk_count != 0 && fields(a.first) != fields(b.first)) ||
      !std::equal(a.rule_counts, a.rule_counts + RULE_COUNT, b.rule_counts))
    std::abort();
  if (reference.records.size() != parts.records.size())
    std::abort();
  for (size_t i = 0; i < reference.records.size(); ++i)
    if (fields(reference.records[i]) != fields(parts.records[i]))
      std::abort();
}

// The outcome of a scan in parts of `before` during which one byte became
// what `after` holds there.
void check_changed(const std::vector<unsigned char> &before,
                   const std::vector<unsigned char> &after, size_t changed_at,
                   const ScanRules *rules, const Result &parts) {
  const ScanOutcome &outcome = parts.outcome;
  if (outcome.failure != ScanFailure::NONE ||
      outcome.junk_count > rules->max_junk ||
      (outcome.junk_count != 0) != ((outcome.status & STATUS_JUNK) != 0))
    std::abort();
  const bool last_is_lf = (outcome.status & STATUS_NOEOL) == 0;
  if (last_is_lf != (before.back() == '\n') &&
      last_is_lf != (after.back() == '\n'))
    std::abort();
  auto held = [&](const BadByte &bad) {
    const auto at = static_cast<size_t>(bad.offset);
    return bad.offset >= 0 && at < before.size() && bad.byte_value >= 0 &&
           bad.byte_value < 256 && !rules->acceptable[bad.byte_value] &&
           (before[at] == bad.byte_value || after[at] == bad.byte_value);
  };
  if (outcome.junk_count != 0 && !held(outcome.first))
    std::abort();
  if (!rules->collect)
    return;
  // Where the write leaves the line feeds alone, lines and columns are
  // those of either state.
  const bool same_lines =
      (before[changed_at] == '\n') == (after[changed_at] == '\n');
  int64_t line = 1, line_start = 0, counted_to = 0;
  for (const BadByte &bad : parts.records) {
    for (; same_lines && counted_to < bad.offset; ++counted_to)
      if (before[static_cast<size_t>(counted_to)] == '\n') {
        ++line;
        line_start = counted_to + 1;
      }
    if (same_lines &&
        (bad.line != line || bad.column != bad.offset - line_start + 1))
      std::abort();
  }
  if (static_cast<int64_t>(parts.records.size()) != outcome.junk_count)
    std::abort();
  for (size_t i = 0; i < parts.records.size(); ++i)
    if (!held(parts.records[i]) ||
        (i > 0 && parts.records[i].offset <= parts.records[i - 1].offset))
      std::abort();
  // Bad in both states, before the limit: reported.
  const bool limited = outcome.junk_count >= rules->max_junk;
  const auto reported_up_to = static_cast<size_t>(
      limited ? parts.records.back().offset : outcome.scanned_end);
  size_t next = 0;
  for (size_t at = 0; at < reported_up_to; ++at) {
    while (next < parts.records.size() &&
           static_cast<size_t>(parts.records[next].offset) < at)
      ++next;
    if (!rules->acceptable[before[at]] && !rules->acceptable[after[at]] &&
        (next == parts.records.size() ||
         static_cast<size_t>(parts.records[next].offset) != at))
      std::abort();
  }
}

int file_holding(const std::vector<unsigned char> &bytes) {
  const int fd = memfd_create("fuzz_parallel", 0);
  if (fd < 0)
    std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      std::abort();
    done += static_cast<size_t>(n);
  }
  return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input input = {data, size};
  // Header: accept list, limit, mode, part size, block size, threads and,
  // with mode bit 5, the write; the rest is the file.
  const std::vector<int64_t> accepted = take_accept_list(&input);
  const uint8_t limit_byte = take_byte(&input);
  const uint8_t mode = take_byte(&input);
  const int64_t part_size = 1 + take_byte(&input) * (1 + take_byte(&input) % 8);
  const size_t block_size = 1 + take_byte(&input) % 64;
  const uint8_t threads_byte = take_byte(&input);
  const unsigned threads = 2 + threads_byte % 4;
  const bool layout_on = (threads_byte & 0x80) != 0;
  const LayoutRules layout =
      layout_on ? take_layout_rules(&input) : LayoutRules{};
  // With bit 5, the write: before which read, where, what.
  const bool changes = (mode & 0x20) != 0 && !layout_on;
  const uint32_t write_at = changes ? take_byte(&input) % 32 : 0;
  const int64_t write_offset_high = changes ? take_byte(&input) : 0;
  const int64_t write_offset =
      write_offset_high * 256 + (changes ? take_byte(&input) : 0);
  const auto write_value =
      static_cast<unsigned char>(changes ? take_byte(&input) : 0);
  std::vector<unsigned char> bytes(input.data, input.data + input.size);
  // Line feeds are common in text: let the mode make many of them.
  if (mode & 0x10)
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] % 3 == 0)
        bytes[i] = '\n';
  const auto file_size = static_cast<int64_t>(bytes.size());

  // Bit 0 for --summary (the file size, or with bit 3 no limit), bit 1 for
  // --quiet (limit 1), bit 2 for counts without records up to the limit
  // byte.
  int64_t max_junk = limit_byte == 0 ? file_size : limit_byte;
  bool keep_records = true;
  if (mode & 1) {
    keep_records = false;
    max_junk = (mode & 8) != 0 ? NO_LIMIT : file_size;
  } else if (mode & 2) {
    keep_records = false;
    max_junk = 1;
  } else if (mode & 4) {
    keep_records = false;
  }
  if (max_junk == 0)
    max_junk = 1;
  // Bits 6 and 7 judge UTF-8 and CR LF by their neighbours, on a file that
  // stays as it is: what a changed file may give is held to the byte rule.
  TextRules text = {!changes && (mode & 0x40) != 0,
                    !changes && (mode & 0x80) != 0, layout};
  // Every bit of the mode is taken: hidden characters are judged in half
  // the runs under UTF-8, by the part size, which the inputs vary anyway.
  text.hidden.on = text.utf8 && part_size % 2 == 1;
  const ScanRules rules =
      make_text_scan_rules(accepted, max_junk, keep_records, text);

  const int fd = file_holding(bytes);
  const PartPlan plan = {0, 1, part_size, block_size};
  const Result reference = scan(fd, file_size, &rules, {.core = "plain"});
  if (!changes || bytes.empty()) {
    compare(reference,
            scan(fd, file_size, &rules, {.threads = threads, .plan = &plan}));
    close(fd);
    return 0;
  }
  std::vector<unsigned char> after = bytes;
  const auto offset = static_cast<size_t>(write_offset) % bytes.size();
  after[offset] = write_value;
  staged = {fd, write_at, static_cast<int64_t>(offset), write_value};
  reads_seen = 0;
  written = false;
  const Result parts =
      scan(fd, file_size, &rules, {.threads = threads, .plan = &plan});
  staged.fd = -1;
  // No write: the outcome of the file as it was.
  if (!written)
    compare(reference, parts);
  else
    check_changed(bytes, after, offset, &rules, parts);
  close(fd);
  return 0;
}
