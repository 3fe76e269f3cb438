// The reorder window of a run: the slots that hold the files named and not
// yet written, in the order of their names; the bound on the bytes of text
// they hold; and the pieces of text that a file still being checked has cut.
// Its state is under one mutex, and each call that changes it wakes, in the
// same call, whoever waits for that change: the claimers of names, a checker
// that waits for room, the writer that waits for something to write.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check.h"
#include "names.h"

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// Files that may be named and not yet written when other threads check
// them: room for the files after a slow one, and for names read well ahead
// of the workers. On the main thread alone, one.
constexpr int64_t THREADED_WINDOW = 4096;

// The text that the files in the window may hold, done or cut into pieces
// while they are checked. Once it is reached no file is claimed and no
// piece is cut but the head's, until the written texts bring it down by an
// eighth.
constexpr size_t WINDOW_BYTES = 16 << 20;
constexpr size_t WINDOW_BYTES_AGAIN = WINDOW_BYTES - WINDOW_BYTES / 8;

// Pieces of the head file that may wait for the writer before its checker
// waits too (standard output is slow). The writer is woken for half as
// many, or finds them at its next look at the clock.
constexpr size_t HEAD_PIECES = 8;

// A written text with more room than this gives it back rather than keep
// it for the next file of its slot.
constexpr size_t KEPT_CAPACITY = 1024;

// Written pieces are kept for the next ones, so that the pieces of a run
// are made once, whatever the threads: each checker keeps a few of its own,
// whose lines its cache may still hold (another thread's stores would first
// have to fetch them), and the rest wait for any checker.
constexpr size_t OWN_SPARES = 4;
constexpr size_t PIECE_CAPACITY = 2 * SPILL_SIZE;
constexpr size_t SHARED_SPARES = WINDOW_BYTES / PIECE_CAPACITY;

// What the window knows of a thread that checks its files; under the mutex.
struct Checker {
  pid_t thread_id = 0;             // once it runs
  std::vector<std::string> spares; // written pieces for its next texts
};

// How the check of a slot has gone, for the pacing of the checks; under the
// mutex. Its claimer starts it, the cuts of its text keep it.
struct CheckClock {
  Clock::time_point claimed_at;
  Clock::time_point cut_at; // of its last piece, or claimed_at
  Clock::duration stalled_for = {};
  int64_t text_bytes = 0; // cut for standard output
  bool slow = false;      // counted as waiting for its reads, not running
};

// One place of the window. The writer fills a free slot with a name; a
// checker checks it; the writer writes it. Slots keep to their own cache
// lines: a short name lies within its slot, and is read for every record
// while the next slot's text grows on another thread.
struct alignas(64) Slot {
  // The writer's while the slot is free, its checker's from its claim until
  // it is done, and the writer's again until written.
  Name name;
  Checker *checker = nullptr; // null: the writer checks it
  FileText text;
  FileCheck result = {};
  // Under the mutex:
  CheckClock clock;
  std::vector<std::string> pieces; // cut from text.out, not yet written
  size_t held = 0;                 // bytes counted in Window::held
  bool done = false;
  bool stalled = false; // its checker waits for room
  std::condition_variable room_ready;
};

// Those who claim the named files, told in the call that makes them
// claimable; under the mutex, on the writer's thread but for the end.
struct Claimers {
  // `names` more could be claimed. `hand_on`: the names come one batch at
  // a time from the writer's own work, and one claimer woken may wake the
  // others.
  void (*wake)(void *context, int64_t names, bool hand_on) = nullptr;
  // No more names will come, or the run stops: every claimer is to look.
  void (*wake_all)(void *context) = nullptr;
  void *context = nullptr;
};

struct Window {
  // Set before the run starts:
  int64_t size = 1;
  std::unique_ptr<Slot[]> slots;
  Claimers claimers;
  // Once true, a stop signal came; null: none stops the run.
  const std::atomic<bool> *stop_requested = nullptr;

  // The mutex and what it guards lie together, and next to the crew's
  // counters (a Crew follows its Window in a run), so that a thread that
  // takes the lock fetches few cache lines.
  std::mutex mutex;
  // Under mutex:
  int64_t named = 0;   // names read into slots
  int64_t claimed = 0; // files taken by a checker
  int64_t written = 0; // files written: the head of the window
  size_t held = 0;     // text held by the slots not yet written
  int32_t stalled = 0; // checkers waiting for room
  bool names_ended = false;
  bool stopping = false; // nothing more goes out
  bool full = false; // held reached WINDOW_BYTES and not yet WINDOW_BYTES_AGAIN
  bool writer_waits = false;
  bool flush_wanted = false;             // a long scan is about to start
  std::vector<std::string> spare_pieces; // for any checker
  std::condition_variable writer_ready;
};

// A written piece on its way back to the checker that made it; the writer's
// until it gives them back.
struct ReturnedPiece {
  Checker *checker;
  std::string piece;
};

// The head of the window, taken to be written: the done files [from, to),
// or, when the head is not done, the pieces that it has cut so far.
struct Head {
  int64_t from = 0;
  int64_t to = 0;
  std::vector<std::string> pieces;
};

void open_window(Window *window, int64_t size, Claimers claimers,
                 const std::atomic<bool> *stop_requested);

Slot *slot_of(Window *window, int64_t index);

// A stop signal came: no file's text goes out after it, since a check that
// it cut short would look finished. Read with or without the mutex.
bool interrupted(const Window *window);

// The rest under the mutex.

// Nothing more is claimed, cut or written; every waiter wakes.
void stop_window(Window *window);

// --- on the writer's thread ---

// The names read into the free slots up to `named`; `ended`: no more come.
void add_names(Window *window, int64_t named, bool ended, bool hand_on);

// Whether the writer's next wait should end at once: pieces of the head,
// or the head done while the checkers may run out of names or room, a
// flush wanted, or the end.
bool writer_wanted(const Window *window);

// Waits, the mutex open, until writer_wanted or `until`.
void wait_for_writer_work(Window *window, Lock *lock, Clock::time_point until);

// Takes the head to be written into `head`; false when there is nothing, or
// after a stop signal. With the mutex open, the writer may then read and
// release the slots of [from, to) and write `head->pieces`.
bool take_head(Window *window, Head *head);

// The head taken is written up to `to` (the pieces only, when to == from),
// `freed` the bytes it held. Gives back the pieces `returning` holds.
void head_written(Window *window, const Head *head, size_t freed,
                  std::vector<ReturnedPiece> *returning);

// A written text: for its checker, in `returning`, kept in its slot when
// small, or freed. With the mutex open.
void release_text(Checker *checker, std::string *text,
                  std::vector<ReturnedPiece> *returning);
// Gives a written slot's memory back, with the mutex open; the slot is the
// writer's until head_written passes it.
void release_slot(Slot *slot, std::vector<ReturnedPiece> *returning);

// Whether a long scan asked for what is done to go out; asks no more.
bool take_flush_wanted(Window *window);

// --- on a checker's thread ---

// Whether a named file is there to claim, room permitting.
bool claimable(const Window *window);

// The next file to check, for `checker` (null: the writer).
int64_t claim_slot(Window *window, Checker *checker);

// The file at `index` is checked; its texts count in the bound.
void mark_done(Window *window, int64_t index);

// Hands on a piece of the text of the file at `index` that its checker is
// still making: the head's to the writer, any other's kept while the window
// has room; the checker waits, the mutex open, while there is none. Leaves
// in `out` an empty text with room for the next piece. False, and nothing
// kept, once the run stops. Takes the mutex itself.
bool cut_piece(Window *window, int64_t index, std::string *out);

// What is done is to go out before a long scan. Takes the mutex itself.
void want_flush(Window *window);
