// Workers copy the process's descriptor table when they start (run.cpp),
// on their own threads, at any moment. A descriptor that must be closed
// everywhere once its owner closes it (the write end of a child's output
// pipe, whose reader waits for its end) is open only under this lock, and a
// copy is made only under it too, so that no copy ever holds one.
#pragma once

#include <mutex>

std::mutex &descriptor_copy_mutex();
