// The hidden-character rule. A whole, well-formed character is hidden when
// it is of General Category Cf or a tag (U+E0000..U+E007F), unless it is
// exempt:
//   U+200C ZERO WIDTH NON-JOINER, always (Persian and the Indic scripts
//     need it inside words);
//   U+FEFF at offset 0, the byte order mark;
//   U+200D ZERO WIDTH JOINER between two elements of an emoji ZWJ sequence
//     (UTS #51): after an emoji character other than ASCII, or after any
//     emoji character with U+FE0F, and before an emoji character other than
//     ASCII; and after a virama (Canonical_Combining_Class 9), where the
//     Indic scripts use it for half forms and chillus;
//   the tags of a flag of a region's subdivision (UTS #51's emoji tag
//     sequence, as every one the emoji data lists): U+1F3F4, then two tag
//     letters and one to four tag letters or digits, then U+E007F CANCEL TAG.
// U+FE0F VARIATION SELECTOR-16 and the other variation selectors are of
// category Mn, not hidden. So a verdict looks back at most 8 bytes (an emoji
// of four bytes and U+FE0F) and forward over at most six tags, and the
// cursor carries both across calls.
#include "hidden_scan.h"

#include <algorithm>

#include "core.h"
#include "hidden.h"
#include "unicode_data.h"
#include "utf8_lead.h"

namespace {

using unicode_data::EMOJI_RANGES;
using unicode_data::FORMAT_CHARACTERS;
using unicode_data::VIRAMAS;

constexpr uint32_t ZERO_WIDTH_NON_JOINER = 0x200C;
constexpr uint32_t ZERO_WIDTH_JOINER = 0x200D;
constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;
constexpr uint32_t VARIATION_SELECTOR_16 = 0xFE0F;
constexpr uint32_t WAVING_BLACK_FLAG = 0x1F3F4;
constexpr uint32_t TAGS_FIRST = 0xE0000;
constexpr uint32_t TAGS_LAST = 0xE007F;
constexpr uint32_t CANCEL_TAG = 0xE007F;

constexpr bool is_bidi_control(uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

constexpr bool is_format_character(uint32_t cp) {
  size_t low = 0;
  size_t high = std::size(FORMAT_CHARACTERS);
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (FORMAT_CHARACTERS[middle].code_point < cp)
      low = middle + 1;
    else
      high = middle;
  }
  return low < std::size(FORMAT_CHARACTERS) &&
         FORMAT_CHARACTERS[low].code_point == cp;
}

constexpr HiddenClass class_of(uint32_t cp) {
  if (cp >= TAGS_FIRST && cp <= TAGS_LAST)
    return HiddenClass::TAG;
  if (cp == ZERO_WIDTH_NON_JOINER || !is_format_character(cp))
    return HiddenClass::NONE;
  return is_bidi_control(cp) ? HiddenClass::BIDI : HiddenClass::FORMAT;
}

bool is_emoji(uint32_t cp) {
  const auto *end = std::end(EMOJI_RANGES);
  const auto *range = std::upper_bound(
      std::begin(EMOJI_RANGES), end, cp,
      [](uint32_t value, const auto &r) { return value < r.first; });
  return range != std::begin(EMOJI_RANGES) && cp <= (range - 1)->last;
}

bool is_virama(uint32_t cp) {
  return std::binary_search(std::begin(VIRAMAS), std::end(VIRAMAS), cp);
}

struct Encoded {
  unsigned char bytes[4];
  size_t length;
};

constexpr Encoded utf8_of(uint32_t cp) {
  if (cp < 0x80)
    return {{static_cast<unsigned char>(cp)}, 1};
  if (cp < 0x800)
    return {{static_cast<unsigned char>(0xC0 | (cp >> 6)),
             static_cast<unsigned char>(0x80 | (cp & 0x3F))},
            2};
  if (cp < 0x10000)
    return {{static_cast<unsigned char>(0xE0 | (cp >> 12)),
             static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
             static_cast<unsigned char>(0x80 | (cp & 0x3F))},
            3};
  return {{static_cast<unsigned char>(0xF0 | (cp >> 18)),
           static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)),
           static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<unsigned char>(0x80 | (cp & 0x3F))},
          4};
}

// The group of a hidden character's form for the fused check: bits of the
// lookups that the near misses of real text (curly quotes and dashes E2 80
// 9x, emoji F0 9F, Devanagari E0 A4) share with no group. The forms of two
// bytes, the others of each lead and those of four bytes go together; the
// two rows of general punctuation each on their own. Any group would keep
// the check whole; these keep it narrow.
constexpr int candidate_group(const Encoded &form) {
  if (form.length == 2)
    return form.bytes[0] < 0xD0 ? 0 : 1;
  if (form.length == 4)
    return 7;
  switch (form.bytes[0]) {
  case 0xE0:
    return 2;
  case PUNCTUATION_LEAD:
    return form.bytes[1] == 0x80 ? 4 : 5;
  case 0xEF:
    return 6;
  default:
    return 3;
  }
}

constexpr void add_nibbles(uint8_t (&low)[16], uint8_t (&high)[16],
                           unsigned char byte, uint8_t bit) {
  low[byte & 0x0F] |= bit;
  high[byte >> 4] |= bit;
}

constexpr void add_to_group(HiddenTables *tables, const Encoded &form) {
  const auto bit = static_cast<uint8_t>(1u << candidate_group(form));
  add_nibbles(tables->lead_low, tables->lead_high, form.bytes[0], bit);
  add_nibbles(tables->second_low, tables->second_high, form.bytes[1], bit);
  if (form.length == 2) {
    for (int nibble = 0; nibble < 16; ++nibble) {
      tables->third_low[nibble] |= bit;
      tables->third_high[nibble] |= bit;
    }
  } else {
    add_nibbles(tables->third_low, tables->third_high, form.bytes[2], bit);
  }
}

constexpr void add_to_tables(HiddenTables *tables, uint32_t cp) {
  if (class_of(cp) == HiddenClass::NONE)
    return;
  const Encoded form = utf8_of(cp);
  add_to_group(tables, form);
  const unsigned char lead = form.bytes[0];
  tables->leads[lead] = true;
  tables->second_bytes[lead] |= uint64_t{1} << (form.bytes[1] & 0x3F);
  if (form.length == 3)
    tables->third_bytes[lead & 0x0F][form.bytes[1] & 0x3F] |=
        uint64_t{1} << (form.bytes[2] & 0x3F);
  // Every lead byte is from 0xC2 up: its high nibble is 12 to 15.
  tables->by_high[lead >> 4] = static_cast<uint8_t>(1u << ((lead >> 4) - 12));
  tables->by_low[lead & 0x0F] |= static_cast<uint8_t>(1u << ((lead >> 4) - 12));
}

constexpr HiddenTables make_tables() {
  HiddenTables tables = {};
  for (const auto &character : FORMAT_CHARACTERS)
    add_to_tables(&tables, character.code_point);
  for (uint32_t cp = TAGS_FIRST; cp <= TAGS_LAST; ++cp)
    add_to_tables(&tables, cp);
  for (int row = 0; row < 2; ++row) {
    const uint64_t thirds = tables.third_bytes[PUNCTUATION_LEAD & 0x0F][row];
    for (int low = 0; low < 64; ++low) {
      if (((thirds >> low) & 1) == 0)
        continue;
      const int byte = 0x80 + low;
      tables.punctuation_low[byte & 15] |= static_cast<uint8_t>(1 << row);
      tables.punctuation_high[byte >> 4] |= 3;
    }
  }
  tables.looks_back[utf8_of(ZERO_WIDTH_JOINER).bytes[0]] = true;
  tables.looks_back[utf8_of(TAGS_FIRST).bytes[0]] = true;
  return tables;
}

// The character that ends `bytes` (the last in the low byte) and how many
// bytes it takes; length 0 when they end in no well-formed character.
struct Decoded {
  uint32_t code_point;
  int length;
};

Decoded last_character(uint64_t bytes, int available) {
  for (int length = 1; length <= 4 && length <= available; ++length) {
    const unsigned char lead =
        static_cast<unsigned char>(bytes >> (8 * (length - 1)));
    if ((lead & 0xC0) == 0x80)
      continue;
    const Utf8Lead shape = utf8_lead(lead);
    if (shape.length != static_cast<size_t>(length))
      return {0, 0};
    if (length == 1)
      return {lead, 1};
    const unsigned char second =
        static_cast<unsigned char>(bytes >> (8 * (length - 2)));
    if (second < shape.low || second > shape.high)
      return {0, 0};
    uint32_t cp = lead & (0x7Fu >> length);
    for (int k = length - 2; k >= 0; --k)
      cp = (cp << 6) | ((bytes >> (8 * k)) & 0x3F);
    return {cp, length};
  }
  return {0, 0};
}

HiddenBefore what_stands_before(uint64_t behind) {
  const Decoded last = last_character(behind, 8);
  if (last.length == 0)
    return HiddenBefore::OTHER;
  if (last.code_point == WAVING_BLACK_FLAG)
    return HiddenBefore::TAG_BASE;
  if (last.code_point >= 0x80 && is_emoji(last.code_point))
    return HiddenBefore::EMOJI;
  if (is_virama(last.code_point))
    return HiddenBefore::VIRAMA;
  if (last.code_point == VARIATION_SELECTOR_16) {
    const Decoded base =
        last_character(behind >> (8 * last.length), 8 - last.length);
    if (base.length > 0 && is_emoji(base.code_point))
      return HiddenBefore::EMOJI;
  }
  return HiddenBefore::OTHER;
}

bool is_allowed(uint32_t cp, const ScanRules *rules) {
  const HiddenRules &hidden = rules->hidden;
  const size_t count = std::min(hidden.allowed_count, MOST_ALLOWED_HIDDEN);
  return std::find(hidden.allowed, hidden.allowed + count, cp) !=
         hidden.allowed + count;
}

// Whether `cp` may stand at `index` among the tags of a flag: two letters,
// then letters or digits.
bool fits_flag_tags(uint32_t cp, size_t index) {
  const bool letter = cp >= 0xE0061 && cp <= 0xE007A;
  const bool digit = cp >= 0xE0030 && cp <= 0xE0039;
  return index < 2 ? letter : index < MOST_WAITING_HIDDEN && (letter || digit);
}

constexpr size_t SHORTEST_FLAG_TAGS = 3;

// Counts a finding of a character of `length` bytes. True at the limit: the
// cursor then stands just after it, with nothing open or waiting.
bool count_hidden(const BadByte &found_at, size_t length, ScanCursor *cursor,
                  const ScanRules *rules, RecordBatch *found) {
  // Under layout rules every record waits for the byte to be judged whole.
  if (layout_rules_on(rules)) {
    layout_keep(cursor, found_at);
    return false;
  }
  if (cursor->junk_count == 0)
    cursor->first = found_at;
  ++cursor->junk_count;
  // The counts by rule are the layout rules' and these; the bad bytes are
  // the rest.
  ++cursor->layout.counts[static_cast<size_t>(Rule::HIDDEN_UNICODE)];
  if (rules->collect)
    found->records[found->count++] = found_at;
  if (cursor->junk_count < rules->max_junk)
    return false;
  const int64_t last = static_cast<int64_t>(length) - 1;
  cursor->offset = found_at.offset + last + 1;
  cursor->line = found_at.line - 1;
  cursor->column = found_at.column + last;
  cursor->open_count = 0;
  cursor->hidden.waiting_count = 0;
  return true;
}

void start_waiting(HiddenCursor *hidden, const BadByte &at, bool tags) {
  hidden->waiting_tags = tags;
  hidden->waiting_count = 1;
  hidden->waiting[0] = static_cast<uint32_t>(at.byte_value);
  hidden->first_waiting = at;
  hidden->behind_first_waiting = hidden->behind_open;
}

// Decides the characters waiting by the whole character `cp` after them.
// True when it joins them (a tag of the flag, the cancel tag, or an emoji
// after a joiner); else they are findings, counted here.
bool decide_waiting(ScanCursor *cursor, uint32_t cp, const ScanRules *rules,
                    RecordBatch *found, bool *limited) {
  HiddenCursor *hidden = &cursor->hidden;
  *limited = false;
  if (hidden->waiting_count == 0)
    return false;
  if (!hidden->waiting_tags) {
    if (cp >= 0x80 && is_emoji(cp)) {
      hidden->waiting_count = 0;
      return false; // the joiner is exempt; cp is judged on its own
    }
  } else if (cp == CANCEL_TAG && hidden->waiting_count >= SHORTEST_FLAG_TAGS) {
    hidden->waiting_count = 0;
    return true;
  } else if (fits_flag_tags(cp, hidden->waiting_count)) {
    hidden->waiting[hidden->waiting_count++] = cp;
    return true;
  }
  *limited = settle_waiting_hidden(cursor, rules, found);
  return false;
}

} // namespace

extern constexpr HiddenTables HIDDEN_TABLES = make_tables();

HiddenClass hidden_class(uint32_t code_point) { return class_of(code_point); }

const char *hidden_class_id(HiddenClass hidden) {
  switch (hidden) {
  case HiddenClass::BIDI:
    return "bidi";
  case HiddenClass::FORMAT:
    return "format";
  case HiddenClass::TAG:
    return "tag";
  case HiddenClass::NONE:
    break;
  }
  return "";
}

const char *hidden_name(uint32_t code_point) {
  if (class_of(code_point) == HiddenClass::NONE)
    return "";
  const auto *end = std::end(FORMAT_CHARACTERS);
  const auto *at = std::lower_bound(
      std::begin(FORMAT_CHARACTERS), end, code_point,
      [](const auto &c, uint32_t value) { return c.code_point < value; });
  return at != end && at->code_point == code_point ? at->name : "";
}

const char *hidden_unicode_version() { return unicode_data::UNICODE_VERSION; }

const char *hidden_emoji_version() { return unicode_data::EMOJI_VERSION; }

void note_hidden_lead(HiddenCursor *hidden, unsigned char) {
  hidden->opened_after = what_stands_before(hidden->behind);
  hidden->behind_open = hidden->behind;
}

bool settle_waiting_hidden(ScanCursor *cursor, const ScanRules *rules,
                           RecordBatch *found) {
  HiddenCursor *hidden = &cursor->hidden;
  const size_t count = hidden->waiting_count;
  hidden->waiting_count = 0;
  const BadByte first = hidden->first_waiting;
  const size_t length = hidden->waiting_tags ? 4 : 3;
  for (size_t k = 0; k < count; ++k) {
    const int64_t shift = static_cast<int64_t>(k * length);
    const BadByte at = {hidden->waiting[k], first.offset + shift, first.line,
                        first.column + shift, Rule::HIDDEN_UNICODE};
    if (count_hidden(at, length, cursor, rules, found))
      return true;
  }
  return false;
}

bool judge_hidden_character(ScanCursor *cursor, uint32_t code_point,
                            size_t length, const ScanRules *rules,
                            RecordBatch *found) {
  bool limited = false;
  if (decide_waiting(cursor, code_point, rules, found, &limited) || limited)
    return limited;
  const HiddenClass hidden = class_of(code_point);
  if (hidden == HiddenClass::NONE || is_allowed(code_point, rules))
    return false;
  const int64_t back = static_cast<int64_t>(length) - 1;
  const BadByte at = {code_point, cursor->offset - back, cursor->line + 1,
                      cursor->column - back, Rule::HIDDEN_UNICODE};
  if (code_point == BYTE_ORDER_MARK && at.offset == 0)
    return false;
  HiddenCursor *state = &cursor->hidden;
  if (code_point == ZERO_WIDTH_JOINER &&
      state->opened_after == HiddenBefore::VIRAMA)
    return false;
  if (code_point == ZERO_WIDTH_JOINER &&
      state->opened_after != HiddenBefore::OTHER) {
    start_waiting(state, at, false);
    return false;
  }
  if (hidden == HiddenClass::TAG &&
      state->opened_after == HiddenBefore::TAG_BASE &&
      fits_flag_tags(code_point, 0)) {
    start_waiting(state, at, true);
    return false;
  }
  return count_hidden(at, length, cursor, rules, found);
}

void go_back_before_waiting(ScanCursor *cursor) {
  HiddenCursor *hidden = &cursor->hidden;
  if (hidden->waiting_count == 0)
    return;
  const BadByte &first = hidden->first_waiting;
  cursor->offset = first.offset;
  cursor->line = first.line - 1;
  cursor->column = first.column - 1;
  cursor->open_count = 0;
  hidden->behind = hidden->behind_first_waiting;
  hidden->waiting_count = 0;
}
