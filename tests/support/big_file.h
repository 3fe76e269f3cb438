// Files of several gigabytes for the scan's 64-bit counters: sparse ones that
// cost no disk, and a check for room where real data is needed.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr int64_t GIB = int64_t{1} << 30;
constexpr int64_t TWO_31 = int64_t{1} << 31;
constexpr int64_t TWO_32 = int64_t{1} << 32;

// Bytes written over the zeros of a sparse file.
struct Poke {
  int64_t offset;
  std::string bytes;
};

// Makes `path` a file of `size` bytes, zero except for `pokes`, without
// storing the zeros. Returns an empty string on success, otherwise why the
// file system cannot hold it (the file is removed then).
inline std::string make_sparse_file(const std::string &path, int64_t size,
                                    const std::vector<Poke> &pokes) {
  // Past a file size limit, ftruncate should fail rather than kill the test.
  std::signal(SIGXFSZ, SIG_IGN);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return "cannot create " + path + ": " + std::strerror(errno);
  std::string problem;
  if (ftruncate(fd, size) != 0)
    problem = "ftruncate to " + std::to_string(size) +
              " bytes failed: " + std::strerror(errno);
  for (const Poke &poke : pokes) {
    if (!problem.empty())
      break;
    const ssize_t n =
        pwrite(fd, poke.bytes.data(), poke.bytes.size(), poke.offset);
    if (n != static_cast<ssize_t>(poke.bytes.size()))
      problem = "pwrite at " + std::to_string(poke.offset) + " failed";
  }
  struct stat status = {};
  if (problem.empty() && fstat(fd, &status) != 0)
    problem = "fstat failed";
  // A file system without holes would have stored all those zeros.
  if (problem.empty() && int64_t{status.st_blocks} * 512 > 64 * 1024 * 1024)
    problem = "the file system stores the holes of a sparse file (" +
              std::to_string(int64_t{status.st_blocks} * 512) + " bytes)";
  if (problem.empty() && status.st_size != size)
    problem = "the file holds " + std::to_string(status.st_size) + " bytes";
  close(fd);
  if (!problem.empty())
    unlink(path.c_str());
  return problem;
}

// Bytes free for an unprivileged user on the file system of `path`.
inline int64_t free_bytes(const std::string &path) {
  struct statvfs status = {};
  if (statvfs(path.c_str(), &status) != 0)
    return 0;
  return static_cast<int64_t>(status.f_bavail) *
         static_cast<int64_t>(status.f_frsize);
}
