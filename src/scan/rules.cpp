// The rules of a scan and the byte-by-byte reference core.
#include "core.h"
#include "utf8_lead.h"

#include <algorithm>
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

// Under the UTF-8 rule the fast cores' table leaves out the bytes from 128
// up, so that a block holding any goes to the judgement by neighbours.
void fill_nibble_rows(ScanRules *rules) {
  rules->builtin_only = true;
  std::memset(rules->nibble_rows, 0, sizeof rules->nibble_rows);
  const int32_t table_end = rules->utf8 ? 128 : 256;
  for (int32_t value = 0; value < table_end; ++value) {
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

constexpr unsigned char CR = 13;

// Whether `byte` is the next byte of the character the cursor holds open.
bool continues_open_character(const ScanCursor *cursor, unsigned char byte) {
  if (cursor->open_count == 0 || cursor->open[0] == CR)
    return false;
  const Utf8Lead lead = utf8_lead(cursor->open[0]);
  if (cursor->open_count == 1)
    return byte >= lead.low && byte <= lead.high;
  return byte >= 0x80 && byte <= 0xBF;
}

// Counts a bad byte, unless its value is accepted wherever it stands. True
// when it reaches the limit: the cursor then stands just after it.
bool count_bad(const BadByte &bad, ScanCursor *cursor, const ScanRules *rules,
               RecordBatch *found) {
  // Hidden characters waiting for the next character stand before the byte,
  // and it ends them.
  if (cursor->hidden.waiting_count > 0 &&
      settle_waiting_hidden(cursor, rules, found))
    return true;
  if (rules->acceptable[bad.byte_value])
    return false;
  // Under layout rules every record waits for the byte to be judged whole.
  if (layout_rules_on(rules)) {
    layout_keep(cursor, bad);
    return false;
  }
  if (cursor->junk_count == 0)
    cursor->first = bad;
  ++cursor->junk_count;
  if (rules->collect)
    found->records[found->count++] = bad;
  if (cursor->junk_count < rules->max_junk)
    return false;
  cursor->offset = bad.offset + 1;
  cursor->line = bad.line - 1;
  cursor->column = bad.column;
  cursor->open_count = 0;
  return true;
}

// Counts every open byte as bad. `next_column` is the column just after
// them, `cursor->offset` the offset.
bool count_open_bytes_bad(ScanCursor *cursor, int64_t next_column,
                          const ScanRules *rules, RecordBatch *found) {
  const int64_t count = cursor->open_count;
  for (int64_t k = 0; k < count; ++k) {
    const BadByte bad = {cursor->open[k], cursor->offset - count + k,
                         cursor->line + 1, next_column - count + k};
    if (count_bad(bad, cursor, rules, found))
      return true;
  }
  cursor->open_count = 0;
  return false;
}

// Judges the open bytes that `byte`, at the cursor's offset and not yet
// counted in its line, decides: a carriage return, and a character that
// `byte` does not continue. True at the limit.
bool judge_open_before(ScanCursor *cursor, unsigned char byte,
                       const ScanRules *rules, RecordBatch *found) {
  if (cursor->open_count == 0 || continues_open_character(cursor, byte))
    return false;
  if (cursor->open[0] == CR && byte == '\n') {
    cursor->open_count = 0;
    return false;
  }
  return count_open_bytes_bad(cursor, cursor->column + 1, rules, found);
}

// The code point of the character whose first bytes are open and whose last
// one is `last`, of `length` bytes in all.
uint32_t code_point_of(const uint8_t *open, unsigned char last, size_t length) {
  uint32_t cp = open[0] & (0x7Fu >> length);
  for (size_t k = 1; k + 1 < length; ++k)
    cp = (cp << 6) | (open[k] & 0x3Fu);
  return (cp << 6) | (last & 0x3Fu);
}

// Whether the hidden-character rule has a verdict to give on the whole
// character that `last` ends: on one that may be hidden, or on any while
// hidden characters wait for it.
bool may_judge_hidden(const ScanCursor *cursor, unsigned char last,
                      size_t length) {
  if (cursor->hidden.waiting_count > 0)
    return true;
  if (!HIDDEN_TABLES.leads[cursor->open[0]])
    return false;
  unsigned char form[4] = {cursor->open[0], cursor->open[1], cursor->open[2]};
  form[length - 1] = last;
  return may_be_hidden(form);
}

// Judges `byte`, counted in its line, after judge_open_before. True at the
// limit.
bool judge_byte_by_neighbours(ScanCursor *cursor, unsigned char byte,
                              const ScanRules *rules, RecordBatch *found) {
  if (cursor->open_count > 0) {
    if (cursor->open_count + 1u < utf8_lead(cursor->open[0]).length) {
      cursor->open[cursor->open_count++] = byte;
      return false;
    }
    // A whole character: bad only as a C1 control, U+0080..U+009F. Its
    // two bytes are counted as open ones that end at this byte.
    const size_t length = cursor->open_count + 1u;
    cursor->open_count = 0;
    if (cursor->open[0] == 0xC2 && byte <= 0x9F) {
      cursor->open[1] = byte;
      cursor->open_count = 2;
      ++cursor->offset;
      if (count_open_bytes_bad(cursor, cursor->column + 1, rules, found))
        return true;
      --cursor->offset;
      return false;
    }
    return rules->hidden.on && may_judge_hidden(cursor, byte, length) &&
           judge_hidden_character(cursor,
                                  code_point_of(cursor->open, byte, length),
                                  length, rules, found);
  }
  if (byte < 0x80 && cursor->hidden.waiting_count > 0 &&
      settle_waiting_hidden(cursor, rules, found))
    return true;
  const bool opens = byte >= 0x80 ? rules->utf8 && utf8_lead(byte).length > 0
                                  : byte == CR && rules->crlf;
  if (opens) {
    cursor->open[0] = byte;
    cursor->open_count = 1;
    if (rules->hidden.on && HIDDEN_TABLES.looks_back[byte])
      note_hidden_lead(&cursor->hidden, byte);
    return false;
  }
  if (byte < 0x80 ? plain_rule_accepts(byte, rules)
                  : !rules->utf8 && rules->acceptable[byte])
    return false;
  return count_bad({byte, cursor->offset, cursor->line + 1, cursor->column},
                   cursor, rules, found);
}

// The reference core under rules by neighbours. A byte is taken only while
// `found` has room for the records it may decide: the open bytes, the hidden
// characters waiting and its own.
size_t scan_block_by_neighbours(const unsigned char *data, size_t size,
                                ScanCursor *cursor, const ScanRules *rules,
                                RecordBatch *found) {
  const int64_t call_start = cursor->offset;
  const bool layout = layout_rules_on(rules);
  const size_t room = RECORDS_PER_BATCH - (layout ? LAYOUT_ROOM : 0);
  size_t i = 0;
  while (i < size &&
         found->count + cursor->open_count + cursor->hidden.waiting_count <
             room) {
    const unsigned char byte = data[i++];
    bool limited = judge_open_before(cursor, byte, rules, found);
    if (!limited) {
      if (layout)
        layout_take_byte(cursor, byte, rules);
      if (byte == '\n') {
        ++cursor->line;
        cursor->column = 0;
      } else {
        ++cursor->column;
      }
      limited = judge_byte_by_neighbours(cursor, byte, rules, found);
      // The layout rules count after the byte, which the scan has read then.
      if (layout) {
        limited = layout_settle(cursor, rules, found);
        ++cursor->offset;
      } else if (!limited) {
        ++cursor->offset;
      }
      if (rules->hidden.on)
        note_behind(&cursor->hidden, byte);
    }
    if (limited)
      return static_cast<size_t>(
          std::max<int64_t>(0, cursor->offset - call_start));
  }
  return i;
}

} // namespace

ScanRules make_text_scan_rules(std::span<const int64_t> accepted,
                               int64_t max_junk, bool keep_records,
                               TextRules text) {
  ScanRules rules = {};
  fill_acceptable(&rules, accepted);
  rules.utf8 = text.utf8 || text.hidden.on;
  rules.layout = text.layout;
  rules.hidden = text.hidden;
  rules.crlf = text.crlf && !rules.acceptable[CR];
  rules.by_neighbours = rules.utf8 || rules.crlf;
  fill_nibble_rows(&rules);
  keep_accepted_values(&rules, accepted);
  rules.max_junk = max_junk;
  rules.collect = keep_records;
  return rules;
}

ScanRules make_scan_rules(std::span<const int64_t> accepted, int64_t max_junk,
                          bool keep_records) {
  return make_text_scan_rules(accepted, max_junk, keep_records, {});
}

bool close_open_bytes(ScanCursor *cursor, int next, const ScanRules *rules,
                      RecordBatch *found) {
  const bool limited =
      next >= 0
          ? judge_open_before(cursor, static_cast<unsigned char>(next), rules,
                              found)
          : count_open_bytes_bad(cursor, cursor->column + 1, rules, found);
  // A byte from 128 up may start a character that the hidden characters
  // waiting join; else it is bad, which ends them.
  if (limited || next >= 0x80)
    return limited;
  return cursor->hidden.waiting_count > 0 &&
         settle_waiting_hidden(cursor, rules, found);
}

size_t scan_block_plain(const unsigned char *data, size_t size,
                        ScanCursor *cursor, const ScanRules *rules,
                        RecordBatch *found) {
  // The layout rules' steps run in the loop by neighbours, which judges the
  // plain rule's bytes as the loop below does.
  if (rules->by_neighbours || layout_rules_on(rules))
    return scan_block_by_neighbours(data, size, cursor, rules, found);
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
