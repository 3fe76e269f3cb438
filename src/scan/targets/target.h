// What the fast scan cores share across processor targets: the types the
// kernels hand to the driver, and each target's entry point. Every target's
// file supplies its kernels and then includes driver.h inside its own
// namespace.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core.h"

// TIDYSCAN_PORTABLE_ONLY builds what other processors get, to try it here.
#if !defined(TIDYSCAN_PORTABLE_ONLY)
#if defined(__x86_64__)
#define TIDYSCAN_X86 1
#elif defined(__aarch64__) && defined(__ARM_NEON) &&                           \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TIDYSCAN_NEON 1
#endif
#endif

#define ALWAYS_INLINE inline __attribute__((always_inline))

#if defined(TIDYSCAN_X86)
// What the processor has, asked once per process (core_choice.cpp).
bool processor_has_avx2();
// AVX-512VL and BW, whose encodings of the same AVX2 work have 32 registers
// in place of 16.
bool processor_has_avx512vl();
#endif

constexpr int64_t BLOCK = 64;

// One block taken apart: bit i stands for byte i of the block.
struct BlockMasks {
  uint64_t bad;
  uint64_t lf;
};

// One block taken apart for the rules by neighbours: its line feeds,
// carriage returns, bytes from 128 up and the bytes the accept table takes.
struct TextMasks {
  uint64_t lf;
  uint64_t cr;
  uint64_t high;
  uint64_t good;
};

// One block taken apart for the layout rules: its spaces and tabs, and its
// bytes 80..BF, which take no column under UTF-8.
struct LayoutBits {
  uint64_t white;
  uint64_t continuation;
};

// UTF-8 validation by nibble lookups, after Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte" (2021), as simdutf and
// simdjson do it. Each byte is looked up by its high nibble, and the byte
// before it by both nibbles; the three flags ANDed hold the faults of that
// pair of bytes. A third or fourth byte of a character is then checked
// against the lead two or three bytes before it.
namespace utf8_lookup {

constexpr uint8_t TOO_SHORT = 1 << 0;  // a lead not followed by a continuation
constexpr uint8_t TOO_LONG = 1 << 1;   // a continuation after ASCII
constexpr uint8_t OVERLONG_3 = 1 << 2; // E0 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;  // F4 90..BF, F5..FF 90..BF
constexpr uint8_t SURROGATE = 1 << 4;  // ED A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5; // C0, C1
constexpr uint8_t TOO_LARGE_1000 = 1 << 6; // F5..FF 80..8F
constexpr uint8_t OVERLONG_4 = 1 << 6;     // F0 80..8F
constexpr uint8_t TWO_CONTS = 1 << 7;      // two continuations (checked below)
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

constexpr uint8_t FIRST_HIGH[16] = {TOO_LONG,
                                    TOO_LONG,
                                    TOO_LONG,
                                    TOO_LONG,
                                    TOO_LONG,
                                    TOO_LONG,
                                    TOO_LONG,
                                    TOO_LONG,
                                    TWO_CONTS,
                                    TWO_CONTS,
                                    TWO_CONTS,
                                    TWO_CONTS,
                                    TOO_SHORT | OVERLONG_2,
                                    TOO_SHORT,
                                    TOO_SHORT | OVERLONG_3 | SURROGATE,
                                    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 |
                                        OVERLONG_4};

constexpr uint8_t FIRST_LOW[16] = {CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
                                   CARRY | OVERLONG_2,
                                   CARRY,
                                   CARRY,
                                   CARRY | TOO_LARGE,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000 |
                                       SURROGATE,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000,
                                   CARRY | TOO_LARGE | TOO_LARGE_1000};

constexpr uint8_t SECOND_HIGH[16] = {
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 |
        OVERLONG_4,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT};

// The same lookups with the C1 controls, C2 80..9F, in the bit of the
// overlong two-byte forms, which then go unflagged: for a caller that flags
// every C0, C1 and F5..FF byte by itself, since none of them stands in
// well-formed UTF-8. The bit is set only at lead high nibble C, lead low
// nibble 2 and second high nibble 8 or 9, so it flags exactly C2 80..9F.
constexpr uint8_t C1_CONTROL = OVERLONG_2;

constexpr uint8_t with_c1_in_place_of_overlong_2(uint8_t flags, bool c1) {
  return static_cast<uint8_t>((flags & ~OVERLONG_2) | (c1 ? C1_CONTROL : 0));
}

struct FoldedC1Tables {
  uint8_t first_high[16];
  uint8_t first_low[16];
  uint8_t second_high[16];
};

constexpr FoldedC1Tables folded_c1_tables() {
  FoldedC1Tables tables = {};
  for (int n = 0; n < 16; ++n) {
    tables.first_high[n] =
        with_c1_in_place_of_overlong_2(FIRST_HIGH[n], n == 0xC);
    tables.first_low[n] = with_c1_in_place_of_overlong_2(FIRST_LOW[n], n == 2);
    tables.second_high[n] =
        with_c1_in_place_of_overlong_2(SECOND_HIGH[n], n == 8 || n == 9);
  }
  return tables;
}

constexpr FoldedC1Tables FOLDED_C1 = folded_c1_tables();

} // namespace utf8_lookup

size_t scan_block_portable(const unsigned char *data, size_t size,
                           ScanCursor *cursor, const ScanRules *rules,
                           RecordBatch *found);

#if defined(TIDYSCAN_X86)
size_t scan_block_sse2(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       RecordBatch *found);

// Only for a processor with AVX2 and popcnt.
size_t scan_block_avx2(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       RecordBatch *found);
#endif

#if defined(TIDYSCAN_NEON)
size_t scan_block_neon(const unsigned char *data, size_t size,
                       ScanCursor *cursor, const ScanRules *rules,
                       RecordBatch *found);
#endif
