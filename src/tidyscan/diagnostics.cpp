#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_limits.h"

// A fuzzing build names its own way to end the process, so that a failed
// check returns control to the fuzzer instead of ending it.
#ifndef TIDYSCAN_END_PROCESS
#define TIDYSCAN_END_PROCESS std::exit
#endif

namespace {

const char *const USAGE_LINES[] = {
    "Usage: tidyscan [options] <file>",
    "Legend of options as below:",
    "[--accept=<ASCII1>[,<ASCII2>]]",
    "[--maxjunk=<MAX>]",
    "[--summary]",
    "[--quiet]",
    "If you specify multiple <file> paths, only the first is considered.",
    "All optional arguments are max-once.",
    "Mutually exclusive options: --maxjunk|--summary|--quiet",
    "Default maxjunk value is 1; use 0 for unlimited.",
};

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Only the lowest bit of a flag's byte counts.
bool flag_is_set(const bool *flag) {
  unsigned char byte;
  std::memcpy(&byte, flag, 1);
  return (byte & 1u) != 0;
}

} // namespace

void check_failed(bool outcome, int line, const char *file,
                  FollowUp follow_up) {
  if (outcome)
    return;
  // The whole message goes out in one write; the bare form has no line end.
  if (line == 0)
    std::fprintf(stderr, "Aborting ! Runtime check failed");
  else if (file == nullptr)
    std::fprintf(stderr, "Aborting ! Runtime check failed at line %d\n", line);
  else
    std::fprintf(stderr,
                 "Aborting ! Runtime check failed at line %d of file %s\n",
                 line, file);
  if (follow_up != nullptr)
    follow_up();
  TIDYSCAN_END_PROCESS(STATUS_NOT_CHECKED);
}

void check_true(int64_t value, int line, const char *file, FollowUp follow_up) {
  check_failed(value != 0, line, file, follow_up);
}

void check_ptr(const void *pointer, int line, const char *file,
               FollowUp follow_up) {
  // The first few addresses are as unusable as null.
  check_failed(reinterpret_cast<uintptr_t>(pointer) >= 8, line, file,
               follow_up);
}

void check_null(const void *pointer, int line, const char *file,
                FollowUp follow_up) {
  check_failed(pointer == nullptr, line, file, follow_up);
}

void check_gt(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up) {
  check_failed(a > b, line, file, follow_up);
}

void check_ge(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up) {
  check_failed(a >= b, line, file, follow_up);
}

void check_lt(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up) {
  check_failed(a < b, line, file, follow_up);
}

void check_le(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up) {
  check_failed(a <= b, line, file, follow_up);
}

void check_eq(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up) {
  check_failed(a == b, line, file, follow_up);
}

void check_ne(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up) {
  check_failed(a != b, line, file, follow_up);
}

void check_digits(const char *text, int line, const char *file,
                  FollowUp follow_up) {
  check_ptr(text, line, file, follow_up);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  for (int32_t i = 0; i < length; ++i)
    check_failed(is_decimal_digit(text[i]), line, file, follow_up);
}

void require_none_set(const char *message, const bool *first, ...) {
  check_ptr(first, BARE);
  if (flag_is_set(first))
    fatal_exit(message, -1);
  va_list flags;
  va_start(flags, first);
  for (const bool *flag = va_arg(flags, const bool *); flag != nullptr;
       flag = va_arg(flags, const bool *)) {
    if (flag_is_set(flag)) {
      va_end(flags);
      fatal_exit(message, -1);
    }
  }
  va_end(flags);
}

void fatal_exit(const char *message, int status) {
  if (message != nullptr)
    err_line("%s", message);
  TIDYSCAN_END_PROCESS(status);
}

void print_usage() {
  for (const char *line : USAGE_LINES)
    err_line("%s", line);
  TIDYSCAN_END_PROCESS(STATUS_NOT_CHECKED);
}

void err_line(const char *format, ...) {
  va_list values;
  va_start(values, format);
  std::vfprintf(stderr, format, values);
  va_end(values);
  std::fputc('\n', stderr);
}

void out_line(const char *format, ...) {
  va_list values;
  va_start(values, format);
  std::vfprintf(stdout, format, values);
  va_end(values);
  std::fputc('\n', stdout);
}
