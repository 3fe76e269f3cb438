// The worker threads of a run, which claim the window's named files in
// order and check them into their slots, and the one policy of how many of
// them run: threads are started as they are wanted, idle ones are woken for
// the names there are, and no more checks run at once than a cap that grows
// past the CPUs while checks wait for their reads.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "window.h"

// What fills a claimed slot: checks the file of the slot at `index` into
// it, in `buffers` of the calling thread.
struct SlotCheck {
  void (*check)(void *context, int64_t index, CheckBuffers *buffers);
  void *context;
};

struct Crew;

struct Worker {
  Crew *crew;
  Checker checker;
  std::unique_ptr<CheckBuffers> buffers;
};

struct Crew {
  // Under the window's mutex, first, to lie next to what it guards:
  int32_t workers = 0;   // threads that may be started; fewer if refused
  int32_t idle = 0;      // workers waiting in work_ready
  int32_t waking = 0;    // of them, woken and not yet back at the mutex
  int32_t started = 0;   // worker threads
  int32_t arriving = 0;  // started, not yet at work
  int32_t running = 0;   // checks that are not slow
  int32_t cpus = 1;      // the CPUs, or the workers when fewer
  int32_t cap = 1;       // of running
  int64_t slow_from = 0; // the slots before it are done or slow
  std::condition_variable work_ready; // for idle workers: a name, the end

  // Set before the run starts:
  Window *window = nullptr;
  SlotCheck check = {};
  // The writer's thread's, which alone starts and joins the threads:
  std::vector<Worker> crew;
  std::vector<std::thread> threads;
};

// Sets up a crew of up to `workers` threads for `window` (whose claimers it
// becomes) on `cpus` CPUs, and starts as many threads as there are CPUs.
// Under the window's mutex, on the writer's thread.
void start_crew(Crew *crew, Window *window, int32_t workers, int32_t cpus,
                SlotCheck check);

// Lets checks that wait for their reads count no more against the cap, and
// starts or wakes workers in their place. Returns when it is next due
// (Clock::time_point::max() while the cap cannot bind). Under the window's
// mutex, on the writer's thread.
Clock::time_point pace_crew(Crew *crew);

// Stops the window, so that workers still at a file give it up, and joins
// the threads. On the writer's thread, the mutex open.
void end_crew(Crew *crew);

// Whether a thread of this process is running or waits only for a CPU, as
// /proc tells: a thread that waits for its reads is not.
bool thread_is_runnable(pid_t thread_id);
