// What the fast scan cores share across processor targets: the types the
// kernels hand to the driver, and each target's entry point. Every target's
// file supplies its kernels and then includes driver.h inside its own
// namespace.
#pragma once

#include <algorithm>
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
