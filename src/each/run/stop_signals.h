// SIGINT, SIGTERM and SIGHUP end a run of tidyscan-each early but cleanly:
// the handler only notes the signal, sets a flag that the scans and the run
// read, and writes a byte to a pipe that the run polls where it waits.
// Once what went out is whole, the process ends by the same signal, so
// that the shell sees the usual 130, 143 or 129.
#pragma once

#include <atomic>

struct StopSignals {
  std::atomic<bool> requested{false};
  std::atomic<int> signal_number{0}; // the first that came
  // Readable once a signal has come, and from then on; -1 without a pipe.
  int wake_fd = -1;
  int wake_write_fd = -1;
};

// Installs the handler for each of the three that is not ignored: a signal
// ignored on entry (as nohup leaves SIGHUP, or a shell leaves SIGINT to a
// background job) stays ignored. With SA_RESTART, the blocking calls of the
// run (opens, reads of the list, writes of the output) go on rather than
// fail with EINTR, and a write that the signal cut short is completed by
// the write loops; where the run may wait long (for the list's writer, in
// the window's condition variables) it polls the pipe, or the run's
// watcher of the pipe wakes it.
const StopSignals *catch_stop_signals();

// Ends the process by the stop signal that came, its default action
// restored; returns when none came.
void end_by_stop_signal();
