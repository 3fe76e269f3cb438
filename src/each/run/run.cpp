#include "run.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "crew.h"
#include "writer.h"

// A run wires three parts: the window (window.h), which holds the files
// named and not yet written in order, the crew of workers (crew.h), which
// checks them into its slots, and the writer (writer.h), the main thread,
// which reads the names into the window and writes its head. With no
// workers the writer checks the head itself. Here are the check of one
// slot, which the workers and the writer share, and the watcher of the
// stop signals.

namespace {

struct Run {
  const RunPlan *plan = nullptr;
  Window window;
  Crew crew;
  Writer writer;
};

Slot *slot_of(Run *run, int64_t index) { return slot_of(&run->window, index); }

// Where the check of one file stands, for its hooks.
struct SpillPlace {
  Run *run;
  int64_t index;
  Slot *slot;
};

bool spill_text(void *context, std::string *out) {
  SpillPlace *place = static_cast<SpillPlace *>(context);
  if (place->slot->checker == nullptr)
    return write_piece(&place->run->writer, out);
  return cut_piece(&place->run->window, place->index, out);
}

// What is done goes out before a long scan.
void flush_before_long_scan(void *context) {
  SpillPlace *place = static_cast<SpillPlace *>(context);
  if (place->slot->checker == nullptr)
    flush_held(&place->run->writer);
  else
    want_flush(&place->run->window);
}

void check_slot(Run *run, int64_t index, CheckBuffers *buffers) {
  Slot *slot = slot_of(run, index);
  SpillPlace place = {run, index, slot};
  slot->result =
      check_name(slot->name, run->plan->list_label, run->plan->check, buffers,
                 &slot->text, {spill_text, flush_before_long_scan, &place});
}

void check_claimed(void *context, int64_t index, CheckBuffers *buffers) {
  check_slot(static_cast<Run *>(context), index, buffers);
}

// On a thread of its own: waits for a stop signal or the end of the run
// (`run_over` readable). A signal stops the run at once, as a failed write
// does, and wakes every thread that waits in the window.
void watch_for_stop(Run *run, int run_over) {
  struct pollfd fds[2] = {{run->plan->stop->wake_fd, POLLIN, 0},
                          {run_over, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0)
    if (errno != EINTR)
      return;
  if ((fds[0].revents & POLLIN) == 0)
    return;
  const Lock lock(run->window.mutex);
  stop_window(&run->window);
}

// The watcher of a run on workers, which may wait in the window. On the
// main thread alone the run waits nowhere but where it polls the signals'
// pipe (for the list's writer) or reads the flag (between files, and in
// the scan), and a thread for it would only cost its start. Without it, as
// when its thread cannot be had, the main thread still sees the flag
// within its next wait.
struct StopWatch {
  int run_over = -1;
  std::thread thread;
  StopWatch(const StopWatch &) = delete;
  StopWatch &operator=(const StopWatch &) = delete;
  explicit StopWatch(Run *run) {
    if (run->crew.workers == 0 || run->plan->stop == nullptr ||
        run->plan->stop->wake_fd < 0)
      return;
    run_over = eventfd(0, EFD_CLOEXEC);
    if (run_over < 0)
      return;
    try {
      thread = std::thread(watch_for_stop, run, run_over);
    } catch (const std::system_error &) {
    }
  }
  ~StopWatch() {
    if (thread.joinable()) {
      const uint64_t one = 1;
      const ssize_t written = write(run_over, &one, sizeof one);
      static_cast<void>(written);
      thread.join();
    }
    if (run_over >= 0)
      close(run_over);
  }
};

// Workers when there are two or more; their window, or the writer's one
// slot when there are none (or their threads could not be had).
void start_run(Run *run, const RunPlan *plan, int32_t workers) {
  run->plan = plan;
  start_writer(&run->writer, plan, &run->window);
  const bool threaded = workers > 1;
  open_window(&run->window, threaded ? THREADED_WINDOW : 1, {},
              plan->stop != nullptr ? &plan->stop->requested : nullptr);
  if (threaded) {
    const Lock lock(run->window.mutex);
    start_crew(&run->crew, &run->window, workers, plan->cpus,
               {check_claimed, run});
    run->writer.crew = &run->crew;
  }
  if (run->crew.workers == 0)
    run->window.size = 1;
  run->writer.check = {check_claimed, run};
}

// The directories that fixed files were renamed into, flushed once the
// last file is done, before the end's records, which carry the status: a
// directory that could not be flushed makes it 255.
void flush_fixed_directories(Run *run) {
  const FixSettings *fix = run->plan->check->fix;
  if (fix == nullptr || fix->directories == nullptr)
    return;
  std::string failures;
  try {
    failures = flush_pending_directories(fix->directories);
  } catch (const std::bad_alloc &) {
    failures = MEMORY_SHORT_LINE;
  }
  if (failures.empty())
    return;
  write_all(STDERR_FILENO, failures.data(), failures.size());
  run->writer.status = STATUS_NOT_CHECKED;
}

} // namespace

int32_t worker_count(int32_t jobs, int64_t names) {
  if (names < 0)
    return jobs;
  return static_cast<int32_t>(std::min<int64_t>(jobs, names));
}

uint8_t run_checks(const RunPlan *plan, RunTally *tally) {
  Run run;
  start_run(&run, plan,
            worker_count(plan->jobs, known_name_count(plan->names)));
  {
    const StopWatch watch(&run);
    // The main thread's memory ran out: the workers stop, as on a failed
    // write.
    try {
      write_window(&run.writer);
    } catch (const std::bad_alloc &) {
      run.writer.memory_ran_out = true;
    }
  }
  // Workers still at a file give it up: nothing more goes out.
  end_crew(&run.crew);
  flush_fixed_directories(&run);
  clear_progress(&run.writer.progress);
  report_end(&run.writer);
  *tally = run.writer.tally;
  return run.writer.status;
}
