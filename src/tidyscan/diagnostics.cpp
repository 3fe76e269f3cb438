#include "diagnostics.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// --- a standard output that is non-blocking ---

// Writes all of `data` to standard output, waiting for room whenever a
// non-blocking descriptor has none; stdio's own write gives up there
// (EAGAIN) and drops what its buffer held, so that a slow reader got 64 KiB
// and no word. Returns the bytes written: all, or fewer on a real failure.
ssize_t write_waiting_for_room(void *, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(STDOUT_FILENO, data + done, size - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR)
      continue;
    struct pollfd room = {STDOUT_FILENO, POLLOUT, 0};
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        (poll(&room, 1, -1) >= 0 || errno == EINTR))
      continue;
    break;
  }
  return static_cast<ssize_t>(done);
}

// The buffer that stdio would give standard output: line-buffered on a
// terminal, else the descriptor's block size up to BUFSIZ, so that the
// writes, and how they fall between those to standard error, stay the same.
void buffer_as_stdio_would(FILE *stream) {
  struct stat status;
  size_t size = BUFSIZ;
  int mode = _IOFBF;
  if (fstat(STDOUT_FILENO, &status) == 0) {
    if (status.st_blksize > 0 && status.st_blksize < BUFSIZ)
      size = static_cast<size_t>(status.st_blksize);
    if (S_ISCHR(status.st_mode) && isatty(STDOUT_FILENO))
      mode = _IOLBF;
  }
  setvbuf(stream, nullptr, mode, size);
}

// Before main: a non-blocking standard output (as some CI runners hand it
// down) is written through a stream that waits for a slow reader, so that
// the same bytes come out as through a blocking one. Any other standard
// output stays stdio's own.
[[gnu::constructor]] void wait_for_a_slow_standard_output() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) == 0)
    return;
  const cookie_io_functions_t io = {nullptr, write_waiting_for_room, nullptr,
                                    nullptr};
  FILE *waiting = fopencookie(nullptr, "w", io);
  if (waiting == nullptr)
    return;
  buffer_as_stdio_would(waiting);
  // glibc's stdout is a variable that a program may set.
  stdout = waiting;
}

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
