// Runtime checks, usage text and the line writers.
//
// A check either passes silently or writes its fixed message to standard
// error and ends the process with status 255. Every check takes three
// location arguments after its operands; use LOCATED for what the user typed
// (the message names this line and file, then the usage text follows) and
// BARE for what the system delivered (a short message, no line end).
#pragma once

#include <cstdint>

using FollowUp = void (*)();

// The file name without its directories, worked out at compile time.
constexpr const char *bare_name(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/')
      name = p + 1;
  return name;
}

[[noreturn]] void print_usage();

#define LOCATED __LINE__, bare_name(__FILE__), print_usage
#define BARE 0, nullptr, nullptr

void check_failed(bool outcome, int line, const char *file, FollowUp follow_up);

void check_true(int64_t value, int line, const char *file, FollowUp follow_up);
void check_ptr(const void *pointer, int line, const char *file,
               FollowUp follow_up);
void check_null(const void *pointer, int line, const char *file,
                FollowUp follow_up);
void check_gt(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up);
void check_ge(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up);
void check_lt(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up);
void check_le(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up);
void check_eq(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up);
void check_ne(int64_t a, int64_t b, int line, const char *file,
              FollowUp follow_up);
void check_digits(const char *text, int line, const char *file,
                  FollowUp follow_up);

// Ends the process with `message` when any of the flags is set. The list of
// further flags must end with a null pointer.
void require_none_set(const char *message, const bool *first, ...);

[[noreturn]] void fatal_exit(const char *message, int status);

void err_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void out_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
