#include "line_fingerprints.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325u;
constexpr uint64_t FNV_PRIME = 0x100000001b3u;

// Reads the window from `offset` on; false when the file cannot be read.
bool fill_window(LineFingerprints *prints, int64_t offset) {
  prints->window_start = offset;
  prints->window_size = 0;
  for (;;) {
    const ssize_t got = pread(prints->fd, prints->window, LINE_WINDOW, offset);
    if (got >= 0) {
      prints->window_size = static_cast<size_t>(got);
      return true;
    }
    if (errno != EINTR) {
      prints->failed = true;
      prints->failed_offset = offset;
      prints->error = errno;
      return false;
    }
  }
}

// The line's bytes from `start` to its line feed or the end of the file.
// A line feed is one byte, so the hash of a line does not depend on the
// windows it was read in.
uint64_t hash_line(LineFingerprints *prints, int64_t start) {
  uint64_t hash = FNV_OFFSET;
  int64_t offset = start;
  for (;;) {
    const int64_t window_end =
        prints->window_start + static_cast<int64_t>(prints->window_size);
    if ((offset < prints->window_start || offset >= window_end) &&
        !fill_window(prints, offset))
      return hash;
    if (prints->window_size == 0)
      return hash; // the end of the file
    const size_t from = static_cast<size_t>(offset - prints->window_start);
    const unsigned char *bytes = prints->window + from;
    const size_t size = prints->window_size - from;
    const void *end = std::memchr(bytes, '\n', size);
    const size_t length =
        end != nullptr ? static_cast<size_t>(
                             static_cast<const unsigned char *>(end) - bytes)
                       : size;
    for (size_t i = 0; i < length; ++i) {
      hash ^= bytes[i];
      hash *= FNV_PRIME;
    }
    if (end != nullptr)
      return hash;
    offset += static_cast<int64_t>(size);
  }
}

} // namespace

void start_line_fingerprints(LineFingerprints *prints, int fd) {
  prints->fd = fd;
  prints->line = 0;
  prints->line_start = -1;
  prints->hash = 0;
  // What a file of many findings made is given back, not kept for the
  // thread's next files.
  if (prints->seen.bucket_count() > 4096)
    std::unordered_map<uint64_t, int64_t>().swap(prints->seen);
  else
    prints->seen.clear();
  prints->window_start = 0;
  prints->window_size = 0;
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
  const auto known = prints->seen.find(key);
  if (known != prints->seen.end()) {
    place->rank = known->second++;
    return;
  }
  // The counts stay bounded whatever a file holds: past MOST_RANKED_LINES
  // kinds of line, a finding on a new kind is told apart by its offset, as
  // no rank (from 0 up) is.
  if (prints->seen.size() >= MOST_RANKED_LINES) {
    place->rank = -1 - record->offset;
    return;
  }
  prints->seen.emplace(key, 1);
}
