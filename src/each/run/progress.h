// The progress line on standard error: only on a terminal, only once a run
// has lasted a second, and erased before anything else is written.
#pragma once

#include <chrono>
#include <cstdint>

struct Progress {
  bool enabled;
  bool shown;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_drawn;
};

void start_progress(Progress *progress, bool enabled);
// Whether the line is to be drawn now.
bool progress_due(const Progress *progress);
void draw_progress(Progress *progress, int64_t done, int64_t named,
                   int64_t bytes);
void clear_progress(Progress *progress);
