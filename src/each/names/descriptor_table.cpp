#include "descriptor_table.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// Held while a child's write end is open, and while a copy is made.
std::mutex &descriptor_copy_mutex() {
  static std::mutex mutex;
  return mutex;
}

} // namespace

// Every open and close takes the lock of the descriptor table, which the
// threads of a process share. On many small files that lock is the limit
// (AMD EPYC, 15 cores, shared virtual machine, Linux 6.18, 2026-12-18;
// 100,000 one-line files through --files0-from, medians of 48 alternating
// runs): with one table -j6 took 231 ms, -j8 247 and -j15 301, the system
// time growing from 1.1 to 2.4 s, and at -j15 61% of the CPU samples spun
// on that lock in open and close; with a table of its own per worker -j8
// took 113 ms and -j15 112, system time 0.7 s at any -j (10,000 files as
// operands at -j15: 26.7 against 17.8 ms). The copy holds the descriptors
// open so far, the standard ones among them; the threads that scan a big
// file in parts start from the worker and share its table. Where the call
// is refused (by a seccomp filter, as in many containers), the worker
// shares the process's table, which is only slower. ThreadSanitizer keeps
// one record per descriptor number for the whole process, so the same
// number open in two tables looks to it like one descriptor that two
// threads use without a lock: its builds keep the one table.
#if defined(__SANITIZE_THREAD__)
#define ONE_DESCRIPTOR_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ONE_DESCRIPTOR_TABLE 1
#endif
#endif
void use_own_descriptor_table() {
#ifndef ONE_DESCRIPTOR_TABLE
  // Not while a child's pipe has its write end open: the copy would keep
  // it open.
  const std::lock_guard<std::mutex> guard(descriptor_copy_mutex());
  unshare(CLONE_FILES);
#endif
}

bool own_descriptor_tables_allowed() { return unshare(CLONE_FILES) == 0; }

int open_child_pipe(const std::function<bool(int write_fd)> &start_child) {
  const std::lock_guard<std::mutex> guard(descriptor_copy_mutex());
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return -1;
  const bool started = start_child(ends[1]);
  const int saved_errno = errno;
  close(ends[1]);
  if (!started) {
    close(ends[0]);
    errno = saved_errno;
    return -1;
  }
  return ends[0];
}
