// The fast scan cores. A clean stretch is tested 64 bytes at a time, its
// line feeds summed in byte counters; where the last line feed stands is
// only looked up when a column is needed. A block holding a bad byte is
// turned into a mask of bad bytes and one of line feeds and taken apart bit
// by bit.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "scanner.h"

// TIDYSCAN_PORTABLE_ONLY builds what other processors get, to try it here.
#if defined(__x86_64__) && !defined(TIDYSCAN_PORTABLE_ONLY)
#define TIDYSCAN_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr int64_t BLOCK = 64;

// The running position inside one call of a fast core. `line_origin` is the
// index, relative to the data, of the last line feed before `settled`; before
// the first one it is placed so that index - line_origin gives the column.
struct BlockState {
  int64_t line;
  int64_t line_origin;
  int64_t settled; // line_origin holds for the data before this index
  int64_t junk_count;
  int64_t start_offset;
  bool stopped; // by the limit or by a full `found`
};

#define ALWAYS_INLINE inline __attribute__((always_inline))

ALWAYS_INLINE BlockState start_state(const ScanCursor *cursor) {
  return {cursor->line,       -1 - cursor->column, 0,
          cursor->junk_count, cursor->offset,      false};
}

// `consumed` bytes are done and line_origin is settled up to there.
ALWAYS_INLINE size_t finish(const BlockState *state, ScanCursor *cursor,
                            int64_t consumed) {
  if (consumed > 0) {
    cursor->offset = state->start_offset + consumed;
    cursor->line = state->line;
    cursor->column = consumed - 1 - state->line_origin;
    cursor->junk_count = state->junk_count;
  }
  return static_cast<size_t>(consumed);
}

// Baseline x86-64 has no popcnt instruction and GCC would call a library
// routine for __builtin_popcountll, so the paths without it count this way.
ALWAYS_INLINE int64_t count_bits_swar(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int64_t>((x * 0x0101010101010101u) >> 56);
}

template <bool HAS_POPCNT> ALWAYS_INLINE int64_t count_bits(uint64_t x) {
  if constexpr (HAS_POPCNT)
    return __builtin_popcountll(x);
  else
    return count_bits_swar(x);
}

// Looks back from `end` to `settled` for the last line feed, one byte at a
// time; the cores look at whole registers first and leave this the rest.
ALWAYS_INLINE void settle_bytewise(const unsigned char *data, int64_t end,
                                   int64_t found_end, BlockState *state) {
  for (int64_t i = end; i > state->settled;) {
    if (data[--i] == '\n') {
      state->line_origin = i;
      break;
    }
  }
  state->settled = found_end;
}

// Accounts for `count` line feeds at the bits of `lf` (not zero), in the
// block that starts at index `base`.
ALWAYS_INLINE void take_line_feeds(uint64_t lf, int64_t count, int64_t base,
                                   BlockState *state) {
  state->line += count;
  state->line_origin = base + 63 - __builtin_clzll(lf);
}

// Handles a block whose line feeds are not counted yet, with line_origin
// settled up to its start. Returns how many of its bytes are consumed: all 64
// unless the limit is reached or `found` fills up, which sets `stopped`.
template <bool HAS_POPCNT>
ALWAYS_INLINE int64_t take_block(const unsigned char *block, int64_t base,
                                 uint64_t bad, uint64_t lf, BlockState *state,
                                 ScanCursor *cursor, const ScanRules *rules,
                                 Findings *found) {
  int64_t taken = BLOCK;
  while (bad != 0) {
    // Without report lines, only the first bad byte and the limiting one
    // need a record; the rest are just counted.
    if (!rules->collect && state->junk_count > 0 &&
        state->junk_count + count_bits<HAS_POPCNT>(bad) < rules->max_junk) {
      state->junk_count += count_bits<HAS_POPCNT>(bad);
      break;
    }
    const int bit = __builtin_ctzll(bad);
    const uint64_t before = lf & ((uint64_t{1} << bit) - 1);
    if (before != 0)
      take_line_feeds(before, count_bits<HAS_POPCNT>(before), base, state);
    lf &= ~before;
    const int64_t index = base + bit;
    const BadByte record = {block[bit], state->start_offset + index,
                            state->line + 1, index - state->line_origin};
    if (state->junk_count == 0)
      cursor->first = record;
    ++state->junk_count;
    if (rules->collect)
      found->bytes[found->count++] = record;
    if (state->junk_count >= rules->max_junk ||
        found->count >= FOUND_CAPACITY) {
      state->stopped = true;
      taken = bit + 1;
      lf = 0;
      break;
    }
    bad &= bad - 1;
  }
  if (lf != 0)
    take_line_feeds(lf, count_bits<HAS_POPCNT>(lf), base, state);
  state->settled = base + taken;
  return taken;
}

// Clears from `candidates` (bytes outside 9, 10, 32..126) those the accept
// list lets through, by looking each one up in the table.
ALWAYS_INLINE uint64_t drop_accepted(const unsigned char *block,
                                     uint64_t candidates,
                                     const ScanRules *rules) {
  uint64_t bad = candidates;
  for (uint64_t rest = candidates; rest != 0; rest &= rest - 1) {
    const int bit = __builtin_ctzll(rest);
    if (rules->acceptable[block[bit]])
      bad &= ~(uint64_t{1} << bit);
  }
  return bad;
}

// Copies the last, partial block into a full one padded with spaces, which
// are acceptable and no line feed, so the block classifiers can take it.
ALWAYS_INLINE const unsigned char *pad_tail(const unsigned char *data,
                                            int64_t length,
                                            unsigned char padded[BLOCK]) {
  std::memset(padded, ' ', BLOCK);
  std::memcpy(padded, data, static_cast<size_t>(length));
  return padded;
}

// Byte counters gain at most this much per block in the clean loops, and
// are summed before they can wrap.
constexpr int64_t COUNTER_LIMIT = 255;

// Whether the blocks from `base` to `run_end` may be counted without taking
// records: there are no report lines, the first bad byte is already met and
// the limit lies beyond them.
ALWAYS_INLINE bool may_count_run(const BlockState *state,
                                 const ScanRules *rules, int64_t base,
                                 int64_t run_end) {
  return !rules->collect && state->junk_count > 0 &&
         state->junk_count + (run_end - base) < rules->max_junk;
}

// ---- Portable: eight bytes per 64-bit word -------------------------------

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

// Sums the eight byte counters of a word.
ALWAYS_INLINE int64_t sum_byte_counters(uint64_t counters) {
  const uint64_t pairs = (counters & 0x00FF00FF00FF00FFu) +
                         ((counters >> 8) & 0x00FF00FF00FF00FFu);
  return static_cast<int64_t>((pairs * 0x0001000100010001u) >> 48);
}

// Whether the block is all 9, 10 and 32..126; counts its line feeds into the
// byte counters (one per word and block) only when it is.
ALWAYS_INLINE bool clean_portable(const unsigned char *block,
                                  uint64_t *counters) {
  uint64_t good = HIGH1;
  uint64_t lf_sum = 0;
  for (int word = 0; word < 8; ++word) {
    uint64_t lf;
    good &= builtin_bytes(load_word(block + 8 * word), &lf);
    lf_sum += lf >> 7;
  }
  if (good != HIGH1)
    return false;
  *counters += lf_sum;
  return true;
}

ALWAYS_INLINE void classify_portable(const unsigned char *block,
                                     const ScanRules *rules, uint64_t *bad,
                                     uint64_t *lf) {
  uint64_t good = 0;
  *lf = 0;
  for (int word = 0; word < 8; ++word) {
    uint64_t word_lf;
    const uint64_t word_good =
        builtin_bytes(load_word(block + 8 * word), &word_lf);
    good |= gather_top_bits(word_good) << (8 * word);
    *lf |= gather_top_bits(word_lf) << (8 * word);
  }
  *bad = ~good;
  if (!rules->builtin_only && *bad != 0)
    *bad = drop_accepted(block, *bad, rules);
}

ALWAYS_INLINE void settle_portable(const unsigned char *data, int64_t end,
                                   BlockState *state) {
  int64_t i = end;
  for (; i - 8 >= state->settled; i -= 8) {
    const uint64_t lf = zero_bytes(load_word(data + i - 8) ^ (10 * ONES));
    if (lf != 0) {
      state->line_origin = i - 8 + (63 - __builtin_clzll(lf)) / 8;
      state->settled = end;
      return;
    }
  }
  settle_bytewise(data, i, end, state);
}

ALWAYS_INLINE int64_t take_portable(const unsigned char *block, int64_t base,
                                    BlockState *state, ScanCursor *cursor,
                                    const ScanRules *rules, Findings *found) {
  uint64_t bad, lf;
  classify_portable(block, rules, &bad, &lf);
  return take_block<false>(block, base, bad, lf, state, cursor, rules, found);
}

size_t scan_block_portable(const unsigned char *data, size_t size,
                           ScanCursor *cursor, const ScanRules *rules,
                           Findings *found) {
  if (found->count >= FOUND_CAPACITY || size == 0)
    return 0;
  BlockState state = start_state(cursor);
  const int64_t length = static_cast<int64_t>(size);
  int64_t base = 0;
  while (base + BLOCK <= length) {
    const int64_t run_end =
        std::min(length, base + (COUNTER_LIMIT / 8) * BLOCK);
    uint64_t counters = 0;
    while (base + BLOCK <= run_end && clean_portable(data + base, &counters))
      base += BLOCK;
    state.line += sum_byte_counters(counters);
    if (base + BLOCK > run_end)
      continue;
    settle_portable(data, base, &state);
    const int64_t taken =
        take_portable(data + base, base, &state, cursor, rules, found);
    if (state.stopped)
      return finish(&state, cursor, base + taken);
    base += BLOCK;
  }
  settle_portable(data, base, &state);
  if (base < length) {
    unsigned char padded[BLOCK];
    const int64_t taken =
        take_portable(pad_tail(data + base, length - base, padded), base,
                      &state, cursor, rules, found);
    return finish(&state, cursor, base + std::min(taken, length - base));
  }
  return finish(&state, cursor, length);
}

#if defined(TIDYSCAN_X86)

// ---- SSE2: baseline x86-64, sixteen bytes per register --------------------

// In 32..126 after adding 96 means below -33 as a signed byte.
ALWAYS_INLINE __m128i builtin_bytes_sse2(__m128i bytes, __m128i lf) {
  const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(96));
  const __m128i in_range = _mm_cmpgt_epi8(_mm_set1_epi8(-33), shifted);
  return _mm_or_si128(_mm_or_si128(in_range, lf),
                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(9)));
}

ALWAYS_INLINE __m128i line_feeds_sse2(__m128i bytes) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(10));
}

ALWAYS_INLINE uint64_t mask_of_sse2(const __m128i v[4]) {
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i)
    mask |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(v[i])))
        << (16 * i);
  return mask;
}

// Whether the block is all 9, 10 and 32..126; counts its line feeds into the
// byte counters (up to four per block) only when it is.
ALWAYS_INLINE bool clean_sse2(const unsigned char *block, __m128i *counters) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  __m128i good = _mm_set1_epi8(-1);
  __m128i lf_sum = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    const __m128i lf = line_feeds_sse2(bytes);
    good = _mm_and_si128(good, builtin_bytes_sse2(bytes, lf));
    lf_sum = _mm_sub_epi8(lf_sum, lf);
  }
  if (_mm_movemask_epi8(good) != 0xFFFF)
    return false;
  *counters = _mm_add_epi8(*counters, lf_sum);
  return true;
}

// Line feeds are summed with psadbw, as there is no popcnt to count masks.
ALWAYS_INLINE int64_t sum_byte_counters_sse2(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) +
         _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

// Counts the bytes in 9, 10, 32..126 and the line feeds of one block into
// byte counters (up to four per block each).
ALWAYS_INLINE void count_sse2(const unsigned char *block,
                              __m128i *good_counters, __m128i *lf_counters) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    const __m128i lf = line_feeds_sse2(bytes);
    *good_counters =
        _mm_sub_epi8(*good_counters, builtin_bytes_sse2(bytes, lf));
    *lf_counters = _mm_sub_epi8(*lf_counters, lf);
  }
}

// Counts the bad bytes and line feeds of whole blocks up to `run_end`, which
// may_count_run allows; line_origin is settled later.
ALWAYS_INLINE int64_t count_run_sse2(const unsigned char *data, int64_t base,
                                     int64_t run_end, BlockState *state) {
  __m128i good = _mm_setzero_si128();
  __m128i lf = _mm_setzero_si128();
  const int64_t start = base;
  for (; base + BLOCK <= run_end; base += BLOCK)
    count_sse2(data + base, &good, &lf);
  state->junk_count += (base - start) - sum_byte_counters_sse2(good);
  state->line += sum_byte_counters_sse2(lf);
  return base;
}

ALWAYS_INLINE void classify_sse2(const unsigned char *block,
                                 const ScanRules *rules, uint64_t *bad,
                                 uint64_t *lf) {
  const __m128i *p = reinterpret_cast<const __m128i *>(block);
  __m128i good[4], lfs[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(p + i);
    lfs[i] = line_feeds_sse2(bytes);
    good[i] = builtin_bytes_sse2(bytes, lfs[i]);
  }
  *lf = mask_of_sse2(lfs);
  *bad = ~mask_of_sse2(good);
  if (!rules->builtin_only && *bad != 0)
    *bad = drop_accepted(block, *bad, rules);
}

ALWAYS_INLINE void settle_sse2(const unsigned char *data, int64_t end,
                               BlockState *state) {
  int64_t i = end;
  for (; i - 16 >= state->settled; i -= 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i - 16));
    const uint32_t lf =
        static_cast<uint32_t>(_mm_movemask_epi8(line_feeds_sse2(bytes)));
    if (lf != 0) {
      state->line_origin = i - 16 + 31 - __builtin_clz(lf);
      state->settled = end;
      return;
    }
  }
  settle_bytewise(data, i, end, state);
}

ALWAYS_INLINE int64_t take_sse2(const unsigned char *block, int64_t base,
                                BlockState *state, ScanCursor *cursor,
                                const ScanRules *rules, Findings *found) {
  uint64_t bad, lf;
  classify_sse2(block, rules, &bad, &lf);
  return take_block<false>(block, base, bad, lf, state, cursor, rules, found);
}

size_t scan_block_sse2(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       Findings *found) {
  if (found->count >= FOUND_CAPACITY || size == 0)
    return 0;
  BlockState state = start_state(cursor);
  const int64_t length = static_cast<int64_t>(size);
  int64_t base = 0;
  while (base + BLOCK <= length) {
    const int64_t run_end =
        std::min(length, base + (COUNTER_LIMIT / 4) * BLOCK);
    if (rules->builtin_only && may_count_run(&state, rules, base, run_end)) {
      base = count_run_sse2(data, base, run_end, &state);
      continue;
    }
    __m128i counters = _mm_setzero_si128();
    while (base + BLOCK <= run_end && clean_sse2(data + base, &counters))
      base += BLOCK;
    state.line += sum_byte_counters_sse2(counters);
    if (base + BLOCK > run_end)
      continue;
    settle_sse2(data, base, &state);
    const int64_t taken =
        take_sse2(data + base, base, &state, cursor, rules, found);
    if (state.stopped)
      return finish(&state, cursor, base + taken);
    base += BLOCK;
  }
  settle_sse2(data, base, &state);
  if (base < length) {
    unsigned char padded[BLOCK];
    const int64_t taken =
        take_sse2(pad_tail(data + base, length - base, padded), base, &state,
                  cursor, rules, found);
    return finish(&state, cursor, base + std::min(taken, length - base));
  }
  return finish(&state, cursor, length);
}

// ---- AVX2 with popcnt, picked at run time -----------------------------------

#define AVX2_CODE __attribute__((target("avx2,popcnt")))

AVX2_CODE ALWAYS_INLINE uint64_t mask_of_avx2(__m256i low, __m256i high) {
  return static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(high)))
             << 32;
}

AVX2_CODE ALWAYS_INLINE __m256i line_feeds_avx2(__m256i bytes) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(10));
}

AVX2_CODE ALWAYS_INLINE __m256i builtin_bytes_avx2(__m256i bytes, __m256i lf) {
  const __m256i shifted = _mm256_add_epi8(bytes, _mm256_set1_epi8(96));
  const __m256i in_range = _mm256_cmpgt_epi8(_mm256_set1_epi8(-33), shifted);
  return _mm256_or_si256(_mm256_or_si256(in_range, lf),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(9)));
}

// The shuffle tables for the nibble lookup of an accept list.
struct NibbleTables {
  __m256i rows_low;  // high nibble 0..7
  __m256i rows_high; // high nibble 8..15
  __m256i row_bits;  // 1 << (high nibble % 8)
};

AVX2_CODE ALWAYS_INLINE NibbleTables nibble_tables(const ScanRules *rules) {
  const __m128i low =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(rules->nibble_rows[0]));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(rules->nibble_rows[1]));
  const __m128i bits =
      _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return {_mm256_broadcastsi128_si256(low), _mm256_broadcastsi128_si256(high),
          _mm256_broadcastsi128_si256(bits)};
}

// All ones where the table accepts the byte. pshufb yields zero where the
// index has its top bit set, which picks the row half by the high nibble.
AVX2_CODE ALWAYS_INLINE __m256i table_bytes_avx2(__m256i bytes,
                                                 const NibbleTables *tables) {
  const __m256i high_nibble =
      _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  const __m256i row = _mm256_or_si256(
      _mm256_shuffle_epi8(tables->rows_low, bytes),
      _mm256_shuffle_epi8(tables->rows_high,
                          _mm256_xor_si256(bytes, _mm256_set1_epi8(-128))));
  const __m256i bit = _mm256_shuffle_epi8(tables->row_bits, high_nibble);
  return _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
}

template <bool WITH_TABLE>
AVX2_CODE ALWAYS_INLINE __m256i good_bytes_avx2(__m256i bytes, __m256i lf,
                                                const NibbleTables *tables) {
  if constexpr (WITH_TABLE)
    return table_bytes_avx2(bytes, tables);
  else
    return builtin_bytes_avx2(bytes, lf);
}

// Whether the BLOCKS blocks from `block` are all acceptable; counts their
// line feeds into the byte counters (up to 2 * BLOCKS) only when they are.
template <bool WITH_TABLE, int BLOCKS>
AVX2_CODE ALWAYS_INLINE bool clean_avx2(const unsigned char *block,
                                        const NibbleTables *tables,
                                        __m256i *counters) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  __m256i good = _mm256_set1_epi8(-1);
  __m256i lf_sum = _mm256_setzero_si256();
  for (int i = 0; i < 2 * BLOCKS; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const __m256i lf = line_feeds_avx2(bytes);
    good =
        _mm256_and_si256(good, good_bytes_avx2<WITH_TABLE>(bytes, lf, tables));
    lf_sum = _mm256_sub_epi8(lf_sum, lf);
  }
  if (static_cast<uint32_t>(_mm256_movemask_epi8(good)) != 0xFFFFFFFFu)
    return false;
  *counters = _mm256_add_epi8(*counters, lf_sum);
  return true;
}

AVX2_CODE ALWAYS_INLINE int64_t sum_byte_counters_avx2(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si64(halves) +
         _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves));
}

// Counts the bad bytes and line feeds of whole blocks up to `run_end`, which
// may_count_run allows; line_origin is settled later.
template <bool WITH_TABLE>
AVX2_CODE ALWAYS_INLINE int64_t count_run_avx2(const unsigned char *data,
                                               int64_t base, int64_t run_end,
                                               const NibbleTables *tables,
                                               BlockState *state) {
  __m256i good = _mm256_setzero_si256();
  __m256i lf = _mm256_setzero_si256();
  const int64_t start = base;
  for (; base + BLOCK <= run_end; base += BLOCK) {
    const __m256i *p = reinterpret_cast<const __m256i *>(data + base);
    for (int i = 0; i < 2; ++i) {
      const __m256i bytes = _mm256_loadu_si256(p + i);
      const __m256i line_feeds = line_feeds_avx2(bytes);
      good = _mm256_sub_epi8(
          good, good_bytes_avx2<WITH_TABLE>(bytes, line_feeds, tables));
      lf = _mm256_sub_epi8(lf, line_feeds);
    }
  }
  state->junk_count += (base - start) - sum_byte_counters_avx2(good);
  state->line += sum_byte_counters_avx2(lf);
  return base;
}

template <bool WITH_TABLE>
AVX2_CODE ALWAYS_INLINE int64_t take_avx2(const unsigned char *block,
                                          int64_t base,
                                          const NibbleTables *tables,
                                          BlockState *state, ScanCursor *cursor,
                                          const ScanRules *rules,
                                          Findings *found) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  const __m256i bytes0 = _mm256_loadu_si256(p);
  const __m256i bytes1 = _mm256_loadu_si256(p + 1);
  const __m256i lf0 = line_feeds_avx2(bytes0);
  const __m256i lf1 = line_feeds_avx2(bytes1);
  const uint64_t bad =
      ~mask_of_avx2(good_bytes_avx2<WITH_TABLE>(bytes0, lf0, tables),
                    good_bytes_avx2<WITH_TABLE>(bytes1, lf1, tables));
  return take_block<true>(block, base, bad, mask_of_avx2(lf0, lf1), state,
                          cursor, rules, found);
}

AVX2_CODE ALWAYS_INLINE void settle_avx2(const unsigned char *data, int64_t end,
                                         BlockState *state) {
  int64_t i = end;
  for (; i - 32 >= state->settled; i -= 32) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i - 32));
    const uint32_t lf =
        static_cast<uint32_t>(_mm256_movemask_epi8(line_feeds_avx2(bytes)));
    if (lf != 0) {
      state->line_origin = i - 32 + 31 - __builtin_clz(lf);
      state->settled = end;
      return;
    }
  }
  settle_bytewise(data, i, end, state);
}

template <bool WITH_TABLE>
AVX2_CODE size_t scan_avx2(const unsigned char *data, size_t size,
                           ScanCursor *cursor, const ScanRules *rules,
                           Findings *found) {
  if (found->count >= FOUND_CAPACITY || size == 0)
    return 0;
  const NibbleTables tables = nibble_tables(rules);
  BlockState state = start_state(cursor);
  const int64_t length = static_cast<int64_t>(size);
  int64_t base = 0;
  while (base + BLOCK <= length) {
    const int64_t run_end =
        std::min(length, base + (COUNTER_LIMIT / 2) * BLOCK);
    if (may_count_run(&state, rules, base, run_end)) {
      base = count_run_avx2<WITH_TABLE>(data, base, run_end, &tables, &state);
      continue;
    }
    __m256i counters = _mm256_setzero_si256();
    for (;;) {
      if (base + 2 * BLOCK <= run_end &&
          clean_avx2<WITH_TABLE, 2>(data + base, &tables, &counters)) {
        base += 2 * BLOCK;
      } else if (base + BLOCK <= run_end &&
                 clean_avx2<WITH_TABLE, 1>(data + base, &tables, &counters)) {
        base += BLOCK;
      } else {
        break;
      }
    }
    state.line += sum_byte_counters_avx2(counters);
    if (base + BLOCK > run_end)
      continue;
    settle_avx2(data, base, &state);
    const int64_t taken = take_avx2<WITH_TABLE>(data + base, base, &tables,
                                                &state, cursor, rules, found);
    if (state.stopped)
      return finish(&state, cursor, base + taken);
    base += BLOCK;
  }
  settle_avx2(data, base, &state);
  if (base < length) {
    unsigned char padded[BLOCK];
    const int64_t taken =
        take_avx2<WITH_TABLE>(pad_tail(data + base, length - base, padded),
                              base, &tables, &state, cursor, rules, found);
    return finish(&state, cursor, base + std::min(taken, length - base));
  }
  return finish(&state, cursor, length);
}

AVX2_CODE size_t scan_block_avx2(const unsigned char *data, size_t size,
                                 ScanCursor *cursor, const ScanRules *rules,
                                 Findings *found) {
  if (rules->builtin_only)
    return scan_avx2<false>(data, size, cursor, rules, found);
  return scan_avx2<true>(data, size, cursor, rules, found);
}

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

#endif // TIDYSCAN_X86

ScanCore best_available_core() {
#if defined(TIDYSCAN_X86)
  if (processor_has_avx2())
    return scan_block_avx2;
  return scan_block_sse2;
#else
  return scan_block_portable;
#endif
}

} // namespace

ScanCore scan_core_named(const char *name) {
  if (name == nullptr)
    return nullptr;
  if (std::strcmp(name, "plain") == 0)
    return scan_block_plain;
  if (std::strcmp(name, "portable") == 0)
    return scan_block_portable;
#if defined(TIDYSCAN_X86)
  if (std::strcmp(name, "sse2") == 0)
    return scan_block_sse2;
  if (std::strcmp(name, "avx2") == 0)
    return processor_has_avx2() ? scan_block_avx2 : nullptr;
#endif
  return nullptr;
}

namespace {

// Several threads may make the first choice at once; they all choose the
// same core.
std::atomic<ScanCore> chosen_core{nullptr};

} // namespace

void use_scan_core(ScanCore core) {
  chosen_core.store(core, std::memory_order_relaxed);
}

ScanCore chosen_scan_core() {
  ScanCore core = chosen_core.load(std::memory_order_relaxed);
  if (core == nullptr) {
#ifdef TIDYSCAN_FORCED_CORE
    core = scan_core_named(TIDYSCAN_FORCED_CORE);
#endif
    if (core == nullptr)
      core = best_available_core();
    chosen_core.store(core, std::memory_order_relaxed);
  }
  return core;
}
