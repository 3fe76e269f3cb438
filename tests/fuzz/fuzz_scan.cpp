// Differential fuzzing of the scan cores: random bytes, a random accept
// list, a random limit and random block boundaries go through the
// byte-by-byte reference core and every fast core this processor runs; any
// difference in the bad bytes found, their positions, the counts or the
// first record is a failure. With mode bit 7 random layout rules are on
// too, and the end of the file is judged after the blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core.h"
#include "fuzz_input.h"
#include "process_end.h"

void fuzz_end_process(int status) { throw ProcessEnded{status}; }

namespace {

const char *const FAST_CORES[] = {"portable", "sse2", "avx2", "neon"};

struct Outcome {
  std::vector<BadByte> reported;
  ScanCursor cursor;
};

bool same_junk(const BadByte &a, const BadByte &b) {
  return a.byte_value == b.byte_value && a.offset == b.offset &&
         a.line == b.line && a.column == b.column && a.rule == b.rule;
}

// Feeds the bytes to the core in the given blocks, as the file loop does.
Outcome run_core(ScanCore core, const std::vector<unsigned char> &bytes,
                 const std::vector<size_t> &blocks, const ScanRules *rules) {
  static BadByte records[RECORDS_PER_BATCH];
  RecordBatch found = {records, 0};
  Outcome outcome = {{}, {}};
  size_t start = 0;
  for (size_t block : blocks) {
    const size_t size = std::min(block, bytes.size() - start);
    size_t done = 0;
    while (done < size) {
      done += core(bytes.data() + start + done, size - done, &outcome.cursor,
                   rules, &found);
      outcome.reported.insert(outcome.reported.end(), found.records,
                              found.records + found.count);
      found.count = 0;
      if (outcome.cursor.junk_count >= rules->max_junk)
        return outcome;
    }
    start += size;
  }
  // The end of the file, as the file scan judges it.
  if (outcome.cursor.open_count != 0)
    close_open_bytes(&outcome.cursor, -1, rules, &found);
  if (layout_rules_on(rules))
    layout_finish(&outcome.cursor, rules, &found);
  outcome.reported.insert(outcome.reported.end(), found.records,
                          found.records + found.count);
  found.count = 0;
  return outcome;
}

void compare(const Outcome &reference, const Outcome &fast) {
  if (reference.reported.size() != fast.reported.size())
    std::abort();
  for (size_t i = 0; i < reference.reported.size(); ++i)
    if (!same_junk(reference.reported[i], fast.reported[i]))
      std::abort();
  const ScanCursor &a = reference.cursor, &b = fast.cursor;
  if (a.offset != b.offset || a.line != b.line || a.column != b.column ||
      a.junk_count != b.junk_count || !same_junk(a.first, b.first) ||
      a.open_count != b.open_count ||
      !std::equal(a.open, a.open + a.open_count, b.open) ||
      !std::equal(a.layout.counts, a.layout.counts + RULE_COUNT,
                  b.layout.counts))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input input = {data, size};
  // Header: accept list, limit, mode, block sizes; the rest is the file.
  const std::vector<int64_t> accepted = take_accept_list(&input);
  const uint8_t limit_byte = take_byte(&input);
  const uint8_t mode = take_byte(&input);
  std::vector<size_t> blocks;
  const size_t block_count = 1 + take_byte(&input) % 6;
  for (size_t i = 0; i < block_count; ++i)
    blocks.push_back(1 + take_byte(&input) * (1 + take_byte(&input) % 8));
  const LayoutRules layout =
      (mode & 0x80) != 0 ? take_layout_rules(&input) : LayoutRules{};
  std::vector<unsigned char> bytes(input.data, input.data + input.size);
  // Line feeds are common in text: let the mode make many of them; under
  // layout rules spaces, tabs and carriage returns too.
  if (mode & 0x10)
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] % 3 == 0)
        bytes[i] = '\n';
  if (mode & 0x80)
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] % 4 == 1)
        bytes[i] = " \t\r "[(bytes[i] >> 2) % 4];
  blocks.push_back(bytes.size());

  int64_t max_junk =
      limit_byte == 0 ? static_cast<int64_t>(bytes.size()) : limit_byte;
  if (max_junk == 0)
    max_junk = 1;
  // Bits 5 and 6 judge UTF-8 and CR LF by their neighbours, bit 3 hidden
  // characters too.
  TextRules text = {(mode & 0x20) != 0, (mode & 0x40) != 0, layout};
  text.hidden.on = (mode & 0x08) != 0;
  const ScanRules rules =
      make_text_scan_rules(accepted, max_junk, (mode & 1) == 0, text);

  const Outcome reference = run_core(scan_block_plain, bytes, blocks, &rules);
  for (const char *name : FAST_CORES) {
    const ScanCore core = scan_core_named(name);
    if (core != nullptr)
      compare(reference, run_core(core, bytes, blocks, &rules));
  }
  return 0;
}
