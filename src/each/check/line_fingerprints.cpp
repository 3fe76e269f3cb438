#include "line_fingerprints.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325u;
constexpr uint64_t FNV_PRIME = 0x100000001b3u;

// The line's bytes from `start` to its line feed or the end of the file.
// A line feed is one byte, so the hash of a line does not depend on the
// window it was read in.
uint64_t hash_line(LineFingerprints *prints, int64_t start) {
  uint64_t hash = FNV_OFFSET;
  int64_t offset = start;
  for (;;) {
    const ssize_t got = pread(prints->fd, prints->window, LINE_WINDOW, offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      prints->failed = true;
      prints->failed_offset = offset;
      prints->error = errno;
      return hash;
    }
    if (got == 0)
      return hash;
    const size_t size = static_cast<size_t>(got);
    const void *end = std::memchr(prints->window, '\n', size);
    const size_t length =
        end != nullptr
            ? static_cast<size_t>(static_cast<const unsigned char *>(end) -
                                  prints->window)
            : size;
    for (size_t i = 0; i < length; ++i) {
      hash ^= prints->window[i];
      hash *= FNV_PRIME;
    }
    if (end != nullptr)
      return hash;
    offset += got;
  }
}

} // namespace

void start_line_fingerprints(LineFingerprints *prints, int fd) {
  prints->fd = fd;
  prints->line = 0;
  prints->line_start = -1;
  prints->hash = 0;
  prints->seen.clear();
  prints->failed = false;
  prints->failed_offset = 0;
  prints->error = 0;
}

void place_line_fingerprint(LineFingerprints *prints, const BadByte *record,
                            bool count_rank, FindingPlace *place) {
  // Columns count bytes from 1 at the line's first byte.
  const int64_t start = record->offset - (record->column - 1);
  if (record->line != prints->line || start != prints->line_start) {
    prints->line = record->line;
    prints->line_start = start;
    prints->hash = hash_line(prints, start);
  }
  place->line_hash = prints->hash;
  place->rank = 0;
  if (!count_rank)
    return;
  const uint64_t key =
      (prints->hash ^ static_cast<uint64_t>(record->rule)) * FNV_PRIME;
  place->rank = prints->seen[key]++;
}
