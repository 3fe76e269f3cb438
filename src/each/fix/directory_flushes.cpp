/*
 * Gathers directory names from several threads and calls fsync on them in batches.
 * note_renamed_into queues a name, and flush_pending_directories drains the queue and hands back
 * the failure lines gathered so far. Both swap the queue out under the mutex, flush without
 * holding it, and lock again to record failures.
 */
#include "directory_flushes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string error_text(int error) {
  // This strerror_r returns the text's address, which need not be `buffer`, so the returned
  // pointer is what gets used.
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// Empty when the directory is flushed, else why not.
std::string flush_directory(const std::string &directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return error_text(errno);
  int error = 0;
  if (fsync(fd) != 0 && errno != EINVAL)
    error = errno;
  // close may overwrite errno, so the fsync error was copied before it.
  close(fd);
  return error == 0 ? std::string() : error_text(error);
}

std::string flush_all(const std::vector<std::string> &directories) {
  std::string failures;
  for (const std::string &directory : directories) {
    const std::string why = flush_directory(directory);
    if (why.empty())
      continue;
    failures.append("tidyscan-each: ");
    failures.append(directory);
    failures.append(": cannot flush the directory: ");
    failures.append(why);
    failures.append("; what was fixed in it may not outlast a crash\n");
  }
  return failures;
}

} // namespace

std::string directory_of(const char *path) {
  const char *slash = strrchr(path, '/');
  if (slash == nullptr)
    return ".";
  // Cutting at the slash would leave an empty name for "/b.c".
  if (slash == path)
    return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

void note_renamed_into(DirectoryFlushes *flushes,
                       const std::string &directory) {
  std::vector<std::string> due;
  {
    const std::lock_guard<std::mutex> lock(flushes->mutex);
    std::vector<std::string> &pending = flushes->pending;
    if (std::find(pending.begin(), pending.end(), directory) != pending.end())
      return;
    // With 64 waiting, a 65th distinct name takes them all out and then waits alone. A directory
    // flushed this way is queued again by a later rename into it.
    if (pending.size() >= MOST_PENDING_DIRECTORIES)
      due.swap(pending);
    pending.push_back(directory);
  }
  // Flushed outside the lock, so that the other threads' renames go on.
  const std::string failures = flush_all(due);
  if (failures.empty())
    return;
  const std::lock_guard<std::mutex> lock(flushes->mutex);
  flushes->failures.append(failures);
}

std::string flush_pending_directories(DirectoryFlushes *flushes) {
  std::vector<std::string> due;
  {
    const std::lock_guard<std::mutex> lock(flushes->mutex);
    due.swap(flushes->pending);
  }
  const std::string failures = flush_all(due);
  // Call this once the renaming threads are done: a note_renamed_into still flushing adds its
  // failures only afterwards. The swap empties the list, so a second call does not repeat lines.
  const std::lock_guard<std::mutex> lock(flushes->mutex);
  flushes->failures.append(failures);
  std::string all;
  all.swap(flushes->failures);
  return all;
}
