/*
 * Keeps one process-wide state that the signal handler writes and the run reads through the
 * pointer from catch_stop_signals. That call comes first; end_by_stop_signal comes last, once the
 * output is finished.
 */
#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "a signal handler may use only lock-free atomics");

// The one state that the handler touches.
StopSignals caught;

void note_stop_signal(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  // Only a 0 is replaced: SIGINT followed by SIGTERM leaves SIGINT. The number is stored before
  // the flag, so whoever sees requested set finds a number too.
  caught.signal_number.compare_exchange_strong(none, signal_number);
  caught.requested.store(true);
  // The pipe does not block: once full, it is readable all the same.
  const char byte = 0;
  const ssize_t written = write(caught.wake_write_fd, &byte, 1);
  static_cast<void>(written);
  errno = saved_errno;
}

bool ignored_on_entry(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 &&
         current.sa_handler == SIG_IGN;
}

} // namespace

const StopSignals *catch_stop_signals() {
  int wake[2];
  // Made before the handlers are installed, since a signal may come at once and the handler writes
  // to this pipe.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    caught.wake_fd = wake[0];
    caught.wake_write_fd = wake[1];
  }
  struct sigaction action = {};
  action.sa_handler = note_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // All three are blocked while the handler runs, so one stop signal does not interrupt the
  // handling of another on the same thread.
  for (const int signal_number : STOP_SIGNALS)
    sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : STOP_SIGNALS)
    if (!ignored_on_entry(signal_number))
      sigaction(signal_number, &action, nullptr);
  return &caught;
}

void end_by_stop_signal() {
  const int signal_number = caught.signal_number.load();
  if (signal_number == 0)
    return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  // A blocked signal would stay pending after raise, and the process would go on.
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
}
