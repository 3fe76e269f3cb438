// The process's descriptor table and the copies of it that workers make:
// each worker opens and closes its files in a table of its own, and a pipe
// to a child is made so that no copy ever holds its write end.
#pragma once

#include <functional>

// Gives the calling thread a copy of the process's descriptor table, where
// that is allowed and the build keeps no single table. Called by each
// worker as it starts, on its own thread, at any moment.
void use_own_descriptor_table();

// Whether a worker's use_own_descriptor_table would get it a table of its
// own: a seccomp filter, as in many containers, may refuse the call. Asked
// on the main thread before any other starts, when the call changes
// nothing.
bool own_descriptor_tables_allowed();

// A pipe for a child's output, made and handed over under the lock that
// every copy of the table takes: `start_child` is called with the write
// end (close-on-exec, as is the read end) and the write end is closed
// before the lock is let go, so that no worker's copy keeps it open and
// the reader sees the pipe's end once the child has ended. Returns the read
// end, or -1 when the pipe could not be made or `start_child` returned
// false (errno says why).
int open_child_pipe(const std::function<bool(int write_fd)> &start_child);
