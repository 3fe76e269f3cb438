// Differential fuzzing of the scan in parts: random bytes, a random accept
// list, limit and option set, random part and block sizes and thread
// counts, scanned in parts with the fastest core and on one thread with the
// byte-by-byte reference core; any difference in the records, the counts,
// the first record, the status or a failure is a failure.
#include <sys/mman.h>
#include <unistd.h>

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
  return std::make_tuple(bad.byte_value, bad.offset, bad.line, bad.column);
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
      (a.junk_count != 0 && fields(a.first) != fields(b.first)))
    std::abort();
  if (reference.records.size() != parts.records.size())
    std::abort();
  for (size_t i = 0; i < reference.records.size(); ++i)
    if (fields(reference.records[i]) != fields(parts.records[i]))
      std::abort();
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
  // Header: accept list, limit, mode, part size, block size, threads; the
  // rest is the file.
  const std::vector<int64_t> accepted = take_accept_list(&input);
  const uint8_t limit_byte = take_byte(&input);
  const uint8_t mode = take_byte(&input);
  const int64_t part_size = 1 + take_byte(&input) * (1 + take_byte(&input) % 8);
  const size_t block_size = 1 + take_byte(&input) % 64;
  const unsigned threads = 2 + take_byte(&input) % 4;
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
  // Bits 5 and 6 judge UTF-8 and CR LF by their neighbours.
  const TextRules text = {(mode & 0x20) != 0, (mode & 0x40) != 0};
  const ScanRules rules =
      make_text_scan_rules(accepted, max_junk, keep_records, text);

  const int fd = file_holding(bytes);
  const PartPlan plan = {0, 1, part_size, block_size};
  const Result reference = scan(fd, file_size, &rules, {.core = "plain"});
  compare(reference,
          scan(fd, file_size, &rules, {.threads = threads, .plan = &plan}));
  close(fd);
  return 0;
}
