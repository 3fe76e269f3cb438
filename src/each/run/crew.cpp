#include "crew.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "descriptor_table.h"

namespace {

// No more checks run at once than a cap that starts at the number of CPUs:
// more runnable threads than CPUs would only take turns, and the main
// thread would wait for its turn while the window runs dry. A check that
// took longer than SLOW_CHECK beyond what its bytes cost on a CPU waited for
// its reads: the cap grows by one, up to the workers, and a check that did
// not shrinks it by one, down to the CPUs. A check that has run for
// SLOW_CHECK no longer counts, so that files that hang hold up no others.
constexpr auto SLOW_CHECK = std::chrono::milliseconds(2);
constexpr int64_t NANOSECONDS_PER_BYTE_READ = 4;
constexpr int64_t NANOSECONDS_PER_BYTE_MADE = 8;

void work(Worker *self);

// Starts up to `count` more worker threads, as many as the system gives;
// on the main thread.
void start_workers(Crew *crew, int64_t count) {
  while (count-- > 0 && crew->started < crew->workers) {
    Worker *worker = &crew->crew[static_cast<size_t>(crew->started)];
    worker->crew = crew;
    worker->buffers.reset(new (std::nothrow) CheckBuffers);
    // Threads refused, or memory short: go on with the threads there are.
    if (worker->buffers == nullptr) {
      crew->workers = crew->started;
      break;
    }
    try {
      crew->threads.emplace_back(work, worker);
    } catch (const std::exception &) {
      crew->workers = crew->started;
      break;
    }
    ++crew->started;
    ++crew->arriving;
  }
}

// Idle workers all wait for the same thing, so one notify_one per name
// wakes as many as there are names to claim, and no more than the cap
// leaves room for; those woken before and not yet back count among them.
// Returns how many to wake, counted as woken; the caller wakes them, with
// the mutex open or not.
int64_t workers_to_wake(Crew *crew, int64_t names) {
  const int64_t wanted =
      std::min<int64_t>(names, crew->cap - crew->running) - crew->waking;
  const int64_t count = std::min<int64_t>(wanted, crew->idle - crew->waking);
  if (count <= 0)
    return 0;
  crew->waking += static_cast<int32_t>(count);
  return count;
}

// `asleep`: the idle workers not yet woken, before `count` were.
void notify_idle(Crew *crew, int64_t count, int32_t asleep) {
  if (count <= 0)
    return;
  if (count >= asleep) {
    crew->work_ready.notify_all();
    return;
  }
  for (int64_t i = 0; i < count; ++i)
    crew->work_ready.notify_one();
}

// A wake-up costs the thread that gives it some microseconds (an interrupt
// to another CPU in a virtual machine), and the main thread, which walks
// the directories and writes the texts, is what a run of many small files
// waits for when it walks: waking every worker that could claim a name, it
// spent about a tenth of its time there. So for the names of a walk it
// wakes one, and that one wakes the others that are wanted once it has
// claimed its file (`work`). A list, git's or one given, leaves the main
// thread waiting for its writer, and there it wakes them all itself, one
// wake-up sooner: handed on, git's list of the same files took 219 ms
// against 214 (medians of 400 runs). A walk of 100,000
// one-line files in 5,000 directories took 186 ms against 211 ms (AMD EPYC,
// 13 of its 15 cores, shared virtual machine, 2026-12-19; medians of 80
// runs in alternating rounds). Each worker waking only the next one was as
// fast on idle CPUs, but with six busy loops on the same CPUs took 360 ms
// against 295: every wake-up waited for its thread to get a CPU before the
// next was given. Threads are started when too few are idle. On the main
// thread.
void wake_workers(Crew *crew, int64_t names, bool hand_on) {
  const int64_t wanted = std::min<int64_t>(names, crew->cap - crew->running);
  if (wanted <= 0)
    return;
  if (wanted > crew->idle + crew->arriving)
    start_workers(crew, wanted - crew->idle - crew->arriving);
  const int32_t asleep = crew->idle - crew->waking;
  notify_idle(crew, workers_to_wake(crew, hand_on ? 1 : names), asleep);
}

// The window's claimers.
void wake_for_names(void *context, int64_t names, bool hand_on) {
  wake_workers(static_cast<Crew *>(context), names, hand_on);
}

void wake_every_worker(void *context) {
  static_cast<Crew *>(context)->work_ready.notify_all();
}

// Returns whether the cap grew.
bool adjust_cap(Crew *crew, const Slot *slot, Clock::duration took) {
  const auto on_cpu = std::chrono::nanoseconds(
      NANOSECONDS_PER_BYTE_READ * slot->result.bytes +
      NANOSECONDS_PER_BYTE_MADE *
          (slot->clock.text_bytes +
           static_cast<int64_t>(slot->text.out.size())));
  if (took < SLOW_CHECK + on_cpu) {
    crew->cap = std::max(crew->cpus, crew->cap - 1);
    return false;
  }
  if (crew->cap == crew->workers)
    return false;
  ++crew->cap;
  return true;
}

bool may_claim(const Crew *crew) {
  return claimable(crew->window) && crew->running < crew->cap;
}

bool all_claimed(const Window *window) {
  return window->names_ended && window->claimed == window->named;
}

void work(Worker *self) {
  use_own_descriptor_table();
  Crew *crew = self->crew;
  Window *window = crew->window;
  Lock lock(window->mutex);
  self->checker.thread_id = gettid();
  --crew->arriving;
  while (true) {
    while (!window->stopping && !may_claim(crew) && !all_claimed(window)) {
      ++crew->idle;
      crew->work_ready.wait(lock);
      --crew->idle;
      crew->waking = std::max(0, crew->waking - 1);
    }
    if (window->stopping || !may_claim(crew))
      return;
    const int64_t index = claim_slot(window, &self->checker);
    Slot *slot = slot_of(window, index);
    const Clock::time_point now = Clock::now();
    slot->clock = {now, now, {}, 0, false};
    ++crew->running;
    // The others that could claim are woken here rather than by the main
    // thread.
    const int32_t asleep = crew->idle - crew->waking;
    const int64_t waking =
        workers_to_wake(crew, window->named - window->claimed);
    lock.unlock();
    notify_idle(crew, waking, asleep);
    crew->check.check(crew->check.context, index, self->buffers.get());
    const Clock::duration took =
        Clock::now() - slot->clock.claimed_at - slot->clock.stalled_for;
    lock.lock();
    if (!slot->clock.slow)
      --crew->running;
    if (adjust_cap(crew, slot, took) && crew->idle > 0)
      crew->work_ready.notify_one();
    mark_done(window, index);
  }
}

// Whether more workers could check than do: names are waiting, the cap
// binds or a grown cap wants threads.
bool workers_capped(const Crew *crew) {
  return crew->workers > crew->cpus && claimable(crew->window) &&
         (crew->running >= crew->cap ||
          (crew->idle == 0 && crew->started < crew->workers));
}

// Checks that have run for SLOW_CHECK, and cut no piece of text for as long,
// no longer count as running, and idle workers (or new threads) take their
// place. Returns when the next running check may turn slow.
Clock::time_point pace_workers(Crew *crew) {
  Window *window = crew->window;
  const Clock::time_point now = Clock::now();
  Clock::time_point due = now + SLOW_CHECK;
  const int32_t running = crew->running;
  crew->slow_from = std::max(crew->slow_from, window->written);
  bool passed = true; // every slot before index is done or slow
  for (int64_t index = crew->slow_from; index < window->claimed; ++index) {
    Slot *slot = slot_of(window, index);
    // A check that waits for room in the window waits for no read.
    if (slot->stalled && !slot->done && !slot->clock.slow) {
      passed = false;
      continue;
    }
    if (!slot->done && !slot->clock.slow) {
      // Claimed later than the others, it and those after it are young.
      if (now - slot->clock.claimed_at < SLOW_CHECK) {
        due = std::min(due, slot->clock.claimed_at + SLOW_CHECK);
        break;
      }
      // Still making text, or ready to run, it is no slower than a CPU.
      if (now - slot->clock.cut_at < SLOW_CHECK ||
          thread_is_runnable(slot->checker->thread_id)) {
        due = std::min(due, std::max(now, slot->clock.cut_at) + SLOW_CHECK);
        passed = false;
        continue;
      }
      slot->clock.slow = true;
      --crew->running;
    }
    if (passed)
      crew->slow_from = index + 1;
  }
  if (crew->running < running || crew->idle == 0)
    wake_workers(crew, window->named - window->claimed, false);
  return due;
}

} // namespace

void start_crew(Crew *crew, Window *window, int32_t workers, int32_t cpus,
                SlotCheck check) {
  crew->window = window;
  crew->check = check;
  crew->workers = workers;
  crew->crew.resize(static_cast<size_t>(workers));
  crew->cpus = std::min(std::max(1, cpus), std::max(1, workers));
  crew->cap = crew->cpus;
  window->claimers = {wake_for_names, wake_every_worker, crew};
  start_workers(crew, std::min(crew->workers, crew->cpus));
}

Clock::time_point pace_crew(Crew *crew) {
  return workers_capped(crew) ? pace_workers(crew) : Clock::time_point::max();
}

void end_crew(Crew *crew) {
  if (crew->window != nullptr) {
    const Lock lock(crew->window->mutex);
    stop_window(crew->window);
  }
  for (std::thread &thread : crew->threads)
    thread.join();
  crew->threads.clear();
}

bool thread_is_runnable(pid_t thread_id) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat",
                static_cast<int>(thread_id));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return true;
  char stat[512];
  const ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (got <= 0)
    return true;
  stat[got] = '\0';
  // The state follows the name, which ends at the last ')'.
  const char *end = std::strrchr(stat, ')');
  return end == nullptr || end[1] != ' ' || end[2] == 'R';
}
