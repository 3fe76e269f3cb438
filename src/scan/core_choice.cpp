// Which scan core runs: the fastest this processor has, unless the build
// names one (TIDYSCAN_FORCED_CORE). The choice is worked out once per
// process and may be read from any thread.
#include <cstring>

#include "target.h"

// The C library has asked the processor already, as the program started: its
// answers cost nothing to read, where the compiler's own look asks again,
// and each question stops a virtual machine's processor for its host to
// answer (some tens of microseconds a run, as long as scanning 0.3 MiB).
#if defined(TIDYSCAN_X86) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
// The header of some C libraries (glibc 2.36) writes C's _Bool, which
// clang does not take in C++.
#ifdef __clang__
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#ifdef __clang__
#undef _Bool
#endif
#define TIDYSCAN_LIBC_CPU_FEATURES 1
#endif
#endif

#if defined(TIDYSCAN_X86)
bool processor_has_avx2() {
  static const bool has_avx2 = [] {
#ifdef TIDYSCAN_LIBC_CPU_FEATURES
    // Active: the processor has it, and the system keeps its registers.
    return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
  }();
  return has_avx2;
}

bool processor_has_avx512vl() {
  static const bool has_avx512vl = [] {
#if defined(TIDYSCAN_NO_AVX512)
    return false;
#elif defined(TIDYSCAN_LIBC_CPU_FEATURES)
    return CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512BW);
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
#endif
  }();
  return has_avx512vl;
}
#endif

namespace {

ScanCore fastest_core() {
#if defined(TIDYSCAN_X86)
  return processor_has_avx2() ? scan_block_avx2 : scan_block_sse2;
#elif defined(TIDYSCAN_NEON)
  return scan_block_neon;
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
#if defined(TIDYSCAN_NEON)
  if (std::strcmp(name, "neon") == 0)
    return scan_block_neon;
#endif
  return nullptr;
}

ScanCore scan_core_or_chosen(const char *name) {
  const ScanCore named = scan_core_named(name);
  return named != nullptr ? named : chosen_scan_core();
}

// The build's core, or the fastest where the build names none or one this
// processor lacks.
ScanCore chosen_scan_core() {
  static const ScanCore core = [] {
#ifdef TIDYSCAN_FORCED_CORE
    if (const ScanCore forced = scan_core_named(TIDYSCAN_FORCED_CORE))
      return forced;
#endif
    return fastest_core();
  }();
  return core;
}
