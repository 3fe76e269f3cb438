#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "output.h"
#include "progress.h"

namespace {

// Files that may be done and not yet written: room for the files after a
// slow one, and for names handed out well ahead of the workers. Each holds
// less than a SPILL_SIZE of text.
constexpr int64_t THREADED_WINDOW = 4096;

constexpr auto FLUSH_AGE = std::chrono::milliseconds(100);

// Sleeps until a condition on atomics holds. A thread that changes what a
// condition reads calls notify afterwards, which costs a load when nobody
// sleeps.
class Wakeup {
public:
  template <typename Ready> void wait(Ready ready) {
    if (ready())
      return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    while (!ready())
      condition_.wait(lock);
    sleepers_.fetch_sub(1);
  }

  // Returns when `ready` holds or after `limit`, whichever is first.
  template <typename Ready>
  void wait_for(Ready ready, std::chrono::milliseconds limit) {
    if (ready())
      return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    condition_.wait_for(lock, limit, ready);
    sleepers_.fetch_sub(1);
  }

  void notify() {
    if (sleepers_.load() == 0)
      return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    condition_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::atomic<int> sleepers_{0};
};

// One place of the reorder window.
struct Slot {
  Name name;
  FileText text;
  FileCheck result;
  std::atomic<int64_t> done{0}; // 1 + the index of the file it holds
};

struct Run {
  const RunPlan *plan;
  int64_t window;
  std::unique_ptr<Slot[]> slots;

  std::atomic<int64_t> published{0}; // names in slots, or all operands
  std::atomic<bool> names_ended{false};
  std::atomic<int64_t> claimed{0};
  std::atomic<bool> stopping{false};

  // The output and what it counts belong to the thread that holds
  // `writing`.
  std::atomic<bool> writing{false};
  std::atomic<int64_t> written{0};
  OutputStream stream;
  std::chrono::steady_clock::time_point last_flush;
  uint8_t status;
  int64_t bytes_done;
  Progress progress;

  std::atomic<int64_t> main_waits_for{INT64_MAX}; // a count of written
  Wakeup workers_wakeup;
  Wakeup main_wakeup;
};

// Where the check of one file stands, for its hooks.
struct SpillPlace {
  Run *run;
  int64_t index;
  Slot *slot;
};

Slot *slot_of(Run *run, int64_t index) {
  return &run->slots[static_cast<size_t>(index % run->window)];
}

void stop(Run *run) {
  run->stopping.store(true);
  run->workers_wakeup.notify();
  run->main_wakeup.notify();
}

void take_writing(Run *run) {
  while (run->writing.exchange(true))
    std::this_thread::yield();
}

void emit(Run *run, Slot *slot) {
  clear_progress(&run->progress);
  put_file_text(&run->stream, slot->text.out);
  // A terminal shows both streams in the order of the files.
  if (!slot->text.err.empty() && flush_output(&run->stream))
    write_all(STDERR_FILENO, slot->text.err.data(), slot->text.err.size());
  run->status |= slot->result.status;
  run->bytes_done += slot->result.bytes;
}

// Writes what the buffer holds; the caller holds `writing`.
void flush_held(Run *run) {
  if (!run->stream.buffer.empty()) {
    clear_progress(&run->progress);
    flush_output(&run->stream);
  }
  run->last_flush = std::chrono::steady_clock::now();
}

// Texts wait in the buffer for a fuller write, but not for long: on one
// thread, not past the file after which they are 100 ms old.
void flush_if_stale(Run *run) {
  if (!run->stream.buffer.empty() &&
      std::chrono::steady_clock::now() - run->last_flush >= FLUSH_AGE)
    flush_held(run);
}

void drain(Run *run);

// Writes what the buffer holds unless another thread is writing.
void flush_pending(Run *run) {
  if (run->writing.exchange(true))
    return;
  flush_held(run);
  if (run->stream.error != 0)
    stop(run);
  run->writing.store(false);
  // A worker that finished the head file while this thread held `writing`
  // left it to be written; if every other worker waits to spill its text,
  // nobody else would.
  drain(run);
}

void flush_before_long_scan(void *context) {
  flush_pending(static_cast<SpillPlace *>(context)->run);
}

// Writes the done files at the head of the window, unless another thread is
// at it: that one sees them as well.
void drain(Run *run) {
  const int64_t head = run->written.load();
  if (slot_of(run, head)->done.load() != head + 1)
    return;
  while (!run->writing.exchange(true)) {
    int64_t written = run->written.load();
    const int64_t before = written;
    // Nothing more goes out once a write has failed.
    for (Slot *head = slot_of(run, written);
         head->done.load() == written + 1 && run->stream.error == 0;
         head = slot_of(run, written)) {
      emit(run, head);
      run->written.store(++written);
    }
    // With nothing left in the window the names may be slow to come; on
    // one thread nobody else looks at the age of the buffer.
    if (run->window == 1)
      flush_if_stale(run);
    else if (written == run->published.load())
      flush_held(run);
    if (run->stream.error != 0)
      stop(run);
    run->writing.store(false);
    if (written != before) {
      run->workers_wakeup.notify();
      if (written >= run->main_waits_for.load())
        run->main_wakeup.notify();
    }
    // A file done after the look above found `writing` taken.
    if (slot_of(run, written)->done.load() != written + 1 ||
        run->stopping.load())
      return;
  }
}

// A file whose text grows large goes out as it is scanned, once every file
// before it is written; until then its worker waits. False once the run has
// stopped: a write failed.
bool spill_text(void *context, std::string *out) {
  SpillPlace *place = static_cast<SpillPlace *>(context);
  Run *run = place->run;
  run->workers_wakeup.wait([&] {
    return run->written.load() == place->index || run->stopping.load();
  });
  if (!run->stopping.load()) {
    take_writing(run);
    clear_progress(&run->progress);
    put_file_text(&run->stream, *out);
    if (run->stream.error != 0)
      stop(run);
    run->writing.store(false);
  }
  out->clear();
  return !run->stopping.load();
}

void check_entry(Run *run, int64_t index, ScanBuffers *buffers) {
  Slot *slot = slot_of(run, index);
  slot->text.out.clear();
  slot->text.err.clear();
  const Name *name = &slot->name;
  if (name->length == 0 && name->list_position != 0) {
    slot->result = reject_empty_name(run->plan->list_label, name->list_position,
                                     run->plan->check, &slot->text);
  } else {
    SpillPlace place = {run, index, slot};
    slot->result =
        check_file(name->text, name->length, run->plan->check, buffers,
                   &slot->text, {spill_text, flush_before_long_scan, &place});
  }
  slot->done.store(index + 1);
  drain(run);
}

// Reads the next name into the slot of `index`; false at the end of the
// names or when the list failed.
bool take_name(Run *run, int64_t index, bool *list_failed) {
  // The list may come slowly from a pipe: what is done goes out first.
  if (next_name_may_wait(run->plan->names))
    flush_pending(run);
  const NameRead got = next_name(run->plan->names, &slot_of(run, index)->name);
  *list_failed = got == NameRead::FAILED;
  return got == NameRead::NAME;
}

void show_progress(Run *run) {
  if (!progress_due(&run->progress) || run->writing.exchange(true))
    return;
  draw_progress(&run->progress, run->written.load(), run->published.load(),
                run->bytes_done);
  run->writing.store(false);
  drain(run);
}

// -j1: one file after the other on the calling thread.
bool check_inline(Run *run) {
  auto buffers = std::make_unique<ScanBuffers>();
  bool list_failed = false;
  for (int64_t index = 0; !run->stopping.load(); ++index) {
    if (!take_name(run, index, &list_failed))
      break;
    run->published.store(index + 1);
    check_entry(run, index, buffers.get());
    show_progress(run);
  }
  return list_failed;
}

bool names_left(Run *run, int64_t index) {
  return index < run->published.load() &&
         index < run->written.load() + run->window;
}

void work(Run *run) {
  auto buffers = std::make_unique<ScanBuffers>();
  while (!run->stopping.load()) {
    const int64_t index = run->claimed.fetch_add(1);
    // The end of the names leaves a claimed index without a name.
    run->workers_wakeup.wait([&] {
      return run->stopping.load() || names_left(run, index) ||
             (run->names_ended.load() && index >= run->published.load());
    });
    if (run->stopping.load() || !names_left(run, index))
      return;
    check_entry(run, index, buffers.get());
  }
}

// The main thread's sleep until `written` reaches `count`, drawing the
// progress line meanwhile.
void wait_for_written(Run *run, int64_t count) {
  run->main_waits_for.store(count);
  while (run->written.load() < count && !run->stopping.load()) {
    run->main_wakeup.wait_for(
        [&] { return run->written.load() >= count || run->stopping.load(); },
        FLUSH_AGE);
    flush_pending(run);
    show_progress(run);
  }
  run->main_waits_for.store(INT64_MAX);
}

void hand_out(Run *run, int64_t count) {
  run->published.store(count);
  run->workers_wakeup.notify();
}

// Hands the names to the workers as room in the window allows, as
// many at a time as there is room for: each handing may wake every worker.
bool publish_names(Run *run) {
  bool list_failed = false;
  bool more = true;
  for (int64_t index = 0; more && !run->stopping.load();) {
    if (index >= run->written.load() + run->window)
      wait_for_written(run, index - run->window / 2);
    for (const int64_t room = run->written.load() + run->window;
         index < room && more;) {
      // Names already read go out before a read that may wait.
      if (next_name_may_wait(run->plan->names) &&
          index != run->published.load())
        hand_out(run, index);
      more = take_name(run, index, &list_failed);
      index += more ? 1 : 0;
    }
    hand_out(run, index);
  }
  return list_failed;
}

// Runs the workers; returns whether the list failed, or -1 when no thread
// could be started.
int check_on_threads(Run *run, int32_t jobs) {
  std::vector<std::thread> workers;
  for (int32_t i = 0; i < jobs; ++i) {
    try {
      workers.emplace_back(work, run);
    } catch (const std::system_error &) {
      break; // go on with the threads there are
    }
  }
  if (workers.empty())
    return -1;
  const bool list_failed = publish_names(run);
  run->names_ended.store(true);
  run->workers_wakeup.notify();
  wait_for_written(run, run->published.load());
  for (std::thread &worker : workers)
    worker.join();
  return list_failed ? 1 : 0;
}

void start_run(Run *run, const RunPlan *plan) {
  run->plan = plan;
  run->stream = {STDOUT_FILENO,
                 plan->format != nullptr ? plan->format->separator : nullptr,
                 {},
                 false,
                 0};
  run->last_flush = std::chrono::steady_clock::now();
  run->status = 0;
  run->bytes_done = 0;
  start_progress(&run->progress, plan->progress);
  if (plan->format != nullptr) {
    std::string start;
    plan->format->run_start(&start);
    put_run_text(&run->stream, start);
  }
}

void make_window(Run *run, int64_t window) {
  run->window = window;
  run->slots = std::make_unique<Slot[]>(static_cast<size_t>(window));
}

void report_end(Run *run, bool list_failed) {
  if (list_failed) {
    const std::string line =
        std::string("tidyscan-each: ") + run->plan->list_label +
        ": read error: " + std::strerror(run->plan->names->list->error) + "\n";
    write_all(STDERR_FILENO, line.data(), line.size());
    run->status = STATUS_NOT_CHECKED;
  }
  if (run->plan->format != nullptr) {
    std::string end;
    run->plan->format->run_end(&end, run->written.load(), run->status);
    put_run_text(&run->stream, end);
  }
  flush_output(&run->stream);
  const int error = run->stream.error;
  if (error == 0)
    return;
  run->status = STATUS_NOT_CHECKED;
  // A reader that went away ends the run without a word, as SIGPIPE would.
  if (error == EPIPE)
    return;
  const std::string line =
      std::string("tidyscan-each: write error: ") + std::strerror(error) + "\n";
  write_all(STDERR_FILENO, line.data(), line.size());
}

} // namespace

int32_t worker_count(int32_t jobs, int64_t names) {
  if (names < 0)
    return jobs;
  return static_cast<int32_t>(std::min<int64_t>(jobs, names));
}

uint8_t run_checks(const RunPlan *plan) {
  const int32_t jobs = worker_count(plan->jobs, known_name_count(plan->names));
  Run run;
  start_run(&run, plan);
  int list_failed = -1;
  if (jobs > 1) {
    make_window(&run, THREADED_WINDOW);
    list_failed = check_on_threads(&run, jobs);
  }
  if (list_failed < 0) {
    make_window(&run, 1);
    list_failed = check_inline(&run) ? 1 : 0;
  }
  clear_progress(&run.progress);
  report_end(&run, list_failed != 0);
  return run.status;
}
