// The SSE2 scan kernels: baseline x86-64, sixteen bytes per register.
#include "target.h"

#if defined(TIDYSCAN_X86)

#include <immintrin.h>

namespace {
namespace sse2 {

constexpr bool HAS_POPCNT = false;
constexpr bool HAS_TABLE_LOOKUP = false; // pshufb needs SSSE3
constexpr int64_t COUNTS_PER_BLOCK = 4;  // one per register
constexpr int CLEAN_STRIDE = 1;
constexpr int64_t SETTLE_WIDTH = 16;

ALWAYS_INLINE __m128i line_feeds(__m128i bytes) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(10));
}

// In 32..126 after adding 96 means below -33 as a signed byte.
ALWAYS_INLINE __m128i builtin_bytes(__m128i bytes, __m128i lf) {
  const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(96));
  const __m128i in_range = _mm_cmpgt_epi8(_mm_set1_epi8(-33), shifted);
  return _mm_or_si128(_mm_or_si128(in_range, lf),
                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(9)));
}

ALWAYS_INLINE uint64_t mask_of(const __m128i v[4]) {
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i)
    mask |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(v[i])))
        << (16 * i);
  return mask;
}

// No vector lookup here: WITH_TABLE is always false.
struct Tables {};

ALWAYS_INLINE Tables tables_for(const ScanRules *) { return {}; }

using Counters = __m128i;

ALWAYS_INLINE Counters no_counts() { return _mm_setzero_si128(); }

// Summed with psadbw, as there is no popcnt to count masks.
ALWAYS_INLINE int64_t sum_counts(Counters counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) +
         _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool blocks_are_clean(const unsigned char *block, const Tables *,
                                    Counters *lf_counters) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  __m128i good = _mm_set1_epi8(-1);
  __m128i lf_sum = _mm_setzero_si128();
  for (int i = 0; i < 4 * BLOCKS; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    const __m128i lf = line_feeds(bytes);
    good = _mm_and_si128(good, builtin_bytes(bytes, lf));
    lf_sum = _mm_sub_epi8(lf_sum, lf);
  }
  if (_mm_movemask_epi8(good) != 0xFFFF)
    return false;
  *lf_counters = _mm_add_epi8(*lf_counters, lf_sum);
  return true;
}

template <bool WITH_TABLE>
ALWAYS_INLINE void count_block(const unsigned char *block, const Tables *,
                               Counters *good_counters, Counters *lf_counters) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    const __m128i lf = line_feeds(bytes);
    *good_counters = _mm_sub_epi8(*good_counters, builtin_bytes(bytes, lf));
    *lf_counters = _mm_sub_epi8(*lf_counters, lf);
  }
}

template <bool WITH_TABLE>
ALWAYS_INLINE BlockMasks classify_block(const unsigned char *block,
                                        const Tables *) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  __m128i good[4], lf[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    lf[i] = line_feeds(bytes);
    good[i] = builtin_bytes(bytes, lf[i]);
  }
  return {~mask_of(good), mask_of(lf)};
}

template <bool WITH_TABLE>
ALWAYS_INLINE TextMasks text_masks(const unsigned char *block, const Tables *) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  __m128i good[4], lf[4], cr[4], high[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    lf[i] = line_feeds(bytes);
    good[i] = builtin_bytes(bytes, lf[i]);
    cr[i] = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(13));
    high[i] = bytes;
  }
  return {mask_of(lf), mask_of(cr), mask_of(high), mask_of(good)};
}

// 80..BF are the signed bytes below -64.
ALWAYS_INLINE LayoutBits layout_bits(const unsigned char *block) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  __m128i white[4], continuation[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    white[i] = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(9)));
    continuation[i] = _mm_cmpgt_epi8(_mm_set1_epi8(-64), bytes);
  }
  return {mask_of(white), mask_of(continuation)};
}

// No UTF-8 validation here (the nibble lookups need pshufb).
#include "no_utf8_check.h"

ALWAYS_INLINE int last_line_feed(const unsigned char *p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const uint32_t lf =
      static_cast<uint32_t>(_mm_movemask_epi8(line_feeds(bytes)));
  return lf == 0 ? -1 : 31 - __builtin_clz(lf);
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

} // namespace sse2
} // namespace

size_t scan_block_sse2(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       RecordBatch *found) {
  return sse2::scan_block(data, size, cursor, rules, found);
}

#endif // TIDYSCAN_X86
