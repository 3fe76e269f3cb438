// The reorder window and its crew of workers in this process, with checks
// that the tests make up and a writer of the tests' own that collects the
// texts: the files come out in the order of their names whatever order
// their checks end in, the text held stays within the byte bound, a stop at
// each place where a thread may wait ends every thread with nothing out of
// order, and a check that waits for its reads lets the crew grow past the
// CPUs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crew.h"
#include "window.h"

namespace {

using std::chrono::milliseconds;

// Fails the test rather than hang it when what it waits for never comes.
constexpr auto TOO_LONG = std::chrono::seconds(20);

// A door that a check waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  void open() {
    const std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    opened_cv.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex);
    opened_cv.wait_for(lock, TOO_LONG, [this] { return opened; });
  }
};

struct WindowRun;
using FakeCheck = std::function<void(WindowRun *, int64_t, Slot *)>;

// A window with a crew whose checks are `check`, and what the tests' writer
// saw. The hooks run on the writer's thread: `each_turn` under the mutex,
// the others with it open.
struct WindowRun {
  Window window;
  Crew crew;
  std::atomic<bool> stop_signal{false};
  std::vector<std::string> names;
  FakeCheck check;
  std::atomic<int64_t> checks_begun{0};
  std::function<void()> each_turn;
  std::function<void(int64_t from, int64_t to)> before_names_added;
  std::function<void(const Head &)> while_writing;
  milliseconds wait = milliseconds(100);
  std::string out;
  std::vector<ReturnedPiece> returning;
  size_t most_held = 0;
  bool gave_up = false;
  ~WindowRun() { end_crew(&crew); }
};

void run_fake_check(void *context, int64_t index, CheckBuffers *) {
  WindowRun *run = static_cast<WindowRun *>(context);
  ++run->checks_begun;
  run->check(run, index, slot_of(&run->window, index));
}

void start(WindowRun *run, int64_t count, int64_t size, int32_t workers,
           int32_t cpus, FakeCheck check) {
  for (int64_t index = 0; index < count; ++index)
    run->names.push_back("file" + std::to_string(index));
  run->check = std::move(check);
  open_window(&run->window, size, {}, &run->stop_signal);
  const Lock lock(run->window.mutex);
  start_crew(&run->crew, &run->window, workers, cpus, {run_fake_check, run});
}

// Reads names into the free slots as the writer does, the mutex open.
void add_some_names(WindowRun *run, Lock *lock) {
  Window *window = &run->window;
  const int64_t count = static_cast<int64_t>(run->names.size());
  const int64_t from = window->named;
  const int64_t to =
      std::min({count, window->written + window->size, from + 64});
  lock->unlock();
  for (int64_t index = from; index < to; ++index) {
    Slot *slot = slot_of(window, index);
    slot->name.storage = run->names[static_cast<size_t>(index)];
    slot->name.text = slot->name.storage.c_str();
    slot->name.length = slot->name.storage.size();
    slot->done = false;
  }
  if (run->before_names_added)
    run->before_names_added(from, to);
  lock->lock();
  add_names(window, to, to == count, false);
}

void write_head(WindowRun *run, Head *head, Lock *lock) {
  Window *window = &run->window;
  lock->unlock();
  if (run->while_writing)
    run->while_writing(*head);
  size_t freed = 0;
  if (head->to == head->from) {
    Checker *checker = slot_of(window, head->from)->checker;
    for (std::string &piece : head->pieces) {
      run->out += piece;
      freed += piece.capacity();
      release_text(checker, &piece, &run->returning);
    }
  }
  for (int64_t index = head->from; index < head->to; ++index) {
    Slot *slot = slot_of(window, index);
    for (const std::string &piece : slot->pieces)
      run->out += piece;
    run->out += slot->text.out;
    freed += slot->held;
    release_slot(slot, &run->returning);
  }
  lock->lock();
  head_written(window, head, freed, &run->returning);
}

// The writer's loop: names in, the head out, the crew paced, until every
// name is written or the run stops.
void write_names(WindowRun *run) {
  Window *window = &run->window;
  const Clock::time_point give_up = Clock::now() + TOO_LONG;
  Lock lock(window->mutex);
  while (!window->stopping && !interrupted(window)) {
    if (Clock::now() > give_up) {
      run->gave_up = true;
      stop_window(window);
      break;
    }
    run->most_held = std::max(run->most_held, window->held);
    if (run->each_turn)
      run->each_turn();
    Head head;
    const bool wrote = take_head(window, &head);
    if (wrote)
      write_head(run, &head, &lock);
    if (window->names_ended && window->written == window->named)
      break;
    const Clock::time_point due = pace_crew(&run->crew);
    if (!window->names_ended && window->named < window->written + window->size)
      add_some_names(run, &lock);
    else if (!wrote)
      wait_for_writer_work(window, &lock,
                           std::min(due, Clock::now() + run->wait));
  }
}

// The text of a file: its name, then `size` bytes of one letter.
std::string text_of(const std::string &name, int64_t index, size_t size) {
  return name + "\n" + std::string(size, static_cast<char>('a' + index % 26));
}

// Makes the text of the file at `index` as a scan makes it, a block at a
// time, handing it on once it reaches SPILL_SIZE; false once the run stops.
bool make_text(WindowRun *run, int64_t index, Slot *slot, size_t size) {
  std::string *out = &slot->text.out;
  *out += slot->name.storage + "\n";
  const char letter = static_cast<char>('a' + index % 26);
  while (size > 0) {
    const size_t block = std::min<size_t>(size, 4096);
    out->append(block, letter);
    size -= block;
    if (out->size() >= SPILL_SIZE && !cut_piece(&run->window, index, out))
      return false;
  }
  return true;
}

std::string expected_text(const WindowRun *run, size_t (*size_of)(int64_t)) {
  std::string expected;
  for (size_t index = 0; index < run->names.size(); ++index)
    expected += text_of(run->names[index], static_cast<int64_t>(index),
                        size_of(static_cast<int64_t>(index)));
  return expected;
}

// The first file whose text is not where it belongs in `out`, -1 when
// every one is and nothing follows: the texts of big runs compared where
// they lie.
int64_t first_misplaced_text(const std::string &out, const WindowRun *run,
                             size_t (*size_of)(int64_t)) {
  size_t at = 0;
  for (size_t index = 0; index < run->names.size(); ++index) {
    const std::string head = run->names[index] + "\n";
    const size_t size = size_of(static_cast<int64_t>(index));
    const char letter = static_cast<char>('a' + index % 26);
    if (out.compare(at, head.size(), head) != 0 ||
        out.size() < at + head.size() + size ||
        out.find_first_not_of(letter, at + head.size()) <
            at + head.size() + size)
      return static_cast<int64_t>(index);
    at += head.size() + size;
  }
  return at == out.size() ? -1 : static_cast<int64_t>(run->names.size());
}

// Small texts with now and then one of several pieces, and checks that end
// out of order.
size_t mixed_size(int64_t index) { return index % 5 == 0 ? 40000 : 10; }

TEST(WindowTest, FilesComeOutInTheOrderOfTheirNames) {
  struct Case {
    int64_t size;
    int32_t workers;
    int32_t cpus;
  };
  for (const Case c : {Case{2, 2, 2}, Case{8, 3, 3},
                       Case{THREADED_WINDOW, 8, 8}, Case{16, 6, 2}}) {
    SCOPED_TRACE("window of " + std::to_string(c.size) + ", " +
                 std::to_string(c.workers) + " workers");
    WindowRun run;
    start(&run, 300, c.size, c.workers, c.cpus,
          [](WindowRun *run, int64_t index, Slot *slot) {
            if (index % 11 == 3)
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            make_text(run, index, slot, mixed_size(index));
          });
    write_names(&run);
    end_crew(&run.crew);
    ASSERT_FALSE(run.gave_up);
    EXPECT_EQ(run.out, expected_text(&run, mixed_size));
    // Every byte counted in the bound was given back.
    EXPECT_EQ(run.window.held, 0u);
    EXPECT_FALSE(run.window.full);
  }
}

// Cut at every block, each piece with room for PIECE_CAPACITY, the text of
// such a file holds ten mebibytes of the window's bound.
size_t much_room(int64_t) { return 1280 << 10; }

// The most a window may hold: the bound, and what each checker may add in
// the turn that reaches it (a piece, or a done text).
constexpr size_t MOST_HELD = WINDOW_BYTES + 8 * 2 * PIECE_CAPACITY;

// Waits, the mutex open, until `ready` holds under it.
void wait_in_window(Window *window, const std::function<bool()> &ready) {
  const Clock::time_point give_up = Clock::now() + TOO_LONG;
  Lock lock(window->mutex);
  while (!ready() && Clock::now() < give_up) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    lock.lock();
  }
}

// While the head's check is held up, the file after it is done, the next
// fills the window to its bound and waits for room, and the one after that
// waits at its first piece. Once the head and the done file are written,
// the window is below the bound again, and both go on: the new head, and
// the one behind it too, which the new head waits for.
TEST(WindowTest, TextHeldStaysWithinTheBoundWhileTheHeadIsSlow) {
  WindowRun run;
  Gate head_gate;
  constexpr int32_t WORKERS = 4;
  std::atomic<bool> went_on_behind_the_head{false};
  start(&run, 4, THREADED_WINDOW, WORKERS, WORKERS,
        [&](WindowRun *run, int64_t index, Slot *slot) {
          Window *window = &run->window;
          if (index == 0)
            head_gate.pass();
          // Each of them on a thread of its own.
          if (index == 1)
            wait_in_window(window, [window] { return window->claimed == 4; });
          if (index == 2)
            wait_in_window(window,
                           [window] { return slot_of(window, 1)->done; });
          if (index == 3)
            wait_in_window(window,
                           [window] { return slot_of(window, 2)->stalled; });
          std::string *out = &slot->text.out;
          *out += slot->name.storage + "\n";
          for (size_t left = much_room(index); left > 0; left -= 4096) {
            out->append(4096, static_cast<char>('a' + index % 26));
            const Clock::duration waited = slot->clock.stalled_for;
            ASSERT_TRUE(cut_piece(window, index, out));
            if (slot->clock.stalled_for == waited)
              continue;
            if (index == 2)
              wait_in_window(window,
                             [&] { return went_on_behind_the_head.load(); });
            const Lock lock(window->mutex);
            if (index == 3 && window->written < index)
              went_on_behind_the_head = true;
          }
        });
  size_t held_at_the_bound = 0;
  run.wait = milliseconds(5);
  run.out.reserve(4 * (much_room(0) + 8));
  // Once the two after the done one wait for room, the head goes on.
  run.each_turn = [&] {
    if (held_at_the_bound == 0 && run.window.stalled == 2) {
      held_at_the_bound = run.window.held;
      head_gate.open();
    }
  };
  write_names(&run);
  end_crew(&run.crew);
  ASSERT_FALSE(run.gave_up);
  EXPECT_GE(held_at_the_bound, WINDOW_BYTES);
  EXPECT_LE(held_at_the_bound, MOST_HELD);
  EXPECT_LE(run.most_held, MOST_HELD);
  EXPECT_TRUE(went_on_behind_the_head.load());
  EXPECT_EQ(first_misplaced_text(run.out, &run, much_room), -1);
  EXPECT_EQ(run.window.held, 0u);
}

TEST(WindowTest, StopWhileNamesAreReadClaimsNoMore) {
  WindowRun run;
  start(&run, 1000, 64, 4, 4, [](WindowRun *run, int64_t index, Slot *slot) {
    make_text(run, index, slot, 10);
  });
  int64_t stopped_at = -1;
  // The names after the first batch come while the workers wait idle for
  // them, and a stop comes first.
  run.before_names_added = [&](int64_t from, int64_t) {
    if (from == 0)
      return;
    Window *window = &run.window;
    Lock lock(window->mutex);
    const Clock::time_point give_up = Clock::now() + TOO_LONG;
    while (window->claimed < from || run.crew.idle < 4) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
      ASSERT_LT(Clock::now(), give_up);
    }
    stopped_at = from;
    stop_window(window);
  };
  write_names(&run);
  end_crew(&run.crew);
  ASSERT_EQ(stopped_at, 64);
  EXPECT_EQ(run.checks_begun.load(), 64);
  EXPECT_EQ(run.window.claimed, 64);
  // What was done before the stop may have gone out, in order, and nothing
  // after it.
  const std::string expected =
      expected_text(&run, [](int64_t) -> size_t { return 10; });
  EXPECT_EQ(run.out, expected.substr(0, run.out.size()));
  EXPECT_LE(run.out.size(), expected.size() * 64 / 1000);
}

TEST(WindowTest, StopWhileWorkersWaitForRoomEndsTheirChecks) {
  WindowRun run;
  Gate head_gate;
  constexpr int32_t WORKERS = 4;
  std::atomic<int32_t> cut_short{0};
  start(&run, 100, THREADED_WINDOW, WORKERS, WORKERS,
        [&](WindowRun *run, int64_t index, Slot *slot) {
          if (index == 0)
            head_gate.pass();
          if (!make_text(run, index, slot, 3 << 20))
            ++cut_short;
        });
  bool stopped = false;
  int32_t stalled_at_the_stop = 0;
  run.wait = milliseconds(5);
  // The window is full, and every worker but the head's waits for room in
  // the middle of a file or for a file to claim: the stop comes.
  run.each_turn = [&] {
    if (!stopped && run.window.full && run.window.stalled > 0 &&
        run.window.stalled + run.crew.idle == WORKERS - 1) {
      stopped = true;
      stalled_at_the_stop = run.window.stalled;
      stop_window(&run.window);
      head_gate.open();
    }
  };
  write_names(&run);
  end_crew(&run.crew);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(run.gave_up);
  // Those that waited, and the head's once it went on, were told to stop.
  EXPECT_EQ(cut_short.load(), stalled_at_the_stop + 1);
  EXPECT_EQ(run.window.stalled, 0);
  EXPECT_EQ(run.out, "");
}

TEST(WindowTest, StopWhileTheHeadIsWrittenLeavesWholePiecesInOrder) {
  WindowRun run;
  std::atomic<bool> head_cut_short{false};
  start(&run, 10, THREADED_WINDOW, 2, 2,
        [&](WindowRun *run, int64_t index, Slot *slot) {
          if (!make_text(run, index, slot, index == 0 ? 4 << 20 : 100) &&
              index == 0)
            head_cut_short = true;
        });
  int32_t takes = 0;
  bool stopped = false;
  // At the third piece taken, its checker waiting for the writer to take
  // more, a stop signal comes while the writer writes.
  run.while_writing = [&](const Head &head) {
    if (head.to != head.from || ++takes < 3)
      return;
    Window *window = &run.window;
    Lock lock(window->mutex);
    const Clock::time_point give_up = Clock::now() + TOO_LONG;
    while (!slot_of(window, 0)->stalled) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
      ASSERT_LT(Clock::now(), give_up);
    }
    run.stop_signal = true;
    stop_window(window);
    stopped = true;
  };
  write_names(&run);
  end_crew(&run.crew);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(head_cut_short.load());
  // After the signal nothing more is taken to be written.
  Head head;
  const Lock lock(run.window.mutex);
  EXPECT_FALSE(take_head(&run.window, &head));
  // What went out is whole pieces of the head, in order.
  const std::string head_text = text_of(run.names[0], 0, 4 << 20);
  EXPECT_GE(run.out.size(), 3 * SPILL_SIZE);
  EXPECT_LT(run.out.size(), head_text.size());
  EXPECT_EQ(run.out, head_text.substr(0, run.out.size()));
}

// A thread blocked in a read of an empty pipe is not runnable, and one
// that runs is.
TEST(CrewTest, ThreadsWaitingForTheirReadsAreNotRunnable) {
  EXPECT_TRUE(thread_is_runnable(gettid()));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::atomic<pid_t> reader{0};
  std::thread blocked([&] {
    reader = gettid();
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 1);
  });
  const Clock::time_point give_up = Clock::now() + TOO_LONG;
  while (reader == 0 || thread_is_runnable(reader)) {
    std::this_thread::sleep_for(milliseconds(1));
    if (Clock::now() > give_up)
      break;
  }
  EXPECT_LT(Clock::now(), give_up);
  EXPECT_EQ(write(ends[1], "x", 1), 1);
  blocked.join();
  close(ends[0]);
  close(ends[1]);
}

// On one CPU, a check that waits for its reads holds up no other: the crew
// counts it out, starts another thread past the CPU and checks the files
// after it, which still come out after it.
TEST(CrewTest, ACheckWaitingForItsReadsLetsTheCrewGrowPastTheCpus) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  WindowRun run;
  constexpr int64_t FILES = 40;
  start(&run, FILES, THREADED_WINDOW, 4, 1,
        [&ends](WindowRun *run, int64_t index, Slot *slot) {
          if (index == 0) {
            char byte;
            EXPECT_EQ(read(ends[0], &byte, 1), 1);
          }
          make_text(run, index, slot, mixed_size(index));
        });
  int32_t started_while_waiting = 0;
  bool released = false;
  run.wait = milliseconds(5);
  // Once every file after the first is done, the first one's read gets
  // its byte.
  run.each_turn = [&] {
    if (released || run.window.named < FILES)
      return;
    for (int64_t index = 1; index < FILES; ++index)
      if (!slot_of(&run.window, index)->done)
        return;
    started_while_waiting = run.crew.started;
    released = true;
    EXPECT_EQ(write(ends[1], "x", 1), 1);
  };
  write_names(&run);
  // A crew that never grew leaves the first check to be let go here.
  if (!released) {
    EXPECT_EQ(write(ends[1], "x", 1), 1);
  }
  end_crew(&run.crew);
  close(ends[0]);
  close(ends[1]);
  ASSERT_FALSE(run.gave_up);
  EXPECT_TRUE(released);
  EXPECT_GT(started_while_waiting, 1);
  // The first check took long: the cap grew past the one CPU.
  EXPECT_GT(run.crew.cap, 1);
  EXPECT_EQ(run.out, expected_text(&run, mixed_size));
}

} // namespace
