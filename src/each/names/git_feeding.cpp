/*
 * Moves git's input along by at most one write a call, the offset kept by the caller, and wakes
 * the feeding thread through an eventfd.
 */
#include "git_feeding.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

void close_fd(int *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

void poke_wake(int fd) {
  // An eventfd takes eight-byte integers, hence the fixed width.
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void drain_wake(int fd) {
  uint64_t count = 0;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void block_pipe_signal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

void feed_git_input(int *in_fd, const std::string &writing, size_t *written) {
  const ssize_t wrote =
      write(*in_fd, writing.data() + *written, writing.size() - *written);
  // A full pipe (EAGAIN) or a signal leaves the input open and the offset unmoved, so a later call
  // resumes there.
  if (wrote > 0) {
    *written += static_cast<size_t>(wrote);
  } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
    close_fd(in_fd);
  }
}
