#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "descriptor_table.h"
#include "output.h"
#include "progress.h"

// The main thread is the run's only writer: it reads the names into the
// free slots of a reorder window, writes the texts of the files at its head
// in order, and owns standard output, the status and the progress line.
// Workers claim the named slots in order, check their files into them and
// mark them done. With no workers the main thread checks the head itself.

namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// Files that may be named and not yet written: room for the files after a
// slow one, and for names read well ahead of the workers.
constexpr int64_t THREADED_WINDOW = 4096;

// The text that the files in the window may hold, done or cut into pieces
// while they are checked. Once it is reached no file is claimed and no
// piece is cut but the head's, until the written texts bring it down by an
// eighth.
constexpr size_t WINDOW_BYTES = 16 << 20;
constexpr size_t WINDOW_BYTES_AGAIN = WINDOW_BYTES - WINDOW_BYTES / 8;

// Pieces of the head file that may wait for the main thread before its
// worker waits too (standard output is slow). The main thread is woken for
// half as many, or finds them at its next look at the clock.
constexpr size_t HEAD_PIECES = 8;

// A written text with more room than this gives it back rather than keep
// it for the next file of its slot.
constexpr size_t KEPT_CAPACITY = 1024;

// Written pieces are kept for the next ones, so that the pieces of a run
// are made once, whatever the threads: each worker keeps a few of its own,
// whose lines its cache may still hold (another thread's stores would first
// have to fetch them), and the rest wait for any worker.
constexpr size_t OWN_SPARES = 4;
constexpr size_t PIECE_CAPACITY = 2 * SPILL_SIZE;
constexpr size_t SHARED_SPARES = WINDOW_BYTES / PIECE_CAPACITY;

// Names read before the workers hear of them. Each batch wakes the idle
// workers, and a wake-up costs the main thread some microseconds (more in a
// virtual machine, where it takes an interrupt to another CPU). When the
// names come no faster than the workers check them, as from a directory's
// walk on the main thread, the workers are idle at every batch: at 64 names
// a batch the wake-ups took a good part of the main thread's time. At 256
// a walk of 100,000 one-line files in 5,000 directories took 199 ms
// against 224 ms, and 252 against 267 ms on a busier machine; 1024 was no
// better (AMD EPYC, 13 of its 15 cores, shared virtual machine, 2026-12-19;
// medians of 100-120 runs in alternating rounds, load average 20-25).
constexpr int64_t NAME_BATCH = 256;

constexpr auto FLUSH_AGE = std::chrono::milliseconds(100);

// How often the main thread looks whether a slow list has more names while
// files are being checked.
constexpr auto LIST_POLL = std::chrono::milliseconds(5);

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

struct Run;

struct Worker {
  Run *run;
  pid_t thread_id; // under Run::mutex, once it runs
  std::unique_ptr<CheckBuffers> buffers;
  std::vector<std::string> spares; // under Run::mutex: written pieces
};

// One place of the reorder window. The main thread fills a free slot with a
// name; a worker, or the main thread, checks it; the main thread writes it.
// Slots keep to their own cache lines: a short name lies within its slot,
// and is read for every record while the next slot's text grows on another
// thread.
struct alignas(64) Slot {
  Name name;
  Worker *checker = nullptr; // null on the main thread
  FileText text;
  FileCheck result = {};
  // Under Run::mutex:
  Clock::time_point claimed_at;
  Clock::time_point cut_at; // of its last piece, or claimed_at
  bool slow = false;        // checked for SLOW_CHECK or longer: not running
  int64_t text_bytes = 0;   // made for standard output
  Clock::duration stalled_for = {};
  std::vector<std::string> pieces; // cut from text.out, not yet written
  size_t held = 0;                 // bytes counted in Run::held
  bool done = false;
  bool stalled = false; // its worker waits in room_ready
  std::condition_variable room_ready;
};

// A written piece on its way back to its worker.
struct ReturnedPiece {
  Worker *worker;
  std::string piece;
};

struct Run {
  const RunPlan *plan = nullptr;
  int64_t window = 1;
  std::unique_ptr<Slot[]> slots;
  // Worker threads are started as they are wanted, up to one for each
  // worker; none at all: the main thread checks.
  std::vector<Worker> crew;
  std::vector<std::thread> threads;
  int32_t workers = 0;

  std::mutex mutex;
  std::condition_variable work_ready; // for idle workers: a name, the end
  std::condition_variable done_ready; // for the main thread
  // Under mutex:
  int64_t named = 0;   // names read into slots
  int64_t claimed = 0; // files taken by a worker
  int64_t written = 0; // files written: the head of the window
  bool names_ended = false;
  bool stopping = false; // a write failed: nothing more goes out
  size_t held = 0;       // text held by the slots not yet written
  bool full = false; // held reached WINDOW_BYTES and not yet WINDOW_BYTES_AGAIN
  int32_t idle = 0;  // workers waiting in work_ready
  int32_t waking = 0; // of them, woken and not yet back at the mutex
  int32_t started = 0;   // worker threads
  int32_t arriving = 0;  // started, not yet at work
  int32_t running = 0;   // checks that are not slow
  int32_t cpus = 1;      // the CPUs, or the workers when fewer
  int32_t cap = 1;       // of running
  int64_t slow_from = 0; // the slots before it are done or slow
  int32_t stalled = 0;
  std::vector<std::string> spare_pieces; // for any worker
  bool writer_waits = false;
  bool flush_wanted = false; // a long scan is about to start

  // The main thread's own:
  NameSource *names = nullptr;
  bool list_failed = false;
  // On the main thread, or for a file whose reason could not be made.
  bool memory_ran_out = false;
  OutputStream stream = {};
  Clock::time_point last_flush;
  uint8_t status = 0;
  RunTally tally = {};
  int64_t excluded = 0;   // names written that --exclude= matched
  std::string skip_notes; // for the format's run_end
  int64_t bytes_done = 0;
  Progress progress = {};
  std::vector<std::string_view> out_pieces;
  std::vector<ReturnedPiece> returning;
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

// A stop signal came: no file's text goes out after it, since a check
// that it cut short would look finished.
bool interrupted(const Run *run) {
  return run->plan->stop != nullptr &&
         run->plan->stop->requested.load(std::memory_order_relaxed);
}

// --- what wakes whom; all under the mutex ---

// Whether the main thread has something to do that should not wait for its
// next look at the clock: pieces of the head, or the head done while the
// workers may run out of names or room, or the end.
bool writer_wanted(Run *run) {
  if (run->stopping || run->flush_wanted)
    return true;
  if (run->written == run->named)
    return false;
  const Slot *head = slot_of(run, run->written);
  if (head->pieces.size() >= HEAD_PIECES / 2)
    return true;
  return head->done && (run->names_ended || run->full || run->stalled > 0 ||
                        run->named - run->claimed <= run->window / 2);
}

void wake_writer(Run *run) {
  if (run->writer_waits && writer_wanted(run))
    run->done_ready.notify_one();
}

void work(Worker *self);

// Starts up to `count` more worker threads, as many as the system gives;
// on the main thread.
void start_workers(Run *run, int64_t count) {
  while (count-- > 0 && run->started < run->workers) {
    Worker *worker = &run->crew[static_cast<size_t>(run->started)];
    worker->run = run;
    worker->buffers.reset(new (std::nothrow) CheckBuffers);
    // Threads refused, or memory short: go on with the threads there are.
    if (worker->buffers == nullptr) {
      run->workers = run->started;
      break;
    }
    try {
      run->threads.emplace_back(work, worker);
    } catch (const std::exception &) {
      run->workers = run->started;
      break;
    }
    ++run->started;
    ++run->arriving;
  }
}

// Idle workers all wait for the same thing, so one notify_one per name
// wakes as many as there are names to claim, and no more than the cap
// leaves room for; those woken before and not yet back count among them.
// Returns how many to wake, counted as woken; the caller wakes them, with
// the mutex open or not.
int64_t workers_to_wake(Run *run, int64_t names) {
  const int64_t wanted =
      std::min<int64_t>(names, run->cap - run->running) - run->waking;
  const int64_t count = std::min<int64_t>(wanted, run->idle - run->waking);
  if (count <= 0)
    return 0;
  run->waking += static_cast<int32_t>(count);
  return count;
}

// `asleep`: the idle workers not yet woken, before `count` were.
void notify_idle(Run *run, int64_t count, int32_t asleep) {
  if (count <= 0)
    return;
  if (count >= asleep) {
    run->work_ready.notify_all();
    return;
  }
  for (int64_t i = 0; i < count; ++i)
    run->work_ready.notify_one();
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
void wake_workers(Run *run, int64_t names, bool hand_on) {
  const int64_t wanted = std::min<int64_t>(names, run->cap - run->running);
  if (wanted <= 0)
    return;
  if (wanted > run->idle + run->arriving)
    start_workers(run, wanted - run->idle - run->arriving);
  const int32_t asleep = run->idle - run->waking;
  notify_idle(run, workers_to_wake(run, hand_on ? 1 : names), asleep);
}

void wake_stalled(Run *run) {
  for (int64_t index = run->written; run->stalled > 0 && index < run->claimed;
       ++index) {
    Slot *slot = slot_of(run, index);
    if (slot->stalled)
      slot->room_ready.notify_one();
  }
}

void stop(Run *run) {
  run->stopping = true;
  run->work_ready.notify_all();
  wake_stalled(run);
}

void count_held(Run *run, Slot *slot, size_t bytes) {
  slot->held += bytes;
  run->held += bytes;
  if (run->held >= WINDOW_BYTES)
    run->full = true;
}

void give_back_held(Run *run, size_t bytes) {
  run->held -= bytes;
  if (!run->full || run->held > WINDOW_BYTES_AGAIN)
    return;
  run->full = false;
  wake_stalled(run);
  wake_workers(run, run->named - run->claimed, false);
}

// --- the main thread's output ---

// A written text: back to the worker that made it, kept in its slot when
// small, or freed.
void release_text(Run *run, Worker *worker, std::string *text) {
  const size_t room = text->capacity();
  if (room <= KEPT_CAPACITY) {
    text->clear();
    return;
  }
  if (worker != nullptr && room >= SPILL_SIZE && room <= PIECE_CAPACITY) {
    text->clear();
    run->returning.push_back({worker, std::move(*text)});
  }
  std::string().swap(*text);
}

// Gives a written slot's memory back, with the mutex open; the slot is
// the main thread's until `written` passes it.
void release_slot(Run *run, Slot *slot) {
  for (std::string &piece : slot->pieces)
    release_text(run, slot->checker, &piece);
  slot->pieces.clear();
  release_text(run, slot->checker, &slot->text.out);
  release_text(run, nullptr, &slot->text.err);
  if (slot->name.storage.capacity() > KEPT_CAPACITY)
    std::string().swap(slot->name.storage);
}

// Under the mutex.
void return_pieces(Run *run) {
  for (ReturnedPiece &back : run->returning)
    if (back.worker->spares.size() < OWN_SPARES)
      back.worker->spares.push_back(std::move(back.piece));
    else if (run->spare_pieces.size() < SHARED_SPARES)
      run->spare_pieces.push_back(std::move(back.piece));
  run->returning.clear();
}

// Pieces made on other threads go out from where they lie.
void put_pieces(Run *run, const std::vector<std::string> &pieces,
                const std::string *last) {
  run->out_pieces.clear();
  for (const std::string &piece : pieces)
    run->out_pieces.push_back(piece);
  if (last != nullptr)
    run->out_pieces.push_back(*last);
  write_file_pieces(&run->stream, run->out_pieces);
}

void count_file(Run *run, const Slot *slot) {
  const SkipReason skipped = slot->result.skipped;
  if (slot->result.excluded) {
    ++run->excluded;
    return;
  }
  if (skipped == SkipReason::NONE) {
    run->tally.checked += slot->result.status != STATUS_NOT_CHECKED;
    return;
  }
  ++run->tally.skipped;
  const OutputFormat *format = run->plan->format;
  // The format counts the names past the notes kept.
  if (format != nullptr && format->skip_note != nullptr &&
      run->tally.skipped <= MOST_SKIP_NOTES)
    format->skip_note(&run->skip_notes, {slot->name.text, slot->name.length},
                      skipped);
}

void emit(Run *run, Slot *slot) {
  clear_progress(&run->progress);
  if (slot->pieces.empty())
    put_file_text(&run->stream, slot->text.out);
  else
    put_pieces(run, slot->pieces, &slot->text.out);
  // A terminal shows both streams in the order of the files.
  if (!slot->text.err.empty() && flush_output(&run->stream))
    write_all(STDERR_FILENO, slot->text.err.data(), slot->text.err.size());
  run->status |= slot->result.status;
  run->bytes_done += slot->result.bytes;
  count_file(run, slot);
}

void flush_held(Run *run) {
  if (!run->stream.buffer.empty()) {
    clear_progress(&run->progress);
    flush_output(&run->stream);
  }
  run->last_flush = Clock::now();
}

// Texts wait in the buffer for a fuller write, but not for long.
void flush_if_stale(Run *run) {
  if (!run->stream.buffer.empty() &&
      Clock::now() - run->last_flush >= FLUSH_AGE)
    flush_held(run);
}

// A file whose reason could not be made for want of memory ends the run
// after what came before it: the files after it are not written.
bool ends_run_unreported(Run *run, const Slot *slot, int64_t index,
                         int64_t *to) {
  if (!slot->result.unreported)
    return false;
  run->memory_ran_out = true;
  *to = index + 1;
  return true;
}

// Writes the done files at the head of the window, or else the pieces that
// the head has cut so far; false when there was nothing. The texts go out
// with the mutex open: no worker touches the slots before `to`, nor the
// pieces taken.
bool write_head(Run *run, Lock *lock) {
  // A check that the stop cut short read the flag set before its slot was
  // marked done; once that slot is seen done, the flag reads set here too,
  // so no text of a check cut short goes out.
  if (interrupted(run))
    return false;
  const int64_t from = run->written;
  int64_t to = from;
  while (to < run->named && slot_of(run, to)->done)
    ++to;
  Slot *head = slot_of(run, from);
  std::vector<std::string> cut;
  if (to == from) {
    if (from == run->named || head->pieces.empty())
      return false;
    cut.swap(head->pieces);
  }
  lock->unlock();
  size_t freed = 0;
  if (to == from) {
    clear_progress(&run->progress);
    put_pieces(run, cut, nullptr);
    for (std::string &piece : cut) {
      freed += piece.capacity();
      release_text(run, head->checker, &piece);
    }
  }
  for (int64_t index = from; index < to; ++index) {
    Slot *slot = slot_of(run, index);
    // Nothing more goes out once a write has failed.
    if (run->stream.error == 0)
      emit(run, slot);
    freed += slot->held;
    release_slot(run, slot);
    if (ends_run_unreported(run, slot, index, &to))
      break;
  }
  lock->lock();
  return_pieces(run);
  if (to == from)
    head->held -= freed;
  for (int64_t index = from; index < to; ++index)
    slot_of(run, index)->held = 0;
  run->written = to;
  // The new head may wait to cut its next piece.
  Slot *next = slot_of(run, to);
  if (to < run->claimed && next->stalled)
    next->room_ready.notify_one();
  give_back_held(run, freed);
  if (run->stream.error != 0 || run->memory_ran_out)
    stop(run);
  return true;
}

// Reads names into the free slots: at most a batch, and after the first
// only those that need no wait.
void read_names(Run *run, Lock *lock) {
  const int64_t room = run->written + run->window;
  const int64_t first = run->named;
  int64_t index = first;
  lock->unlock();
  // The list may come slowly from a pipe: what is done goes out first.
  if (next_name_may_wait(run->names))
    flush_held(run);
  NameRead got = NameRead::NAME;
  while (index < room && index - first < NAME_BATCH &&
         (index == first || !next_name_may_wait(run->names))) {
    Slot *slot = slot_of(run, index);
    got = next_name(run->names, &slot->name);
    if (got != NameRead::NAME)
      break;
    slot->done = false;
    ++index;
  }
  lock->lock();
  run->named = index;
  if (got != NameRead::NAME) {
    run->names_ended = true;
    run->list_failed = got == NameRead::FAILED;
    run->work_ready.notify_all();
  } else {
    wake_workers(run, index - first, run->names->walking);
  }
}

// Whether names can be read now without holding up the files being
// checked: a list that must wait for its writer is read only once every
// file named so far has gone out, or when it has bytes to read.
bool names_readable(Run *run, bool *poll_list) {
  *poll_list = false;
  if (run->names_ended || run->named == run->written + run->window)
    return false;
  if (run->named == run->written || next_name_ready(run->names))
    return true;
  *poll_list = true;
  return false;
}

// --- the check of one file, on a worker or on the main thread ---

// Under the mutex.
std::string take_spare(Run *run, Worker *self) {
  std::vector<std::string> *spares =
      !self->spares.empty() ? &self->spares : &run->spare_pieces;
  if (spares->empty())
    return {};
  std::string piece = std::move(spares->back());
  spares->pop_back();
  return piece;
}

// On a worker: the head's text goes out as it grows; any other file's text
// is kept in pieces while the window has room, and its worker waits when it
// has not. False once the run has stopped.
bool cut_piece(SpillPlace *place, std::string *out) {
  Run *run = place->run;
  Slot *slot = place->slot;
  Worker *self = slot->checker;
  Lock lock(run->mutex);
  if (interrupted(run))
    stop(run);
  while (!run->stopping &&
         (place->index == run->written ? slot->pieces.size() >= HEAD_PIECES
                                       : run->full)) {
    const Clock::time_point from = Clock::now();
    slot->stalled = true;
    ++run->stalled;
    wake_writer(run);
    slot->room_ready.wait(lock);
    --run->stalled;
    slot->stalled = false;
    slot->stalled_for += Clock::now() - from;
  }
  if (run->stopping) {
    lock.unlock();
    out->clear();
    return false;
  }
  count_held(run, slot, out->capacity());
  slot->cut_at = Clock::now();
  slot->text_bytes += static_cast<int64_t>(out->size());
  slot->pieces.push_back(std::move(*out));
  std::string next = take_spare(run, self);
  wake_writer(run);
  lock.unlock();
  *out = std::move(next);
  out->reserve(PIECE_CAPACITY);
  return true;
}

// On the main thread the head's text goes straight out.
bool write_piece(Run *run, std::string *out) {
  if (interrupted(run)) {
    out->clear();
    return false;
  }
  clear_progress(&run->progress);
  put_file_text(&run->stream, *out);
  out->clear();
  if (run->stream.error == 0)
    return true;
  Lock lock(run->mutex);
  stop(run);
  return false;
}

bool spill_text(void *context, std::string *out) {
  SpillPlace *place = static_cast<SpillPlace *>(context);
  if (place->slot->checker == nullptr)
    return write_piece(place->run, out);
  return cut_piece(place, out);
}

// What is done goes out before a long scan.
void flush_before_long_scan(void *context) {
  SpillPlace *place = static_cast<SpillPlace *>(context);
  Run *run = place->run;
  if (place->slot->checker == nullptr) {
    flush_held(run);
    return;
  }
  Lock lock(run->mutex);
  run->flush_wanted = true;
  wake_writer(run);
}

void check_slot(Run *run, int64_t index, CheckBuffers *buffers) {
  Slot *slot = slot_of(run, index);
  SpillPlace place = {run, index, slot};
  slot->result = check_name(slot->name, run->plan->list_label,
                            run->plan->check, buffers, &slot->text,
                            {spill_text, flush_before_long_scan, &place});
}

void mark_done(Run *run, int64_t index) {
  Slot *slot = slot_of(run, index);
  slot->done = true;
  count_held(run, slot, slot->text.out.capacity() + slot->text.err.capacity());
}

// --- the threads ---

// Returns whether the cap grew.
bool adjust_cap(Run *run, const Slot *slot, Clock::duration took) {
  const auto on_cpu = std::chrono::nanoseconds(
      NANOSECONDS_PER_BYTE_READ * slot->result.bytes +
      NANOSECONDS_PER_BYTE_MADE *
          (slot->text_bytes + static_cast<int64_t>(slot->text.out.size())));
  if (took < SLOW_CHECK + on_cpu) {
    run->cap = std::max(run->cpus, run->cap - 1);
    return false;
  }
  if (run->cap == run->workers)
    return false;
  ++run->cap;
  return true;
}

bool may_claim(const Run *run) {
  return run->claimed < run->named && !run->full && run->running < run->cap;
}

void work(Worker *self) {
  use_own_descriptor_table();
  Run *run = self->run;
  Lock lock(run->mutex);
  self->thread_id = gettid();
  --run->arriving;
  while (true) {
    while (!run->stopping && !may_claim(run) &&
           !(run->names_ended && run->claimed == run->named)) {
      ++run->idle;
      run->work_ready.wait(lock);
      --run->idle;
      run->waking = std::max(0, run->waking - 1);
    }
    if (run->stopping || !may_claim(run))
      return;
    const int64_t index = run->claimed++;
    Slot *slot = slot_of(run, index);
    slot->checker = self;
    slot->claimed_at = Clock::now();
    slot->cut_at = slot->claimed_at;
    slot->slow = false;
    slot->text_bytes = 0;
    slot->stalled_for = {};
    ++run->running;
    // The others that could claim are woken here rather than by the main
    // thread.
    const int32_t asleep = run->idle - run->waking;
    const int64_t waking = workers_to_wake(run, run->named - run->claimed);
    lock.unlock();
    notify_idle(run, waking, asleep);
    check_slot(run, index, self->buffers.get());
    const Clock::duration took =
        Clock::now() - slot->claimed_at - slot->stalled_for;
    lock.lock();
    if (!slot->slow)
      --run->running;
    if (adjust_cap(run, slot, took) && run->idle > 0)
      run->work_ready.notify_one();
    mark_done(run, index);
    wake_writer(run);
  }
}

// The main thread checks the head itself when there are no workers.
void check_head(Run *run, Lock *lock, CheckBuffers *buffers) {
  const int64_t index = run->written;
  slot_of(run, index)->checker = nullptr;
  lock->unlock();
  check_slot(run, index, buffers);
  lock->lock();
  run->claimed = index + 1;
  mark_done(run, index);
}

// The buffer goes out when it is old, before a long scan, and on threads
// when the window has run dry: the names may be slow to come.
void keep_output_fresh(Run *run, Lock *lock) {
  const bool dry = run->workers > 0 && run->written == run->named;
  const bool wanted = run->flush_wanted;
  run->flush_wanted = false;
  lock->unlock();
  if (dry || wanted)
    flush_held(run);
  else
    flush_if_stale(run);
  if (progress_due(&run->progress))
    draw_progress(&run->progress, run->written, run->named, run->bytes_done);
  lock->lock();
}

void wait_for_work(Run *run, Lock *lock, bool poll_list,
                   Clock::time_point slow_due) {
  const Clock::time_point until =
      std::min(slow_due, Clock::now() + (poll_list ? LIST_POLL : FLUSH_AGE));
  run->writer_waits = true;
  run->done_ready.wait_until(*lock, until,
                             [run] { return writer_wanted(run); });
  run->writer_waits = false;
}

// Whether a thread of this process is running or waits only for a CPU, as
// /proc tells: a thread that waits for its reads is not.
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

// Whether more workers could check than do: names are waiting, the cap
// binds or a grown cap wants threads.
bool workers_capped(const Run *run) {
  return run->workers > run->cpus && run->claimed < run->named && !run->full &&
         (run->running >= run->cap ||
          (run->idle == 0 && run->started < run->workers));
}

// Checks that have run for SLOW_CHECK, and cut no piece of text for as long,
// no longer count as running, and idle workers (or new threads) take their
// place. Returns when the next running check may turn slow.
Clock::time_point pace_workers(Run *run) {
  const Clock::time_point now = Clock::now();
  Clock::time_point due = now + SLOW_CHECK;
  const int32_t running = run->running;
  run->slow_from = std::max(run->slow_from, run->written);
  bool passed = true; // every slot before index is done or slow
  for (int64_t index = run->slow_from; index < run->claimed; ++index) {
    Slot *slot = slot_of(run, index);
    // A check that waits for room in the window waits for no read.
    if (slot->stalled && !slot->done && !slot->slow) {
      passed = false;
      continue;
    }
    if (!slot->done && !slot->slow) {
      // Claimed later than the others, it and those after it are young.
      if (now - slot->claimed_at < SLOW_CHECK) {
        due = std::min(due, slot->claimed_at + SLOW_CHECK);
        break;
      }
      // Still making text, or ready to run, it is no slower than a CPU.
      if (now - slot->cut_at < SLOW_CHECK ||
          thread_is_runnable(slot->checker->thread_id)) {
        due = std::min(due, std::max(now, slot->cut_at) + SLOW_CHECK);
        passed = false;
        continue;
      }
      slot->slow = true;
      --run->running;
    }
    if (passed)
      run->slow_from = index + 1;
  }
  if (run->running < running || run->idle == 0)
    wake_workers(run, run->named - run->claimed, false);
  return due;
}

// The main thread's loop, until every name is written or a write failed.
void run_window(Run *run) {
  std::unique_ptr<CheckBuffers> buffers;
  if (run->workers == 0)
    buffers = std::unique_ptr<CheckBuffers>(new CheckBuffers);
  Lock lock(run->mutex);
  while (!run->stopping && !interrupted(run)) {
    const bool wrote = write_head(run, &lock);
    if (run->names_ended && run->written == run->named)
      break;
    const Clock::time_point slow_due =
        workers_capped(run) ? pace_workers(run) : Clock::time_point::max();
    bool poll_list = false;
    if (names_readable(run, &poll_list))
      read_names(run, &lock);
    else if (run->workers == 0)
      check_head(run, &lock, buffers.get());
    else if (!wrote)
      wait_for_work(run, &lock, poll_list, slow_due);
    keep_output_fresh(run, &lock);
  }
}

void start_run(Run *run, const RunPlan *plan) {
  run->plan = plan;
  run->cpus = std::max(1, plan->cpus);
  run->names = plan->names;
  run->stream = {STDOUT_FILENO,
                 plan->format != nullptr ? plan->format->separator : nullptr,
                 {},
                 false,
                 0};
  run->last_flush = Clock::now();
  start_progress(&run->progress, plan->progress);
  if (plan->format != nullptr) {
    std::string start;
    plan->format->run_start(&start);
    put_run_text(&run->stream, start);
  }
}

// --- a stop signal ---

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
  Lock lock(run->mutex);
  stop(run);
  run->done_ready.notify_all();
}

// The watcher of one run. Without it, as when its thread cannot be had, the
// main thread still sees the flag within FLUSH_AGE.
struct StopWatch {
  int run_over = -1;
  std::thread thread;
  StopWatch(const StopWatch &) = delete;
  StopWatch &operator=(const StopWatch &) = delete;
  explicit StopWatch(Run *run) {
    if (run->plan->stop == nullptr || run->plan->stop->wake_fd < 0)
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

// The end of a run that a stop signal cut short: what the format began is
// ended, without the verdict of run_end, and the names not read count for
// nothing.
void put_stopped_end(Run *run) {
  run->status = STATUS_NOT_CHECKED;
  const OutputFormat *format = run->plan->format;
  if (format == nullptr || format->run_stopped == nullptr)
    return;
  std::string end;
  run->tally.files = run->written - run->excluded;
  format->run_stopped(&end, &run->tally, run->plan->stop->signal_number.load(),
                      run->skip_notes);
  put_run_text(&run->stream, end);
}

// The texts that end the run. Memory that runs out while they are made
// leaves what went out before them whole, and the run ends as any run that
// memory ran short for.
void put_run_end(Run *run, bool stopped) {
  try {
    if (stopped) {
      put_stopped_end(run);
    } else if (run->list_failed) {
      const std::string line =
          std::string("tidyscan-each: ") + run->plan->list_label +
          ": read error: " + std::strerror(run->names->list->error) + "\n";
      write_all(STDERR_FILENO, line.data(), line.size());
      run->status = STATUS_NOT_CHECKED;
    }
    run->tally.files = run->written - run->excluded;
    // A run that memory ran short for has no end: what went out is whole
    // records, and the line below says why no more follows.
    if (run->plan->format != nullptr && !stopped && !run->memory_ran_out) {
      std::string end;
      run->plan->format->run_end(&end, &run->tally, run->status,
                                 run->skip_notes);
      put_run_text(&run->stream, end);
    }
  } catch (const std::bad_alloc &) {
    run->memory_ran_out = true;
  }
}

void report_end(Run *run) {
  // Looked at once: a signal from here on finds whole output.
  const bool stopped = interrupted(run);
  put_run_end(run, stopped);
  flush_output(&run->stream);
  if (run->memory_ran_out) {
    run->status = STATUS_NOT_CHECKED;
    if (run->stream.error == 0)
      write_all(STDERR_FILENO, MEMORY_SHORT_LINE, sizeof MEMORY_SHORT_LINE - 1);
  }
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

uint8_t run_checks(const RunPlan *plan, RunTally *tally) {
  const int32_t workers =
      worker_count(plan->jobs, known_name_count(plan->names));
  Run run;
  start_run(&run, plan);
  run.workers = workers > 1 ? workers : 0;
  run.crew.resize(static_cast<size_t>(run.workers));
  run.cpus = std::min(run.cpus, std::max(1, run.workers));
  run.cap = run.cpus;
  run.window = run.workers > 0 ? THREADED_WINDOW : 1;
  run.slots = std::make_unique<Slot[]>(static_cast<size_t>(run.window));
  {
    Lock lock(run.mutex);
    start_workers(&run, std::min(run.workers, run.cpus));
  }
  if (run.workers == 0)
    run.window = 1;
  {
    const StopWatch watch(&run);
    // The main thread's memory ran out: the workers stop, as on a failed
    // write.
    try {
      run_window(&run);
    } catch (const std::bad_alloc &) {
      run.memory_ran_out = true;
    }
  }
  {
    Lock lock(run.mutex);
    // Workers still at a file give it up: nothing more goes out.
    stop(&run);
  }
  for (std::thread &thread : run.threads)
    thread.join();
  clear_progress(&run.progress);
  report_end(&run);
  *tally = run.tally;
  return run.status;
}
