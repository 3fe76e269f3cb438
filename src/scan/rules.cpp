// Byte classification and the byte-by-byte reference core.
#include "rules.h"

#include <cstring>

bool is_acceptable(int32_t value, int64_t *line, const AcceptNode *list) {
  if (value >= 32 && value <= 126)
    return true;
  bool result = false;
  if (value == 10)
    ++*line;
  for (int32_t builtin : BUILTIN_ACCEPTED) {
    if (value == builtin) {
      result = true;
      break;
    }
  }
  for (const AcceptNode *node = list; !result && node != nullptr;
       node = node->next)
    result = value == node->value;
  return result;
}

void build_rules(ScanRules *rules, const RunSettings *settings,
                 const AcceptNode *list) {
  rules->list = list;
  for (int32_t value = 0; value < 256; ++value) {
    int64_t ignored_line = 0;
    rules->acceptable[value] = is_acceptable(value, &ignored_line, list);
  }
  rules->max_junk = settings->max_junk;
  rules->collect = !settings->summary && !settings->quiet;
  rules->builtin_only = true;
  std::memset(rules->nibble_rows, 0, sizeof rules->nibble_rows);
  for (int32_t value = 0; value < 256; ++value) {
    const bool builtin =
        value == 9 || value == 10 || (value >= 32 && value <= 126);
    if (rules->acceptable[value] != builtin)
      rules->builtin_only = false;
    if (rules->acceptable[value])
      rules->nibble_rows[value >> 7][value & 0x0F] |=
          static_cast<uint8_t>(1u << ((value >> 4) & 7));
  }
}

size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        Findings *found) {
  size_t i = 0;
  while (i < size && found->count < FOUND_CAPACITY) {
    const unsigned char byte = data[i++];
    const int64_t previous_line = cursor->line;
    const bool acceptable = is_acceptable(byte, &cursor->line, rules->list);
    cursor->column = cursor->line == previous_line ? cursor->column + 1 : 0;
    if (!acceptable) {
      const BadByte bad = {byte, cursor->offset, cursor->line + 1,
                           cursor->column};
      if (cursor->junk_count == 0)
        cursor->first = bad;
      ++cursor->junk_count;
      if (rules->collect)
        found->bytes[found->count++] = bad;
      if (cursor->junk_count >= rules->max_junk) {
        ++cursor->offset;
        return i;
      }
    }
    ++cursor->offset;
  }
  return i;
}
