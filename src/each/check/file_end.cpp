/*
 * Counts line feeds from the start of the file in pieces of the caller's buffer, keeping the
 * offset after the latest one, so one pass yields both line and column.
 */
#include "file_end.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

FileEnd find_file_end(int fd, int64_t file_size, unsigned char *bytes,
                      size_t size) {
  int64_t line_feeds = 0;
  int64_t line_start = 0; // of the last line
  for (int64_t offset = 0; offset < file_size;) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(size), file_size - offset));
    const ssize_t got = pread(fd, bytes, want, offset);
    if (got < 0 && errno == EINTR)
      continue;
    // A file that ends before file_size, say one truncated meanwhile, counts as unreadable too.
    if (got <= 0)
      return {0, 0};
    const unsigned char *at = bytes;
    const unsigned char *end = bytes + got;
    while (const void *found =
               std::memchr(at, '\n', static_cast<size_t>(end - at))) {
      at = static_cast<const unsigned char *>(found) + 1;
      ++line_feeds;
      line_start = offset + (at - bytes);
    }
    offset += got;
  }
  return {line_feeds + 1, file_size - line_start + 1};
}
