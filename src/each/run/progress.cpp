/*
 * Redraws one terminal line in place, paced by a steady clock: start_progress sets the times that
 * progress_due compares, and each draw restarts the shorter wait.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "output.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto FIRST_DRAWN = std::chrono::seconds(1);
constexpr auto REDRAWN = std::chrono::milliseconds(200);

} // namespace

void start_progress(Progress *progress, bool enabled) {
  progress->enabled = enabled;
  progress->shown = false;
  progress->start = Clock::now();
  progress->last_drawn = progress->start;
}

bool progress_due(const Progress *progress) {
  if (!progress->enabled)
    return false;
  const Clock::time_point now = Clock::now();
  return now - progress->start >= FIRST_DRAWN &&
         now - progress->last_drawn >= REDRAWN;
}

void draw_progress(Progress *progress, int64_t done, int64_t named,
                   int64_t bytes) {
  progress->last_drawn = Clock::now();
  // At least one second when progress_due allowed the draw, so the rate below does not divide by
  // zero.
  const double seconds =
      std::chrono::duration<double>(progress->last_drawn - progress->start)
          .count();
  char line[160];
  const int length = std::snprintf(
      line, sizeof line,
      "\rtidyscan-each: %lld/%lld files, %.1f MB read, %.1f MB/s\033[K",
      static_cast<long long>(done), static_cast<long long>(named), bytes / 1e6,
      bytes / 1e6 / seconds);
  // snprintf returns the length before truncation: of a 200-character line, the 159 that fit are
  // written.
  if (length > 0)
    write_all(STDERR_FILENO, line,
              std::min(static_cast<size_t>(length), sizeof line - 1));
  progress->shown = true;
}

void clear_progress(Progress *progress) {
  // A run that drew no line puts no escape codes on standard error, and a second call writes
  // nothing.
  if (!progress->shown)
    return;
  write_all(STDERR_FILENO, "\r\033[K", 4);
  progress->shown = false;
}
