// The hidden-character rule inside the scan: what the reference core calls
// at each whole character, what the cursor carries for it from call to call,
// and the tables the fast cores look candidates up in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

struct ScanCursor;
struct RecordBatch;

// The most characters whose verdict waits for the characters after them:
// the tags of a flag (two letters, then up to four letters or digits) before
// the cancel tag that ends it.
constexpr size_t MOST_WAITING_HIDDEN = 6;

// What stood before a character that may be exempt by what stood before it
// (a joiner, a tag).
enum class HiddenBefore : uint8_t {
  OTHER,
  EMOJI,    // an emoji character (not ASCII), or one (any) with U+FE0F after
  TAG_BASE, // U+1F3F4 WAVING BLACK FLAG, the base of the flags' tags
  VIRAMA,   // a character of Canonical_Combining_Class 9
};

// The rule's part of the cursor. A verdict looks back at most 8 bytes, at
// what stood before the character, and forward over at most the characters
// waiting here, which hold their records until the character after them
// decides; so a scan that starts just after an ASCII byte needs none of it.
struct HiddenCursor {
  uint64_t behind = 0; // the 8 bytes before the cursor's offset, the last
                       // one in the low byte; zeros before the file
  // What stood before the open character, when it may be exempt by that,
  // and the bytes before it.
  HiddenBefore opened_after = HiddenBefore::OTHER;
  uint64_t behind_open = 0;
  uint8_t waiting_count = 0;
  bool waiting_tags = false; // tags after U+1F3F4; else one joiner
  uint32_t waiting[MOST_WAITING_HIDDEN] = {};
  BadByte first_waiting = {}; // where the first waiting one stands
  uint64_t behind_first_waiting = 0;
};

// Where the hidden characters' UTF-8 forms start, for the fast cores.
struct HiddenTables {
  bool leads[256]; // the first byte of any
  // The first byte of a character whose verdict looks back: a joiner, a tag.
  bool looks_back[256];
  // By lead byte, the second bytes that follow it in any: bit (byte & 0x3F).
  uint64_t second_bytes[256];
  // By the low nibbles of a three-byte form's lead and second byte, the
  // third bytes.
  uint64_t third_bytes[16][64];
  // For a vector lookup: a byte is a lead when by_low[byte & 15] &
  // by_high[byte >> 4] is not 0.
  uint8_t by_low[16];
  uint8_t by_high[16];
  // For a vector lookup of the third byte of E2 80 xx and E2 81 xx, the
  // general punctuation where curly quotes and dashes stand beside the
  // hidden ones: bit 0 (after 80) or bit 1 (after 81) of
  // punctuation_low[byte & 15] & punctuation_high[byte >> 4].
  uint8_t punctuation_low[16];
  uint8_t punctuation_high[16];
  // For a vector check of three bytes in a row, fused into the UTF-8 check:
  // the bytes may start a hidden character (two bytes back, the next byte
  // and this one) when the lookups of the three, each by its two nibbles,
  // share a bit. Each bit stands for a group of the forms (see
  // candidate_group), and each table holds, for its group, every nibble of
  // a byte at its place in any of them: so the check finds every hidden
  // character whose first three bytes it sees, and a few others. A form of
  // two bytes takes any byte after it.
  uint8_t lead_low[16];
  uint8_t lead_high[16];
  uint8_t second_low[16];
  uint8_t second_high[16];
  uint8_t third_low[16];
  uint8_t third_high[16];
};

// The lead of the general punctuation, whose second bytes 0x80 and 0x81 are
// the only ones of it that hidden characters have.
constexpr unsigned char PUNCTUATION_LEAD = 0xE2;
extern const HiddenTables HIDDEN_TABLES;

// Whether the well-formed character at `p`
// may be hidden: exact for two and three bytes, by the first two for four.
// A character whose lead is not in the table is never hidden.
inline bool may_be_hidden(const unsigned char *p) {
  if (((HIDDEN_TABLES.second_bytes[p[0]] >> (p[1] & 0x3F)) & 1) == 0)
    return false;
  if (p[0] >= 0xE0 && p[0] <= 0xEF)
    return ((HIDDEN_TABLES.third_bytes[p[0] & 0x0F][p[1] & 0x3F] >>
             (p[2] & 0x3F)) &
            1) != 0;
  return true;
}

inline void note_behind(HiddenCursor *hidden, unsigned char byte) {
  hidden->behind = (hidden->behind << 8) | byte;
}

// `behind` after `count` more bytes at `p`.
inline uint64_t behind_after(uint64_t behind, const unsigned char *p,
                             int64_t count) {
  const int64_t from = count > 8 ? count - 8 : 0;
  for (int64_t i = from; i < count; ++i)
    behind = (behind << 8) | p[i];
  return behind;
}

// Notes what stands before a character whose verdict looks back, as its
// lead byte (HiddenTables::looks_back) opens it.
void note_hidden_lead(HiddenCursor *hidden, unsigned char lead);

// Judges the whole character `code_point` of `length` bytes that ends at
// the cursor's offset, counted in its line, and decides the characters
// waiting before it. True at the limit.
bool judge_hidden_character(ScanCursor *cursor, uint32_t code_point,
                            size_t length, const ScanRules *rules,
                            RecordBatch *found);

// Records the characters waiting, which what follows them does not exempt:
// the next byte is ASCII, starts no character or ends the file. True at the
// limit.
bool settle_waiting_hidden(ScanCursor *cursor, const ScanRules *rules,
                           RecordBatch *found);

// Puts a cursor that holds waiting characters back to just before the first
// of them, as if it had not read them yet.
void go_back_before_waiting(ScanCursor *cursor);
