// The portable scan kernels: eight bytes per 64-bit word, for processors
// without a vector core here.
#include "target.h"

namespace {
namespace portable {

constexpr bool HAS_POPCNT = false;
constexpr bool HAS_TABLE_LOOKUP = false;
constexpr int64_t COUNTS_PER_BLOCK = 8; // one per word
constexpr int CLEAN_STRIDE = 1;
constexpr int64_t SETTLE_WIDTH = 8;

constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t HIGH1 = 0x8080808080808080u;
constexpr uint64_t ONES = 0x0101010101010101u;

ALWAYS_INLINE uint64_t load_word(const unsigned char *p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The top bit of each byte is set where the byte is zero, exactly (no carry
// crosses bytes).
ALWAYS_INLINE uint64_t zero_bytes(uint64_t word) {
  return ~(((word & LOW7) + LOW7) | word) & HIGH1;
}

// The top bit of each byte is set where the byte is 9, 10 or 32..126.
ALWAYS_INLINE uint64_t builtin_bytes(uint64_t word, uint64_t *lf) {
  const uint64_t low = word & LOW7;
  const uint64_t in_range = (low + 0x60 * ONES) & ~(low + ONES) & ~word & HIGH1;
  *lf = zero_bytes(word ^ (10 * ONES));
  return in_range | *lf | zero_bytes(word ^ (9 * ONES));
}

// Gathers the top bit of each byte into the low eight bits.
ALWAYS_INLINE uint64_t gather_top_bits(uint64_t flags) {
  return ((flags >> 7) * 0x0102040810204080u) >> 56;
}

// No vector lookup here: WITH_TABLE is always false.
struct Tables {};

ALWAYS_INLINE Tables tables_for(const ScanRules *) { return {}; }

// Eight byte counters in a word.
using Counters = uint64_t;

ALWAYS_INLINE Counters no_counts() { return 0; }

ALWAYS_INLINE int64_t sum_counts(Counters counters) {
  const uint64_t pairs = (counters & 0x00FF00FF00FF00FFu) +
                         ((counters >> 8) & 0x00FF00FF00FF00FFu);
  return static_cast<int64_t>((pairs * 0x0001000100010001u) >> 48);
}

template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool blocks_are_clean(const unsigned char *block, const Tables *,
                                    Counters *lf_counters) {
  uint64_t good = HIGH1;
  uint64_t lf_sum = 0;
  for (int word = 0; word < 8 * BLOCKS; ++word) {
    uint64_t lf;
    good &= builtin_bytes(load_word(block + 8 * word), &lf);
    lf_sum += lf >> 7;
  }
  if (good != HIGH1)
    return false;
  *lf_counters += lf_sum;
  return true;
}

template <bool WITH_TABLE>
ALWAYS_INLINE void count_block(const unsigned char *block, const Tables *,
                               Counters *good_counters, Counters *lf_counters) {
  for (int word = 0; word < 8; ++word) {
    uint64_t lf;
    *good_counters += builtin_bytes(load_word(block + 8 * word), &lf) >> 7;
    *lf_counters += lf >> 7;
  }
}

template <bool WITH_TABLE>
ALWAYS_INLINE BlockMasks classify_block(const unsigned char *block,
                                        const Tables *) {
  uint64_t good = 0;
  uint64_t lf = 0;
  for (int word = 0; word < 8; ++word) {
    uint64_t word_lf;
    const uint64_t word_good =
        builtin_bytes(load_word(block + 8 * word), &word_lf);
    good |= gather_top_bits(word_good) << (8 * word);
    lf |= gather_top_bits(word_lf) << (8 * word);
  }
  return {~good, lf};
}

template <bool WITH_TABLE>
ALWAYS_INLINE TextMasks text_masks(const unsigned char *block, const Tables *) {
  TextMasks masks = {};
  for (int word = 0; word < 8; ++word) {
    const uint64_t bytes = load_word(block + 8 * word);
    uint64_t lf;
    const uint64_t good = builtin_bytes(bytes, &lf);
    masks.good |= gather_top_bits(good) << (8 * word);
    masks.lf |= gather_top_bits(lf) << (8 * word);
    masks.cr |= gather_top_bits(zero_bytes(bytes ^ (13 * ONES))) << (8 * word);
    masks.high |= gather_top_bits(bytes & HIGH1) << (8 * word);
  }
  return masks;
}

// 80..BF have the top bit set and the next one clear; the shift moves each
// byte's bit 6 to its own bit 7.
ALWAYS_INLINE LayoutBits layout_bits(const unsigned char *block) {
  LayoutBits bits = {};
  for (int word = 0; word < 8; ++word) {
    const uint64_t bytes = load_word(block + 8 * word);
    const uint64_t white =
        zero_bytes(bytes ^ (' ' * ONES)) | zero_bytes(bytes ^ (9 * ONES));
    bits.white |= gather_top_bits(white) << (8 * word);
    bits.continuation |= gather_top_bits(bytes & ~(bytes << 1) & HIGH1)
                         << (8 * word);
  }
  return bits;
}

#include "no_utf8_check.h"

ALWAYS_INLINE int last_line_feed(const unsigned char *p) {
  const uint64_t lf = zero_bytes(load_word(p) ^ (10 * ONES));
  return lf == 0 ? -1 : (63 - __builtin_clzll(lf)) / 8;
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

} // namespace portable
} // namespace

size_t scan_block_portable(const unsigned char *data, size_t size,
                           ScanCursor *cursor, const ScanRules *rules,
                           RecordBatch *found) {
  return portable::scan_block(data, size, cursor, rules, found);
}
