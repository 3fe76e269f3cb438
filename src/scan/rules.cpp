// The rules of a scan and the byte-by-byte reference core.
#include "core.h"

#include <cstring>

namespace {

bool builtin_acceptable(int64_t value) {
  return value == 9 || value == 10 || (value >= 32 && value <= 126);
}

// The values in 0..255, each once, in the order given.
void keep_accepted_values(ScanRules *rules, std::span<const int64_t> accepted) {
  bool kept[256] = {};
  rules->accepted_count = 0;
  for (const int64_t value : accepted) {
    if (value < 0 || value > 255 || kept[value])
      continue;
    kept[value] = true;
    rules->accepted[rules->accepted_count++] = static_cast<uint8_t>(value);
  }
}

void fill_acceptable(ScanRules *rules, std::span<const int64_t> accepted) {
  for (int32_t value = 0; value < 256; ++value)
    rules->acceptable[value] = builtin_acceptable(value);
  for (const int64_t value : accepted)
    if (value >= 0 && value <= 255)
      rules->acceptable[value] = true;
}

void fill_nibble_rows(ScanRules *rules) {
  rules->builtin_only = true;
  std::memset(rules->nibble_rows, 0, sizeof rules->nibble_rows);
  for (int32_t value = 0; value < 256; ++value) {
    if (rules->acceptable[value] != builtin_acceptable(value))
      rules->builtin_only = false;
    if (rules->acceptable[value])
      rules->nibble_rows[value >> 7][value & 0x0F] |=
          static_cast<uint8_t>(1u << ((value >> 4) & 7));
  }
}

// The plain rule, apart from the table the fast cores use.
bool plain_rule_accepts(unsigned char byte, const ScanRules *rules) {
  if ((byte >= 32 && byte <= 126) || byte == 9 || byte == 10)
    return true;
  for (size_t i = 0; i < rules->accepted_count; ++i)
    if (byte == rules->accepted[i])
      return true;
  return false;
}

} // namespace

ScanRules make_scan_rules(std::span<const int64_t> accepted, int64_t max_junk,
                          bool keep_records) {
  ScanRules rules = {};
  fill_acceptable(&rules, accepted);
  fill_nibble_rows(&rules);
  keep_accepted_values(&rules, accepted);
  rules.max_junk = max_junk;
  rules.collect = keep_records;
  return rules;
}

size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        RecordBatch *found) {
  size_t i = 0;
  while (i < size && found->count < RECORDS_PER_BATCH) {
    const unsigned char byte = data[i++];
    if (byte == '\n') {
      ++cursor->line;
      cursor->column = 0;
    } else {
      ++cursor->column;
    }
    if (!plain_rule_accepts(byte, rules)) {
      const BadByte bad = {byte, cursor->offset, cursor->line + 1,
                           cursor->column};
      if (cursor->junk_count == 0)
        cursor->first = bad;
      ++cursor->junk_count;
      if (rules->collect)
        found->records[found->count++] = bad;
      if (cursor->junk_count >= rules->max_junk) {
        ++cursor->offset;
        return i;
      }
    }
    ++cursor->offset;
  }
  return i;
}
