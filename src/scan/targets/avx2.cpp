// The AVX2 scan kernels, with popcnt; core_choice.cpp picks them at run time
// when the processor has both. Everything below is compiled for AVX2, the
// driver included, and nothing outside is.
#include "target.h"

#if defined(TIDYSCAN_X86)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))),           \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

namespace {
namespace avx2 {

constexpr bool HAS_POPCNT = true;
constexpr bool HAS_TABLE_LOOKUP = true;
constexpr int64_t COUNTS_PER_BLOCK = 2; // one per register
constexpr int CLEAN_STRIDE = 2;
constexpr int64_t SETTLE_WIDTH = 32;

ALWAYS_INLINE uint64_t mask_of(__m256i low, __m256i high) {
  return static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(high)))
             << 32;
}

ALWAYS_INLINE __m256i line_feeds(__m256i bytes) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(10));
}

// In 32..126 after adding 96 means below -33 as a signed byte.
ALWAYS_INLINE __m256i builtin_bytes(__m256i bytes, __m256i lf) {
  const __m256i shifted = _mm256_add_epi8(bytes, _mm256_set1_epi8(96));
  const __m256i in_range = _mm256_cmpgt_epi8(_mm256_set1_epi8(-33), shifted);
  return _mm256_or_si256(_mm256_or_si256(in_range, lf),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(9)));
}

// The shuffle tables for the nibble lookup of the accept table.
struct Tables {
  __m256i rows_below_128; // bytes with high nibble 0..7
  __m256i rows_from_128;  // bytes with high nibble 8..15
  __m256i row_bits;       // 1 << (high nibble % 8)
};

ALWAYS_INLINE Tables tables_for(const ScanRules *rules) {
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
ALWAYS_INLINE __m256i accepted_bytes(__m256i bytes, const Tables *tables) {
  const __m256i high_nibble =
      _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  const __m256i row = _mm256_or_si256(
      _mm256_shuffle_epi8(tables->rows_below_128, bytes),
      _mm256_shuffle_epi8(tables->rows_from_128,
                          _mm256_xor_si256(bytes, _mm256_set1_epi8(-128))));
  const __m256i bit = _mm256_shuffle_epi8(tables->row_bits, high_nibble);
  return _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
}

template <bool WITH_TABLE>
ALWAYS_INLINE __m256i good_bytes(__m256i bytes, __m256i lf,
                                 const Tables *tables) {
  if constexpr (WITH_TABLE)
    return accepted_bytes(bytes, tables);
  else
    return builtin_bytes(bytes, lf);
}

using Counters = __m256i;

ALWAYS_INLINE Counters no_counts() { return _mm256_setzero_si256(); }

ALWAYS_INLINE int64_t sum_counts(Counters counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si64(halves) +
         _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves));
}

template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool blocks_are_clean(const unsigned char *block,
                                    const Tables *tables,
                                    Counters *lf_counters) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  __m256i good = _mm256_set1_epi8(-1);
  __m256i lf_sum = _mm256_setzero_si256();
  for (int i = 0; i < 2 * BLOCKS; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const __m256i lf = line_feeds(bytes);
    good = _mm256_and_si256(good, good_bytes<WITH_TABLE>(bytes, lf, tables));
    lf_sum = _mm256_sub_epi8(lf_sum, lf);
  }
  if (static_cast<uint32_t>(_mm256_movemask_epi8(good)) != 0xFFFFFFFFu)
    return false;
  *lf_counters = _mm256_add_epi8(*lf_counters, lf_sum);
  return true;
}

template <bool WITH_TABLE>
ALWAYS_INLINE void count_block(const unsigned char *block, const Tables *tables,
                               Counters *good_counters, Counters *lf_counters) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  for (int i = 0; i < 2; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const __m256i lf = line_feeds(bytes);
    *good_counters = _mm256_sub_epi8(*good_counters,
                                     good_bytes<WITH_TABLE>(bytes, lf, tables));
    *lf_counters = _mm256_sub_epi8(*lf_counters, lf);
  }
}

// A block's two registers, with their line feeds and good bytes.
struct BlockRegisters {
  __m256i bytes[2];
  __m256i lf[2];
  uint64_t good;
};

template <bool WITH_TABLE>
ALWAYS_INLINE BlockRegisters load_block(const unsigned char *block,
                                        const Tables *tables) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  BlockRegisters loaded;
  for (int i = 0; i < 2; ++i) {
    loaded.bytes[i] = _mm256_loadu_si256(p + i);
    loaded.lf[i] = line_feeds(loaded.bytes[i]);
  }
  loaded.good =
      mask_of(good_bytes<WITH_TABLE>(loaded.bytes[0], loaded.lf[0], tables),
              good_bytes<WITH_TABLE>(loaded.bytes[1], loaded.lf[1], tables));
  return loaded;
}

template <bool WITH_TABLE>
ALWAYS_INLINE BlockMasks classify_block(const unsigned char *block,
                                        const Tables *tables) {
  const BlockRegisters loaded = load_block<WITH_TABLE>(block, tables);
  return {~loaded.good, mask_of(loaded.lf[0], loaded.lf[1])};
}

template <bool WITH_TABLE>
ALWAYS_INLINE TextMasks text_masks(const unsigned char *block,
                                   const Tables *tables) {
  const BlockRegisters loaded = load_block<WITH_TABLE>(block, tables);
  const __m256i cr = _mm256_set1_epi8(13);
  return {mask_of(loaded.lf[0], loaded.lf[1]),
          mask_of(_mm256_cmpeq_epi8(loaded.bytes[0], cr),
                  _mm256_cmpeq_epi8(loaded.bytes[1], cr)),
          mask_of(loaded.bytes[0], loaded.bytes[1]), loaded.good};
}

// 80..BF are the signed bytes below -64.
ALWAYS_INLINE LayoutBits layout_bits(const unsigned char *block) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  const __m256i low = _mm256_loadu_si256(p);
  const __m256i high = _mm256_loadu_si256(p + 1);
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8(9);
  const __m256i below = _mm256_set1_epi8(-64);
  return {
      mask_of(_mm256_or_si256(_mm256_cmpeq_epi8(low, space),
                              _mm256_cmpeq_epi8(low, tab)),
              _mm256_or_si256(_mm256_cmpeq_epi8(high, space),
                              _mm256_cmpeq_epi8(high, tab))),
      mask_of(_mm256_cmpgt_epi8(below, low), _mm256_cmpgt_epi8(below, high))};
}

// A block's line feeds, its bytes of 32 or less and its carriage returns;
// the driver's way for a target without layout_text_pass, not taken here.
[[maybe_unused]] ALWAYS_INLINE void layout_text_bits(const unsigned char *block,
                                                     uint64_t *lf,
                                                     uint64_t *low,
                                                     uint64_t *cr) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  const __m256i bytes_low = _mm256_loadu_si256(p);
  const __m256i bytes_high = _mm256_loadu_si256(p + 1);
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i cr_byte = _mm256_set1_epi8(13);
  *lf = mask_of(line_feeds(bytes_low), line_feeds(bytes_high));
  *low = mask_of(
      _mm256_cmpeq_epi8(_mm256_min_epu8(bytes_low, space), bytes_low),
      _mm256_cmpeq_epi8(_mm256_min_epu8(bytes_high, space), bytes_high));
  *cr = mask_of(_mm256_cmpeq_epi8(bytes_low, cr_byte),
                _mm256_cmpeq_epi8(bytes_high, cr_byte));
}

// UTF-8 validation by the nibble lookups of target.h.
constexpr bool HAS_UTF8_CHECK = true;

ALWAYS_INLINE __m256i table_register(const uint8_t (&table)[16]) {
  const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table));
  return _mm256_broadcastsi128_si256(row);
}

ALWAYS_INLINE __m256i high_nibbles(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The bytes of a block that are the lead byte of a hidden character's form
// (and of the other characters that share it), by a lookup of each nibble.
ALWAYS_INLINE uint64_t hidden_leads(const unsigned char *block) {
  const __m256i by_low = table_register(HIDDEN_TABLES.by_low);
  const __m256i by_high = table_register(HIDDEN_TABLES.by_high);
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  __m256i none[2];
  for (int i = 0; i < 2; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const __m256i bits = _mm256_and_si256(
        _mm256_shuffle_epi8(by_low,
                            _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F))),
        _mm256_shuffle_epi8(by_high, high_nibbles(bytes)));
    none[i] = _mm256_cmpeq_epi8(bits, _mm256_setzero_si256());
  }
  return ~mask_of(none[0], none[1]);
}

// hidden_leads without the leads of general punctuation (E2) that the two
// bytes after them show to be no hidden character: curly quotes, dashes.
// Reads two bytes past the block.
constexpr bool HAS_HIDDEN_CANDIDATES = true;

ALWAYS_INLINE uint64_t hidden_candidates(const unsigned char *block) {
  const __m256i by_low = table_register(HIDDEN_TABLES.by_low);
  const __m256i by_high = table_register(HIDDEN_TABLES.by_high);
  const __m256i third_low = table_register(HIDDEN_TABLES.punctuation_low);
  const __m256i third_high = table_register(HIDDEN_TABLES.punctuation_high);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  __m256i none[2];
  for (int i = 0; i < 2; ++i) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 32 * i));
    const __m256i second = _mm256_loadu_si256(
        reinterpret_cast<const __m256i *>(block + 32 * i + 1));
    const __m256i third = _mm256_loadu_si256(
        reinterpret_cast<const __m256i *>(block + 32 * i + 2));
    const __m256i leads = _mm256_and_si256(
        _mm256_shuffle_epi8(by_low, _mm256_and_si256(bytes, low_nibbles)),
        _mm256_shuffle_epi8(by_high, high_nibbles(bytes)));
    // The row of the third byte's set: bit 0 after 80, bit 1 after 81.
    const __m256i row = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(
                             second, _mm256_set1_epi8(static_cast<char>(0x80))),
                         _mm256_set1_epi8(1)),
        _mm256_and_si256(_mm256_cmpeq_epi8(
                             second, _mm256_set1_epi8(static_cast<char>(0x81))),
                         _mm256_set1_epi8(2)));
    const __m256i thirds = _mm256_and_si256(
        _mm256_shuffle_epi8(third_low, _mm256_and_si256(third, low_nibbles)),
        _mm256_shuffle_epi8(third_high, high_nibbles(third)));
    const __m256i punctuation = _mm256_cmpeq_epi8(
        bytes, _mm256_set1_epi8(static_cast<char>(PUNCTUATION_LEAD)));
    const __m256i benign = _mm256_and_si256(
        punctuation, _mm256_cmpeq_epi8(_mm256_and_si256(thirds, row),
                                       _mm256_setzero_si256()));
    none[i] = _mm256_or_si256(_mm256_cmpeq_epi8(leads, _mm256_setzero_si256()),
                              benign);
  }
  return ~mask_of(none[0], none[1]);
}

// The bytes `n` places back: the end of `previous`, then `bytes`.
template <int N>
ALWAYS_INLINE __m256i bytes_back(__m256i bytes, __m256i previous) {
  return _mm256_alignr_epi8(
      bytes, _mm256_permute2x128_si256(previous, bytes, 0x21), 16 - N);
}

// The three pair lookups of the UTF-8 check in registers, loaded once for a
// stretch of blocks.
struct PairTables {
  __m256i first_high;
  __m256i first_low;
  __m256i second_high;
};

// With FOLDED_C1 the lookups flag the C1 controls and not the overlong
// two-byte forms, whose leads the caller flags by itself.
template <bool FOLDED_C1> ALWAYS_INLINE PairTables pair_tables() {
  if constexpr (FOLDED_C1)
    return {table_register(utf8_lookup::FOLDED_C1.first_high),
            table_register(utf8_lookup::FOLDED_C1.first_low),
            table_register(utf8_lookup::FOLDED_C1.second_high)};
  else
    return {table_register(utf8_lookup::FIRST_HIGH),
            table_register(utf8_lookup::FIRST_LOW),
            table_register(utf8_lookup::SECOND_HIGH)};
}

// Faults of the 32 bytes after the 32 of `previous`, C1 controls among them;
// with FOLDED_C1, all but those of a C0, C1 or F5..FF byte.
// The bytes one, two and three places before those of a register.
struct BytesBack {
  __m256i back1;
  __m256i back2;
  __m256i back3;
};

// From the register before, where the bytes before are not at hand.
ALWAYS_INLINE BytesBack bytes_back_of(__m256i bytes, __m256i previous) {
  return {bytes_back<1>(bytes, previous), bytes_back<2>(bytes, previous),
          bytes_back<3>(bytes, previous)};
}

// From memory, inside a stretch of blocks: three loads cost less than the
// shuffles that build them.
ALWAYS_INLINE BytesBack bytes_back_at(const unsigned char *bytes) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes - 1)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes - 2)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes - 3))};
}

template <bool FOLDED_C1>
ALWAYS_INLINE __m256i utf8_pair_faults(__m256i bytes, const BytesBack *back,
                                       const PairTables *tables) {
  const __m256i back1 = back->back1;
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(tables->first_high, high_nibbles(back1)),
          _mm256_shuffle_epi8(tables->first_low,
                              _mm256_and_si256(back1, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(tables->second_high, high_nibbles(bytes)));
  // A third byte follows a lead from E0 up, a fourth one from F0 up; there
  // the pair check's TWO_CONTS is wanted, and anywhere else a fault.
  const __m256i third =
      _mm256_subs_epu8(back->back2, _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(
      back->back3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i wanted =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(-128));
  const __m256i faults = _mm256_xor_si256(pairs, wanted);
  if constexpr (FOLDED_C1)
    return faults;
  // C2 80..9F, U+0080..U+009F.
  const __m256i c1 = _mm256_and_si256(
      _mm256_cmpeq_epi8(back1, _mm256_set1_epi8(static_cast<char>(0xC2))),
      _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xA0)), bytes));
  return _mm256_or_si256(faults, c1);
}

ALWAYS_INLINE __m256i utf8_register_faults(__m256i bytes, __m256i previous) {
  const PairTables tables = pair_tables<false>();
  const BytesBack back = bytes_back_of(bytes, previous);
  return utf8_pair_faults<false>(bytes, &back, &tables);
}

// The bytes the cursor holds open at the end of a register, spaces before
// them: good bytes, which the UTF-8 lookups take as any ASCII byte. Built
// in registers: a wide load just after narrow stores would wait for them.
ALWAYS_INLINE __m256i open_bytes_register(const ScanCursor *cursor) {
  constexpr uint32_t SPACES = 0x20202020;
  uint32_t last = SPACES;
  for (int i = 0; i < cursor->open_count; ++i)
    last = (last >> 8) | (uint32_t{cursor->open[i]} << 24);
  const int spaces = static_cast<int>(SPACES);
  return _mm256_setr_epi32(spaces, spaces, spaces, spaces, spaces, spaces,
                           spaces, static_cast<int>(last));
}

ALWAYS_INLINE bool utf8_faults(const unsigned char *block,
                               const ScanCursor *cursor) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  const __m256i bytes0 = _mm256_loadu_si256(p);
  const __m256i bytes1 = _mm256_loadu_si256(p + 1);
  const __m256i faults =
      _mm256_or_si256(utf8_register_faults(bytes0, open_bytes_register(cursor)),
                      utf8_register_faults(bytes1, bytes0));
  return _mm256_testz_si256(faults, faults) == 0;
}

using Previous = __m256i;

constexpr int TEXT_STRIDE = 8;

// The bytes outside the built-in set under the text rules, by a lookup of
// each nibble: bit 0 marks the controls 0..15 other than tab, line feed
// and (under CRLF) carriage return, bit 1 the controls 16..31, bit 2 DEL
// and bit 3 (without UTF8) the bytes from 128 up; under UTF8, bit 4 marks
// C0 and C1 and bit 5 F5..FF, which no well-formed character holds. Nonzero
// where the byte is bad; cheaper than the range tests, and ORed into the
// faults it needs no test of its own.
template <bool UTF8, bool CRLF> struct BuiltinTextTables {
  static constexpr uint8_t high_row(int nibble) {
    if (nibble == 0)
      return 1;
    if (nibble == 1)
      return 2;
    if (nibble == 7)
      return 4;
    if (!UTF8)
      return nibble >= 8 ? 8 : 0;
    if (nibble == 0xC)
      return 16;
    return nibble == 0xF ? 32 : 0;
  }
  static constexpr uint8_t low_row(int nibble) {
    const bool allowed = nibble == 9 || nibble == 10 || (CRLF && nibble == 13);
    const bool never_in_utf8_c = nibble <= 1; // C0, C1
    const bool never_in_utf8_f = nibble >= 5; // F5..FF
    return static_cast<uint8_t>((allowed ? 0 : 1) | 2 | (nibble == 15 ? 4 : 0) |
                                8 | (never_in_utf8_c ? 16 : 0) |
                                (never_in_utf8_f ? 32 : 0));
  }
  static constexpr uint8_t HIGH[16] = {
      high_row(0),  high_row(1),  high_row(2),  high_row(3),
      high_row(4),  high_row(5),  high_row(6),  high_row(7),
      high_row(8),  high_row(9),  high_row(10), high_row(11),
      high_row(12), high_row(13), high_row(14), high_row(15)};
  static constexpr uint8_t LOW[16] = {
      low_row(0),  low_row(1),  low_row(2),  low_row(3),
      low_row(4),  low_row(5),  low_row(6),  low_row(7),
      low_row(8),  low_row(9),  low_row(10), low_row(11),
      low_row(12), low_row(13), low_row(14), low_row(15)};
};

struct ByteTables {
  __m256i high;
  __m256i low;
};

template <bool UTF8, bool CRLF> ALWAYS_INLINE ByteTables byte_tables() {
  using Rows = BuiltinTextTables<UTF8, CRLF>;
  return {table_register(Rows::HIGH), table_register(Rows::LOW)};
}

ALWAYS_INLINE __m256i builtin_text_faults(__m256i bytes,
                                          const ByteTables *tables) {
  return _mm256_and_si256(
      _mm256_shuffle_epi8(tables->high, high_nibbles(bytes)),
      _mm256_shuffle_epi8(tables->low,
                          _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F))));
}

// The lookups of the hidden characters' check fused into the UTF-8 check
// (HiddenTables::lead_low and the rest), loaded once for a stretch.
constexpr bool HAS_FUSED_HIDDEN_CHECK = true;

struct HiddenGroupTables {
  __m256i lead_low;
  __m256i lead_high;
  __m256i second_low;
  __m256i second_high;
  __m256i third_low;
  __m256i third_high;
};

ALWAYS_INLINE HiddenGroupTables hidden_group_tables() {
  return {table_register(HIDDEN_TABLES.lead_low),
          table_register(HIDDEN_TABLES.lead_high),
          table_register(HIDDEN_TABLES.second_low),
          table_register(HIDDEN_TABLES.second_high),
          table_register(HIDDEN_TABLES.third_low),
          table_register(HIDDEN_TABLES.third_high)};
}

ALWAYS_INLINE __m256i nibble_lookup(__m256i low, __m256i high, __m256i bytes) {
  return _mm256_and_si256(
      _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F))),
      _mm256_shuffle_epi8(high, high_nibbles(bytes)));
}

// Not zero where the bytes two back, one back and here may be the first
// three of a hidden character (or the two of one and any byte after).
ALWAYS_INLINE __m256i hidden_group_bits(__m256i bytes, const BytesBack *back,
                                        const HiddenGroupTables *groups) {
  return _mm256_and_si256(
      _mm256_and_si256(
          nibble_lookup(groups->lead_low, groups->lead_high, back->back2),
          nibble_lookup(groups->second_low, groups->second_high, back->back1)),
      nibble_lookup(groups->third_low, groups->third_high, bytes));
}

// What the registers of a stretch of blocks add up to.
struct TextSums {
  __m256i good;
  __m256i faults;
  __m256i lf;
};

// Adds one register of a stretch to the sums.
template <bool WITH_TABLE, bool UTF8, bool CRLF, bool HIDDEN>
ALWAYS_INLINE void
add_text_register(__m256i bytes, const BytesBack *back, const Tables *tables,
                  const PairTables *pairs, const ByteTables *bytes_bad,
                  const HiddenGroupTables *groups, TextSums *sums) {
  const __m256i lf = line_feeds(bytes);
  if constexpr (WITH_TABLE) {
    __m256i accepted = accepted_bytes(bytes, tables);
    // A byte from 128 up has its top bit set, which the OR keeps.
    if constexpr (UTF8)
      accepted = _mm256_or_si256(accepted, bytes);
    if constexpr (CRLF)
      accepted = _mm256_or_si256(
          accepted, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(13)));
    sums->good = _mm256_and_si256(sums->good, accepted);
  } else {
    // Looked up a byte back, the nibbles are those the UTF-8 lookups take.
    sums->faults = _mm256_or_si256(sums->faults,
                                   builtin_text_faults(back->back1, bytes_bad));
  }
  if constexpr (UTF8)
    sums->faults = _mm256_or_si256(
        sums->faults, utf8_pair_faults<!WITH_TABLE>(bytes, back, pairs));
  // A hidden character, or one that may be, is as much the reference
  // core's as a fault.
  if constexpr (HIDDEN)
    sums->faults =
        _mm256_or_si256(sums->faults, hidden_group_bits(bytes, back, groups));
  if constexpr (CRLF) {
    // A carriage return is judged at the byte after it; the bytes before a
    // stretch never end in one, so its first byte needs no look further
    // back.
    const __m256i after_cr =
        _mm256_cmpeq_epi8(back->back1, _mm256_set1_epi8(13));
    sums->faults =
        _mm256_or_si256(sums->faults, _mm256_andnot_si256(lf, after_cr));
  }
  sums->lf = _mm256_sub_epi8(sums->lf, lf);
}

// text_blocks_are_clean under one mix of the rules. Without the accept
// table the byte lookup flags C0, C1 and F5..FF, so the pair lookups carry
// the C1 check. The tables are loaded once, before the loop, which keeps
// them in registers. Unrolled, as GCC does by itself for so few rounds,
// the loop spills its values to the stack and runs a fifth slower.
// With HIDDEN the check of hidden characters goes along: it sees each
// character from the two bytes before the stretch (the cursor's open ones)
// to the third byte before its end, whose first three bytes it holds;
// stretch_may_hide looks at those of the last two bytes.
template <bool WITH_TABLE, int BLOCKS, bool UTF8, bool CRLF, bool HIDDEN>
ALWAYS_INLINE bool text_blocks_pass(const unsigned char *block,
                                    const Tables *tables, Previous *previous,
                                    Counters *lf_counters) {
  const PairTables pairs = pair_tables<!WITH_TABLE>();
  const ByteTables bytes_bad = byte_tables<UTF8, CRLF>();
  HiddenGroupTables groups = {};
  if constexpr (HIDDEN)
    groups = hidden_group_tables();
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  TextSums sums = {_mm256_set1_epi8(-1), _mm256_setzero_si256(),
                   _mm256_setzero_si256()};
  // The bytes before the first register are the cursor's, not in memory.
  const __m256i first = _mm256_loadu_si256(p);
  const BytesBack first_back = bytes_back_of(first, *previous);
  add_text_register<WITH_TABLE, UTF8, CRLF, HIDDEN>(
      first, &first_back, tables, &pairs, &bytes_bad, &groups, &sums);
#pragma GCC unroll 1
  for (int i = 1; i < 2 * BLOCKS; ++i) {
    const BytesBack back = bytes_back_at(block + 32 * i);
    add_text_register<WITH_TABLE, UTF8, CRLF, HIDDEN>(
        _mm256_loadu_si256(p + i), &back, tables, &pairs, &bytes_bad, &groups,
        &sums);
  }
  // Without the table the last byte is looked up here, the byte before the
  // first one (good, or spaces) in the registers.
  using Rows = BuiltinTextTables<UTF8, CRLF>;
  const unsigned char last = block[BLOCKS * BLOCK - 1];
  if (_mm256_testz_si256(sums.faults, sums.faults) == 0 ||
      static_cast<uint32_t>(_mm256_movemask_epi8(sums.good)) != 0xFFFFFFFFu ||
      (!WITH_TABLE && (Rows::HIGH[last >> 4] & Rows::LOW[last & 15]) != 0) ||
      (UTF8 && WITH_TABLE && (last == 0xC0 || last == 0xC1 || last >= 0xF5)) ||
      (CRLF && last == 13))
    return false;
  *lf_counters = _mm256_add_epi8(*lf_counters, sums.lf);
  *previous = _mm256_loadu_si256(p + 2 * BLOCKS - 1);
  return true;
}

// text_blocks_pass under the hidden-character rule, compiled with 32
// registers where the processor has them: with 16, its loop keeps the
// tables of both checks on the stack and loads them again for each
// register: the core took 1.75 times as long as under the UTF-8 rule alone
// with 16, 1.27 times with 32 (4 MiB of text with curly quotes in cache,
// 2026-12-19). A call for each stretch, since code for AVX2 alone cannot
// take it inline.
template <bool WITH_TABLE, int BLOCKS, bool CRLF>
__attribute__((noinline, target("avx2,popcnt,avx512vl,avx512bw"))) bool
hidden_text_blocks_pass_wide(const unsigned char *block, const Tables *tables,
                             Previous *previous, Counters *lf_counters) {
  return text_blocks_pass<WITH_TABLE, BLOCKS, true, CRLF, true>(
      block, tables, previous, lf_counters);
}

// Whether BLOCKS blocks hold only bytes the accept table takes, well-formed
// UTF-8 other than C1 controls under the UTF-8 rule (after the 32 bytes of
// `previous`), and carriage returns each before a line feed under the CR LF
// rule, and do not end in a byte that the byte after them decides; under
// the hidden-character rule, no character that may be hidden either, but
// for one that starts in the last two bytes (see text_blocks_pass). Adds their
// line feeds and moves `previous` on when they do. The faults of all the blocks
// are gathered before one test, and each mix of rules has a loop of its own,
// which keeps the loop free of branches.
template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool
text_blocks_are_clean(const unsigned char *block, const Tables *tables,
                      const ScanRules *rules, Previous *previous,
                      Counters *lf_counters) {
  if (rules->hidden.on && rules->utf8) {
    if (processor_has_avx512vl())
      return rules->crlf
                 ? hidden_text_blocks_pass_wide<WITH_TABLE, BLOCKS, true>(
                       block, tables, previous, lf_counters)
                 : hidden_text_blocks_pass_wide<WITH_TABLE, BLOCKS, false>(
                       block, tables, previous, lf_counters);
    if (rules->crlf)
      return text_blocks_pass<WITH_TABLE, BLOCKS, true, true, true>(
          block, tables, previous, lf_counters);
    return text_blocks_pass<WITH_TABLE, BLOCKS, true, false, true>(
        block, tables, previous, lf_counters);
  }
  if (rules->utf8 && rules->crlf)
    return text_blocks_pass<WITH_TABLE, BLOCKS, true, true, false>(
        block, tables, previous, lf_counters);
  if (rules->utf8)
    return text_blocks_pass<WITH_TABLE, BLOCKS, true, false, false>(
        block, tables, previous, lf_counters);
  return text_blocks_pass<WITH_TABLE, BLOCKS, false, true, false>(
      block, tables, previous, lf_counters);
}

// A stride of blocks for the layout rules' fast way: their line feeds, and
// whether every byte is good, none a carriage return (which the built-in
// set leaves out anyway) and no two bytes in a row, the last one and the
// byte after it too, are both 32 or less, but for spaces, tabs and line
// feeds inside the stride, which `white_pairs` tells of (see
// stride_white_is_quiet). The bytes one place back are
// loaded again, but for the first register's, whose first byte has none
// (the caller tests it with the byte before the stride).
constexpr bool HAS_LAYOUT_STRIDE = true;

template <bool WITH_TABLE>
ALWAYS_INLINE __m256i good_layout_bytes(__m256i bytes, __m256i feeds,
                                        const Tables *tables) {
  const __m256i good = good_bytes<WITH_TABLE>(bytes, feeds, tables);
  if constexpr (!WITH_TABLE)
    return good;
  return _mm256_andnot_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(13)),
                             good);
}

// Not zero where a byte and the one before it are both 32 or less: 33 less
// a byte, saturated, is not zero where the byte is.
ALWAYS_INLINE __m256i low_pairs(__m256i bytes, __m256i back1) {
  const __m256i above = _mm256_set1_epi8(33);
  return _mm256_min_epu8(_mm256_subs_epu8(above, bytes),
                         _mm256_subs_epu8(above, back1));
}

// Where a byte is a space, a tab or a line feed.
ALWAYS_INLINE __m256i white_or_line_feeds(__m256i bytes) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(9))),
      line_feeds(bytes));
}

// `faults` less the pairs of bytes that are both a space, a tab or a line
// feed, which the driver judges by the rules on.
ALWAYS_INLINE __m256i other_pairs(__m256i faults, __m256i bytes,
                                  __m256i back1) {
  return _mm256_andnot_si256(
      _mm256_and_si256(white_or_line_feeds(bytes), white_or_line_feeds(back1)),
      faults);
}

// Whether the pairs of bytes of 32 or less a stride holds are all spaces,
// tabs and line feeds: looked at again only when it holds pairs, so that
// clean text pays nothing for it.
template <int BLOCKS>
ALWAYS_INLINE bool pairs_are_white(const unsigned char *block) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  __m256i other = _mm256_setzero_si256();
  for (int i = 0; i < 2 * BLOCKS; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const __m256i back =
        i == 0 ? bytes_back<1>(bytes, _mm256_set1_epi8(-1))
               : _mm256_loadu_si256(
                     reinterpret_cast<const __m256i *>(block + 32 * i - 1));
    other = _mm256_or_si256(other,
                            other_pairs(low_pairs(bytes, back), bytes, back));
  }
  return _mm256_testz_si256(other, other) != 0;
}

template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool layout_stride(const unsigned char *block,
                                 const Tables *tables, uint64_t lf[BLOCKS],
                                 bool *white_pairs) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  __m256i good = _mm256_set1_epi8(-1);
  __m256i pairs = _mm256_setzero_si256();
  for (int k = 0; k < BLOCKS; ++k) {
    const __m256i bytes_low = _mm256_loadu_si256(p + 2 * k);
    const __m256i bytes_high = _mm256_loadu_si256(p + 2 * k + 1);
    const __m256i back_low =
        k == 0 ? bytes_back<1>(bytes_low, _mm256_set1_epi8(-1))
               : _mm256_loadu_si256(
                     reinterpret_cast<const __m256i *>(block + 64 * k - 1));
    const __m256i back_high = _mm256_loadu_si256(
        reinterpret_cast<const __m256i *>(block + 64 * k + 31));
    const __m256i lf_low = line_feeds(bytes_low);
    const __m256i lf_high = line_feeds(bytes_high);
    good = _mm256_and_si256(
        good, _mm256_and_si256(
                  good_layout_bytes<WITH_TABLE>(bytes_low, lf_low, tables),
                  good_layout_bytes<WITH_TABLE>(bytes_high, lf_high, tables)));
    pairs = _mm256_or_si256(pairs,
                            _mm256_or_si256(low_pairs(bytes_low, back_low),
                                            low_pairs(bytes_high, back_high)));
    lf[k] = mask_of(lf_low, lf_high);
  }
  const bool last_pair =
      block[BLOCKS * BLOCK - 1] <= ' ' && block[BLOCKS * BLOCK] <= ' ';
  if (static_cast<uint32_t>(_mm256_movemask_epi8(good)) != 0xFFFFFFFFu ||
      last_pair)
    return false;
  *white_pairs = _mm256_testz_si256(pairs, pairs) == 0;
  return !*white_pairs || pairs_are_white<BLOCKS>(block);
}

// The layout rules' fast way under the rules by neighbours takes its
// strides through text_blocks_pass's check with their own test on the same
// loads: bytes of 32 or less side by side (see skip_layout_strides), of
// which spaces, tabs and line feeds are only told of in `white_pairs`, a
// CR LF as ENDS says, and the line feeds for the lines' lengths.
constexpr bool HAS_LAYOUT_TEXT_STRIDE = true;

// A CR LF is two bytes of 32 or less side by side (ENDS_LF), a line end
// (ENDS_CRLF), or the only line end there may be (ENDS_ONLY_CRLF).
enum : int { ENDS_LF, ENDS_CRLF, ENDS_ONLY_CRLF };

// The faults of a register for the layout rules' fast way: where it and
// the byte before are both 32 or less (not at the first byte of a stride,
// with FIRST), and a line feed alone where ENDS wants CR LF.
template <int ENDS, bool FIRST>
ALWAYS_INLINE __m256i layout_register_faults(__m256i bytes, __m256i back1) {
  // 33 less the byte, saturated, is not zero where the byte is 32 or less.
  const __m256i above = _mm256_set1_epi8(33);
  __m256i faults = _mm256_min_epu8(_mm256_subs_epu8(above, bytes),
                                   _mm256_subs_epu8(above, back1));
  if constexpr (FIRST)
    faults = _mm256_insert_epi8(faults, 0, 0);
  if constexpr (ENDS != ENDS_LF) {
    const __m256i lf = line_feeds(bytes);
    const __m256i after_cr = _mm256_cmpeq_epi8(back1, _mm256_set1_epi8(13));
    faults = _mm256_andnot_si256(_mm256_and_si256(lf, after_cr), faults);
    if constexpr (ENDS == ENDS_ONLY_CRLF)
      faults = _mm256_or_si256(faults, _mm256_andnot_si256(after_cr, lf));
  }
  return faults;
}

// Whether the faults of layout_register_faults in a stride are all pairs
// of spaces, tabs and line feeds, looked at again only when it has faults;
// `first_back1` is the bytes one place back of its first register.
template <int ENDS, int BLOCKS>
ALWAYS_INLINE bool layout_faults_are_white(const unsigned char *block,
                                           __m256i first_back1) {
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  __m256i other = _mm256_setzero_si256();
  for (int i = 0; i < 2 * BLOCKS; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const __m256i back =
        i == 0 ? first_back1
               : _mm256_loadu_si256(
                     reinterpret_cast<const __m256i *>(block + 32 * i - 1));
    const __m256i faults =
        i == 0 ? layout_register_faults<ENDS, true>(bytes, back)
               : layout_register_faults<ENDS, false>(bytes, back);
    other = _mm256_or_si256(other, other_pairs(faults, bytes, back));
    if constexpr (ENDS == ENDS_ONLY_CRLF) {
      const __m256i after_cr = _mm256_cmpeq_epi8(back, _mm256_set1_epi8(13));
      other = _mm256_or_si256(other,
                              _mm256_andnot_si256(after_cr, line_feeds(bytes)));
    }
  }
  return _mm256_testz_si256(other, other) != 0;
}

// text_blocks_pass with the layout rules' test, and the line feeds of each
// block in `lf`. The caller tests the first byte with the one before it,
// which the register before may not hold (the spaces before the open
// bytes). A carriage return at the end is left to the byte after it.
template <bool WITH_TABLE, int BLOCKS, bool UTF8, bool CRLF, int ENDS>
ALWAYS_INLINE bool layout_text_pass(const unsigned char *block,
                                    const Tables *tables, Previous *previous,
                                    uint64_t lf[BLOCKS], bool *white_pairs) {
  const PairTables pairs = pair_tables<!WITH_TABLE>();
  const ByteTables bytes_bad = byte_tables<UTF8, CRLF>();
  // Hidden characters are looked for beside it, by blocks_may_hide.
  const HiddenGroupTables no_groups = {};
  const __m256i *p = reinterpret_cast<const __m256i *>(block);
  TextSums sums = {_mm256_set1_epi8(-1), _mm256_setzero_si256(),
                   _mm256_setzero_si256()};
  uint32_t lf_bits[2 * BLOCKS];
  const __m256i first = _mm256_loadu_si256(p);
  const BytesBack first_back = bytes_back_of(first, *previous);
  add_text_register<WITH_TABLE, UTF8, CRLF, false>(
      first, &first_back, tables, &pairs, &bytes_bad, &no_groups, &sums);
  __m256i layout = layout_register_faults<ENDS, true>(first, first_back.back1);
  lf_bits[0] = static_cast<uint32_t>(_mm256_movemask_epi8(line_feeds(first)));
#pragma GCC unroll 1
  for (int i = 1; i < 2 * BLOCKS; ++i) {
    const __m256i bytes = _mm256_loadu_si256(p + i);
    const BytesBack back = bytes_back_at(block + 32 * i);
    add_text_register<WITH_TABLE, UTF8, CRLF, false>(
        bytes, &back, tables, &pairs, &bytes_bad, &no_groups, &sums);
    layout = _mm256_or_si256(
        layout, layout_register_faults<ENDS, false>(bytes, back.back1));
    lf_bits[i] = static_cast<uint32_t>(_mm256_movemask_epi8(line_feeds(bytes)));
  }
  using Rows = BuiltinTextTables<UTF8, CRLF>;
  const unsigned char last = block[BLOCKS * BLOCK - 1];
  if (_mm256_testz_si256(sums.faults, sums.faults) == 0 ||
      (_mm256_testz_si256(layout, layout) == 0 &&
       !layout_faults_are_white<ENDS, BLOCKS>(block, first_back.back1)) ||
      static_cast<uint32_t>(_mm256_movemask_epi8(sums.good)) != 0xFFFFFFFFu ||
      (!WITH_TABLE && (Rows::HIGH[last >> 4] & Rows::LOW[last & 15]) != 0) ||
      (UTF8 && WITH_TABLE && (last == 0xC0 || last == 0xC1 || last >= 0xF5)))
    return false;
  for (int k = 0; k < BLOCKS; ++k)
    lf[k] = lf_bits[2 * k] | uint64_t{lf_bits[2 * k + 1]} << 32;
  *previous = _mm256_loadu_si256(p + 2 * BLOCKS - 1);
  *white_pairs = _mm256_testz_si256(layout, layout) == 0;
  return true;
}

template <bool WITH_TABLE, int BLOCKS, int ENDS>
ALWAYS_INLINE bool
layout_text_pass_for(const unsigned char *block, const Tables *tables,
                     const ScanRules *rules, Previous *previous,
                     uint64_t lf[BLOCKS], bool *white_pairs) {
  if (rules->utf8 && rules->crlf)
    return layout_text_pass<WITH_TABLE, BLOCKS, true, true, ENDS>(
        block, tables, previous, lf, white_pairs);
  if (rules->utf8)
    return layout_text_pass<WITH_TABLE, BLOCKS, true, false, ENDS>(
        block, tables, previous, lf, white_pairs);
  return layout_text_pass<WITH_TABLE, BLOCKS, false, true, ENDS>(
      block, tables, previous, lf, white_pairs);
}

// Whether BLOCKS blocks pass text_blocks_are_clean and the layout rules'
// test of a stride, with a CR LF a line end where `crlf` and the only one
// where `only_crlf`; their line feeds in `lf`, and `previous` moved on,
// when they do.
template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool
layout_text_blocks_are_clean(const unsigned char *block, const Tables *tables,
                             const ScanRules *rules, bool crlf, bool only_crlf,
                             Previous *previous, uint64_t lf[BLOCKS],
                             bool *white_pairs) {
  if (only_crlf)
    return layout_text_pass_for<WITH_TABLE, BLOCKS, ENDS_ONLY_CRLF>(
        block, tables, rules, previous, lf, white_pairs);
  if (crlf)
    return layout_text_pass_for<WITH_TABLE, BLOCKS, ENDS_CRLF>(
        block, tables, rules, previous, lf, white_pairs);
  return layout_text_pass_for<WITH_TABLE, BLOCKS, ENDS_LF>(
      block, tables, rules, previous, lf, white_pairs);
}

ALWAYS_INLINE int last_line_feed(const unsigned char *p) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const uint32_t lf =
      static_cast<uint32_t>(_mm256_movemask_epi8(line_feeds(bytes)));
  return lf == 0 ? -1 : 31 - __builtin_clz(lf);
}

#include "driver.h"

} // namespace avx2
} // namespace

size_t scan_block_avx2(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       RecordBatch *found) {
  return avx2::scan_block(data, size, cursor, rules, found);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif // TIDYSCAN_X86
