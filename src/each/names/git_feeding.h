// What the threads that feed a git its questions and read its answers
// share: their wake-up on an eventfd, the signal a git that has gone would
// send them, the write of what git's input takes and the close of their
// descriptors.
#pragma once

#include <cstddef>
#include <string>

// Closes `*fd` unless it is -1 already, and sets it to -1.
void close_fd(int *fd);

// Wakes the thread that polls eventfd `fd`.
void poke_wake(int fd);

// Takes the wake-ups that eventfd `fd` holds, once poll has found it ready.
void drain_wake(int fd);

// On the calling thread for good: a git that has gone makes a write to its
// input fail with EPIPE, here rather than end the process.
void block_pipe_signal();

// Writes what git's non-blocking input `*in_fd` takes of `writing` from
// `*written` on, and moves `*written` past it; once git has gone the input
// is closed and `*in_fd` is -1, and its output's end tells the rest.
void feed_git_input(int *in_fd, const std::string &writing, size_t *written);
