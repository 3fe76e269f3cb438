// The UTF-8 kernels of a target without a vector UTF-8 check: blocks with
// bytes from 128 up go to the reference core. No include guard: a target's
// file includes it inside its own namespace, after defining its Tables and
// Counters, as it does driver.h.

constexpr bool HAS_UTF8_CHECK = false;

[[maybe_unused]] ALWAYS_INLINE bool utf8_faults(const unsigned char *,
                                                const ScanCursor *) {
  return true;
}

// Never called without HAS_UTF8_CHECK.
using Previous = int;

[[maybe_unused]] ALWAYS_INLINE uint64_t hidden_leads(const unsigned char *) {
  return ~uint64_t{0};
}

constexpr bool HAS_HIDDEN_CANDIDATES = false;
constexpr bool HAS_FUSED_HIDDEN_CHECK = false;

[[maybe_unused]] ALWAYS_INLINE uint64_t
hidden_candidates(const unsigned char *) {
  return ~uint64_t{0};
}

[[maybe_unused]] ALWAYS_INLINE Previous
open_bytes_register(const ScanCursor *) {
  return 0;
}

constexpr int TEXT_STRIDE = 1;

template <bool WITH_TABLE, int BLOCKS>
ALWAYS_INLINE bool text_blocks_are_clean(const unsigned char *, const Tables *,
                                         const ScanRules *, Previous *,
                                         Counters *) {
  return false;
}
