// The NEON scan kernels for aarch64, where NEON is always there. A block is
// loaded with vld4q_u8, which deals its bytes out to four registers in turn
// (byte 4j + k to lane j of register k); every test is byte by byte, so only
// mask_of has to put the bytes back in order.
#include "target.h"

#if defined(TIDYSCAN_NEON)

#include <arm_neon.h>

namespace {
namespace neon {

constexpr bool HAS_POPCNT = true;
constexpr bool HAS_TABLE_LOOKUP = true;
constexpr int64_t COUNTS_PER_BLOCK = 4; // one per register
constexpr int CLEAN_STRIDE = 1;
constexpr int64_t SETTLE_WIDTH = 16;

ALWAYS_INLINE uint8x16_t line_feeds(uint8x16_t bytes) {
  return vceqq_u8(bytes, vdupq_n_u8(10));
}

ALWAYS_INLINE uint8x16_t builtin_bytes(uint8x16_t bytes, uint8x16_t lf) {
  const uint8x16_t printable =
      vcltq_u8(vsubq_u8(bytes, vdupq_n_u8(32)), vdupq_n_u8(95));
  return vorrq_u8(vorrq_u8(printable, lf), vceqq_u8(bytes, vdupq_n_u8(9)));
}

// Bit i is the top bit of byte i of the block, from the four registers of a
// vld4q_u8 load. Each shift-and-insert folds the registers' flags into one
// byte per four block bytes, twice over; the narrowing shift then packs two
// such nibbles into each byte of the mask.
ALWAYS_INLINE uint64_t mask_of(const uint8x16_t v[4]) {
  const uint8x16_t pairs01 = vsriq_n_u8(v[1], v[0], 1);
  const uint8x16_t pairs23 = vsriq_n_u8(v[3], v[2], 1);
  const uint8x16_t fours = vsriq_n_u8(pairs23, pairs01, 2);
  const uint8x16_t doubled = vsriq_n_u8(fours, fours, 4);
  const uint8x8_t packed = vshrn_n_u16(vreinterpretq_u16_u8(doubled), 4);
  return vget_lane_u64(vreinterpret_u64_u8(packed), 0);
}

// The lookup tables for the accept table: a row of eight bits per low
// nibble and top bit, and the bit of each high nibble in its row.
struct Tables {
  uint8x16x2_t rows;
  uint8x16_t row_bits;
};

constexpr uint8_t ROW_BITS[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                  1, 2, 4, 8, 16, 32, 64, 128};

ALWAYS_INLINE Tables tables_for(const ScanRules *rules) {
  return {{{vld1q_u8(rules->nibble_rows[0]), vld1q_u8(rules->nibble_rows[1])}},
          vld1q_u8(ROW_BITS)};
}

// All ones where the table accepts the byte. The row index is the low
// nibble with the byte's top bit above it, 0..31 across both rows.
ALWAYS_INLINE uint8x16_t accepted_bytes(uint8x16_t bytes,
                                        const Tables *tables) {
  const uint8x16_t index =
      vbslq_u8(vdupq_n_u8(0x0F), bytes, vshrq_n_u8(bytes, 3));
  const uint8x16_t row = vqtbl2q_u8(tables->rows, index);
  const uint8x16_t bit = vqtbl1q_u8(tables->row_bits, vshrq_n_u8(bytes, 4));
  return vtstq_u8(row, bit);
}

template <bool WITH_TABLE>
ALWAYS_INLINE uint8x16_t good_bytes(uint8x16_t bytes, uint8x16_t lf,
                                    const Tables *tables) {
  if constexpr (WITH_TABLE)
    return accepted_bytes(bytes, tables);
  else
    return builtin_bytes(bytes, lf);
}

using Counters = uint8x16_t;

ALWAYS_INLINE Counters no_counts() { return vdupq_n_u8(0); }

ALWAYS_INLINE int64_t sum_counts(Counters counters) {
  return vaddvq_u16(vpaddlq_u8(counters));
}

template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool blocks_are_clean(const unsigned char *block,
                                    const Tables *tables,
                                    Counters *lf_counters) {
  uint8x16_t good = vdupq_n_u8(0xFF);
  uint8x16_t lf_sum = vdupq_n_u8(0);
  for (int b = 0; b < BLOCKS; ++b) {
    const uint8x16x4_t bytes = vld4q_u8(block + BLOCK * b);
    for (int i = 0; i < 4; ++i) {
      const uint8x16_t lf = line_feeds(bytes.val[i]);
      good = vandq_u8(good, good_bytes<WITH_TABLE>(bytes.val[i], lf, tables));
      lf_sum = vsubq_u8(lf_sum, lf);
    }
  }
  if (vminvq_u8(good) != 0xFF)
    return false;
  *lf_counters = vaddq_u8(*lf_counters, lf_sum);
  return true;
}

template <bool WITH_TABLE>
ALWAYS_INLINE void count_block(const unsigned char *block, const Tables *tables,
                               Counters *good_counters, Counters *lf_counters) {
  const uint8x16x4_t bytes = vld4q_u8(block);
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t lf = line_feeds(bytes.val[i]);
    *good_counters = vsubq_u8(*good_counters,
                              good_bytes<WITH_TABLE>(bytes.val[i], lf, tables));
    *lf_counters = vsubq_u8(*lf_counters, lf);
  }
}

template <bool WITH_TABLE>
ALWAYS_INLINE BlockMasks classify_block(const unsigned char *block,
                                        const Tables *tables) {
  const uint8x16x4_t bytes = vld4q_u8(block);
  uint8x16_t good[4], lf[4];
  for (int i = 0; i < 4; ++i) {
    lf[i] = line_feeds(bytes.val[i]);
    good[i] = good_bytes<WITH_TABLE>(bytes.val[i], lf[i], tables);
  }
  return {~mask_of(good), mask_of(lf)};
}

template <bool WITH_TABLE>
ALWAYS_INLINE TextMasks text_masks(const unsigned char *block,
                                   const Tables *tables) {
  const uint8x16x4_t bytes = vld4q_u8(block);
  uint8x16_t good[4], lf[4], cr[4], high[4];
  for (int i = 0; i < 4; ++i) {
    lf[i] = line_feeds(bytes.val[i]);
    good[i] = good_bytes<WITH_TABLE>(bytes.val[i], lf[i], tables);
    cr[i] = vceqq_u8(bytes.val[i], vdupq_n_u8(13));
    high[i] = bytes.val[i];
  }
  return {mask_of(lf), mask_of(cr), mask_of(high), mask_of(good)};
}

ALWAYS_INLINE LayoutBits layout_bits(const unsigned char *block) {
  const uint8x16x4_t bytes = vld4q_u8(block);
  uint8x16_t white[4], continuation[4];
  for (int i = 0; i < 4; ++i) {
    white[i] = vorrq_u8(vceqq_u8(bytes.val[i], vdupq_n_u8(' ')),
                        vceqq_u8(bytes.val[i], vdupq_n_u8(9)));
    continuation[i] =
        vcltq_u8(vsubq_u8(bytes.val[i], vdupq_n_u8(0x80)), vdupq_n_u8(0x40));
  }
  return {mask_of(white), mask_of(continuation)};
}

// UTF-8 validation by the nibble lookups of target.h, on registers loaded
// in order (not dealt out as vld4q_u8 does), so that vextq_u8 gives the
// bytes before each one.
constexpr bool HAS_UTF8_CHECK = true;

ALWAYS_INLINE uint8x16_t lookup(const uint8_t (&table)[16],
                                uint8x16_t nibbles) {
  return vqtbl1q_u8(vld1q_u8(table), nibbles);
}

// The bytes of a block that are the lead byte of a hidden character's form
// (and of the other characters that share it), by a lookup of each nibble.
ALWAYS_INLINE uint64_t hidden_leads(const unsigned char *block) {
  const uint8x16x4_t bytes = vld4q_u8(block);
  uint8x16_t leads[4];
  for (int i = 0; i < 4; ++i)
    leads[i] = vtstq_u8(
        lookup(HIDDEN_TABLES.by_low, vandq_u8(bytes.val[i], vdupq_n_u8(0x0F))),
        lookup(HIDDEN_TABLES.by_high, vshrq_n_u8(bytes.val[i], 4)));
  return mask_of(leads);
}

// Not here: every lead of a hidden character is looked at one by one,
// where the UTF-8 check does not look for them itself (below).
constexpr bool HAS_HIDDEN_CANDIDATES = false;
constexpr bool HAS_FUSED_HIDDEN_CHECK = true;

ALWAYS_INLINE uint64_t hidden_candidates(const unsigned char *block) {
  return hidden_leads(block);
}

ALWAYS_INLINE uint8x16_t nibble_lookup(const uint8_t (&low)[16],
                                       const uint8_t (&high)[16],
                                       uint8x16_t bytes) {
  return vandq_u8(lookup(low, vandq_u8(bytes, vdupq_n_u8(0x0F))),
                  lookup(high, vshrq_n_u8(bytes, 4)));
}

// Not zero where the bytes two back, one back and here may be the first
// three of a hidden character (or the two of one and any byte after), by
// the lookups of HiddenTables::lead_low and the rest, as the AVX2 kernel's.
ALWAYS_INLINE uint8x16_t hidden_group_bits(uint8x16_t bytes,
                                           uint8x16_t previous) {
  const HiddenTables &t = HIDDEN_TABLES;
  return vandq_u8(vandq_u8(nibble_lookup(t.lead_low, t.lead_high,
                                         vextq_u8(previous, bytes, 14)),
                           nibble_lookup(t.second_low, t.second_high,
                                         vextq_u8(previous, bytes, 15))),
                  nibble_lookup(t.third_low, t.third_high, bytes));
}

// Faults of the 16 bytes after the 16 of `previous`, C1 controls among them.
ALWAYS_INLINE uint8x16_t utf8_register_faults(uint8x16_t bytes,
                                              uint8x16_t previous) {
  const uint8x16_t back1 = vextq_u8(previous, bytes, 15);
  const uint8x16_t pairs =
      vandq_u8(vandq_u8(lookup(utf8_lookup::FIRST_HIGH, vshrq_n_u8(back1, 4)),
                        lookup(utf8_lookup::FIRST_LOW,
                               vandq_u8(back1, vdupq_n_u8(0x0F)))),
               lookup(utf8_lookup::SECOND_HIGH, vshrq_n_u8(bytes, 4)));
  const uint8x16_t third =
      vqsubq_u8(vextq_u8(previous, bytes, 14), vdupq_n_u8(0xE0 - 0x80));
  const uint8x16_t fourth =
      vqsubq_u8(vextq_u8(previous, bytes, 13), vdupq_n_u8(0xF0 - 0x80));
  const uint8x16_t wanted = vandq_u8(vorrq_u8(third, fourth), vdupq_n_u8(0x80));
  // C2 80..9F, U+0080..U+009F (C2 before ASCII is a fault anyway).
  const uint8x16_t c1 = vandq_u8(vceqq_u8(back1, vdupq_n_u8(0xC2)),
                                 vcltq_u8(bytes, vdupq_n_u8(0xA0)));
  return vorrq_u8(veorq_u8(pairs, wanted), c1);
}

// The bytes the cursor holds open at the end of a register, zeros before.
ALWAYS_INLINE uint8x16_t open_bytes_register(const ScanCursor *cursor) {
  uint32_t last = 0;
  for (int i = 0; i < cursor->open_count; ++i)
    last = (last >> 8) | (uint32_t{cursor->open[i]} << 24);
  return vreinterpretq_u8_u32(vsetq_lane_u32(last, vdupq_n_u32(0), 3));
}

using Previous = uint8x16_t;

constexpr int TEXT_STRIDE = 1;

// See the AVX2 kernel's; this one takes a block at a time. Under the
// hidden-character rule it fails a block that may hold one, as the AVX2
// one does.
template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool
text_blocks_are_clean(const unsigned char *block, const Tables *tables,
                      const ScanRules *rules, Previous *previous,
                      Counters *lf_counters) {
  static_assert(BLOCKS == 1);
  uint8x16_t good = vdupq_n_u8(0xFF);
  uint8x16_t faults = vdupq_n_u8(0);
  uint8x16_t lf_sum = vdupq_n_u8(0);
  uint8x16_t lone_cr = vdupq_n_u8(0);
  uint8x16_t before = *previous;
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t bytes = vld1q_u8(block + 16 * i);
    const uint8x16_t lf = line_feeds(bytes);
    uint8x16_t accepted = good_bytes<WITH_TABLE>(bytes, lf, tables);
    if (rules->utf8) {
      accepted = vorrq_u8(accepted, vcgeq_u8(bytes, vdupq_n_u8(0x80)));
      faults = vorrq_u8(faults, utf8_register_faults(bytes, before));
      if (rules->hidden.on)
        faults = vorrq_u8(faults, hidden_group_bits(bytes, before));
    }
    if (rules->crlf) {
      // A carriage return before a byte of this block other than a line
      // feed, or as the block's last byte.
      const uint8x16_t cr = vceqq_u8(bytes, vdupq_n_u8(13));
      const uint8x16_t next = i < 3 ? vld1q_u8(block + 16 * i + 1)
                                    : vextq_u8(bytes, vdupq_n_u8(0), 1);
      lone_cr = vorrq_u8(lone_cr, vbicq_u8(cr, line_feeds(next)));
      accepted = vorrq_u8(accepted, cr);
    }
    good = vandq_u8(good, accepted);
    lf_sum = vsubq_u8(lf_sum, lf);
    before = bytes;
  }
  const unsigned char last = block[BLOCK - 1];
  if (vminvq_u8(good) != 0xFF || vmaxvq_u8(vorrq_u8(faults, lone_cr)) != 0 ||
      (rules->utf8 && (last == 0xC0 || last == 0xC1 || last >= 0xF5)))
    return false;
  *lf_counters = vaddq_u8(*lf_counters, lf_sum);
  *previous = before;
  return true;
}

ALWAYS_INLINE bool utf8_faults(const unsigned char *block,
                               const ScanCursor *cursor) {
  uint8x16_t previous = open_bytes_register(cursor);
  uint8x16_t faults = vdupq_n_u8(0);
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t bytes = vld1q_u8(block + 16 * i);
    faults = vorrq_u8(faults, utf8_register_faults(bytes, previous));
    previous = bytes;
  }
  return vmaxvq_u8(faults) != 0;
}

// The narrowing shift keeps four bits per byte, in order.
ALWAYS_INLINE int last_line_feed(const unsigned char *p) {
  const uint8x16_t lf = line_feeds(vld1q_u8(p));
  const uint64_t nibbles = vget_lane_u64(
      vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lf), 4)), 0);
  return nibbles == 0 ? -1 : (63 - __builtin_clzll(nibbles)) / 4;
}

// The layout rules' fast way takes its strides of blocks through
// text_masks and layout_bits (see driver.h).
constexpr bool HAS_LAYOUT_STRIDE = false;
constexpr bool HAS_LAYOUT_TEXT_STRIDE = false;
// A block's line feeds, its bytes of 32 or less that text may hold and its
// carriage returns, from the kernels above (a control is bad anyway).
ALWAYS_INLINE void layout_text_bits(const unsigned char *block, uint64_t *lf,
                                    uint64_t *low, uint64_t *cr) {
  const TextMasks masks = text_masks<false>(block, nullptr);
  *lf = masks.lf;
  *low = masks.lf | masks.cr | layout_bits(block).white;
  *cr = masks.cr;
}

#include "driver.h"

} // namespace neon
} // namespace

size_t scan_block_neon(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       RecordBatch *found) {
  return neon::scan_block(data, size, cursor, rules, found);
}

#endif // TIDYSCAN_NEON
