#include "writer.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "file_names.h"

namespace {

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

// The age of the output held is looked at twice a file: on the coarse
// clock, a few milliseconds off at most, which costs a few nanoseconds where
// the steady clock's look costs tens (in a virtual machine, a twentieth of
// what the run spends outside the kernel on one-line files).
std::chrono::nanoseconds coarse_clock_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) +
         std::chrono::nanoseconds(now.tv_nsec);
}

// How often the main thread looks whether a slow list has more names while
// files are being checked.
constexpr auto LIST_POLL = std::chrono::milliseconds(5);

bool checks_itself(const Writer *writer) {
  return writer->crew == nullptr || writer->crew->workers == 0;
}

// The run's summary for GitHub reads what goes out of a file's text.
void summarise(Writer *writer, std::string_view text) {
  if (writer->summary == nullptr)
    return;
  try {
    take_github_text(writer->summary.get(), text);
  } catch (const std::bad_alloc &) {
    writer->summary_failed = true;
  }
}

// Pieces made on other threads go out from where they lie.
void put_pieces(Writer *writer, const std::vector<std::string> &pieces,
                const std::string *last) {
  writer->out_pieces.clear();
  for (const std::string &piece : pieces) {
    writer->out_pieces.push_back(piece);
    summarise(writer, piece);
  }
  if (last != nullptr) {
    writer->out_pieces.push_back(*last);
    summarise(writer, *last);
  }
  write_file_pieces(&writer->stream, writer->out_pieces);
}

// What a file with a verdict adds to the run's counts.
void count_checked(RunTally *tally, const FileCheck *result) {
  if (result->status == STATUS_NOT_CHECKED)
    return;
  ++tally->checked;
  tally->with_findings += result->status != 0;
  for (size_t rule = 0; rule < RULE_COUNT; ++rule)
    tally->rule_counts[rule] += result->rule_counts[rule];
  tally->missing_line_feeds += (result->status & STATUS_NOEOL) != 0;
  tally->binary_files += (result->hints & HINT_BINARY) != 0;
  tally->utf8_files += (result->hints & HINT_UTF8) != 0;
  tally->crlf_files += (result->hints & HINT_CRLF) != 0;
}

void count_file(Writer *writer, const Slot *slot) {
  const SkipReason skipped = slot->result.skipped;
  if (slot->result.excluded) {
    ++writer->excluded;
    return;
  }
  if (skipped == SkipReason::NONE) {
    count_checked(&writer->tally, &slot->result);
    return;
  }
  ++writer->tally.skipped;
  ++writer->tally.skipped_by[static_cast<size_t>(skipped)];
  const OutputFormat *format = writer->plan->format;
  // The format counts the names past the notes kept.
  if (writer->tally.skipped <= MOST_SKIP_NOTES)
    format->skip_note(&writer->skip_notes, {slot->name.text, slot->name.length},
                      skipped);
}

// What goes to standard error before the file's text: the notes of its
// .editorconfig files not written yet (not under --quiet).
std::string editorconfig_notes(Writer *writer, const FileCheck &result) {
  std::string text;
  if (result.notes == nullptr || writer->plan->format == &QUIET_FORMAT)
    return text;
  for (const std::string *note : *result.notes)
    if (writer->told.insert(note).second)
      text.append("tidyscan-each: ").append(*note).append("\n");
  return text;
}

// The file's text for standard error: a .editorconfig that could not be
// read is told whole for the first file below it, then in short.
std::string_view error_text(Writer *writer, const Slot *slot,
                            std::string *short_text) {
  const std::string *fault = slot->result.shared_fault;
  if (fault == nullptr || writer->told.insert(fault).second)
    return slot->text.err;
  append_shown_name(short_text, {slot->name.text, slot->name.length});
  short_text->append(": not checked: its .editorconfig cannot be read, as "
                     "told above\n");
  return *short_text;
}

void emit(Writer *writer, Slot *slot) {
  clear_progress(&writer->progress);
  std::string notes;
  std::string short_text;
  std::string_view err = slot->text.err;
  try {
    notes = editorconfig_notes(writer, slot->result);
    err = error_text(writer, slot, &short_text);
  } catch (const std::bad_alloc &) {
    // The file's own text still goes out whole.
  }
  if (!notes.empty() && flush_output(&writer->stream))
    write_all(STDERR_FILENO, notes.data(), notes.size());
  if (slot->pieces.empty()) {
    summarise(writer, slot->text.out);
    put_file_text(&writer->stream, slot->text.out);
  } else
    put_pieces(writer, slot->pieces, &slot->text.out);
  // A terminal shows both streams in the order of the files.
  if (!err.empty() && flush_output(&writer->stream))
    write_all(STDERR_FILENO, err.data(), err.size());
  writer->status |= slot->result.status;
  writer->bytes_done += slot->result.bytes;
  count_file(writer, slot);
}

// Texts wait in the buffer for a fuller write, but not for long.
void flush_if_stale(Writer *writer) {
  if (!writer->stream.buffer.empty() &&
      coarse_clock_now() - writer->last_flush >= FLUSH_AGE)
    flush_held(writer);
}

// A file whose reason could not be made for want of memory ends the run
// after what came before it: the files after it are not written.
bool ends_run_unreported(Writer *writer, const Slot *slot, int64_t index,
                         int64_t *to) {
  if (!slot->result.unreported)
    return false;
  writer->memory_ran_out = true;
  *to = index + 1;
  return true;
}

// Writes the done files at the head of the window, or else the pieces that
// the head has cut so far; false when there was nothing. The texts go out
// with the mutex open: no worker touches the slots before `to`, nor the
// pieces taken.
bool write_head(Writer *writer, Lock *lock) {
  Window *window = writer->window;
  Head head;
  if (!take_head(window, &head))
    return false;
  lock->unlock();
  size_t freed = 0;
  if (head.to == head.from) {
    Checker *checker = slot_of(window, head.from)->checker;
    clear_progress(&writer->progress);
    put_pieces(writer, head.pieces, nullptr);
    for (std::string &piece : head.pieces) {
      freed += piece.capacity();
      release_text(checker, &piece, &writer->returning);
    }
  }
  for (int64_t index = head.from; index < head.to; ++index) {
    Slot *slot = slot_of(window, index);
    // Nothing more goes out once a write has failed.
    if (writer->stream.error == 0)
      emit(writer, slot);
    freed += slot->held;
    release_slot(slot, &writer->returning);
    if (ends_run_unreported(writer, slot, index, &head.to))
      break;
  }
  lock->lock();
  head_written(window, &head, freed, &writer->returning);
  if (writer->stream.error != 0 || writer->memory_ran_out)
    stop_window(window);
  return true;
}

// Reads names into the free slots: at most a batch, and after the first
// only those that need no wait.
void read_names(Writer *writer, Lock *lock) {
  Window *window = writer->window;
  const int64_t room = window->written + window->size;
  const int64_t first = window->named;
  int64_t index = first;
  lock->unlock();
  // The list may come slowly from a pipe: what is done goes out first.
  if (next_name_may_wait(writer->names))
    flush_held(writer);
  NameRead got = NameRead::NAME;
  while (index < room && index - first < NAME_BATCH &&
         (index == first || !next_name_may_wait(writer->names))) {
    Slot *slot = slot_of(window, index);
    got = next_name(writer->names, &slot->name);
    if (got != NameRead::NAME)
      break;
    slot->done = false;
    ++index;
  }
  lock->lock();
  if (got == NameRead::FAILED)
    writer->list_failed = true;
  add_names(window, index, got != NameRead::NAME, writer->names->walking);
}

// Whether names can be read now without holding up the files being
// checked: a list that must wait for its writer is read only once every
// file named so far has gone out, or when it has bytes to read.
bool names_readable(Writer *writer, bool *poll_list) {
  const Window *window = writer->window;
  *poll_list = false;
  if (window->names_ended || window->named == window->written + window->size)
    return false;
  if (window->named == window->written || next_name_ready(writer->names))
    return true;
  *poll_list = true;
  return false;
}

// The main thread checks the head itself when there are no workers.
void check_head(Writer *writer, Lock *lock, CheckBuffers *buffers) {
  const int64_t index = claim_slot(writer->window, nullptr);
  lock->unlock();
  writer->check.check(writer->check.context, index, buffers);
  lock->lock();
  mark_done(writer->window, index);
}

// The buffer goes out when it is old, before a long scan, and on threads
// when the window has run dry: the names may be slow to come.
void keep_output_fresh(Writer *writer, Lock *lock) {
  Window *window = writer->window;
  const bool dry = !checks_itself(writer) && window->written == window->named;
  const bool wanted = take_flush_wanted(window);
  lock->unlock();
  if (dry || wanted)
    flush_held(writer);
  else
    flush_if_stale(writer);
  if (progress_due(&writer->progress))
    draw_progress(&writer->progress, window->written, window->named,
                  writer->bytes_done);
  lock->lock();
}

void wait_for_work(Writer *writer, Lock *lock, bool poll_list,
                   Clock::time_point slow_due) {
  const Clock::time_point until =
      std::min(slow_due, Clock::now() + (poll_list ? LIST_POLL : FLUSH_AGE));
  wait_for_writer_work(writer->window, lock, until);
}

// The end of a run that a stop signal cut short: what the format began is
// ended, without the verdict of run_end, and the names not read count for
// nothing.
void put_stopped_end(Writer *writer) {
  writer->status = STATUS_NOT_CHECKED;
  const OutputFormat *format = writer->plan->format;
  std::string end;
  writer->tally.files = writer->window->written - writer->excluded;
  format->run_stopped(&end, &writer->tally,
                      writer->plan->stop->signal_number.load(),
                      writer->skip_notes);
  put_run_text(&writer->stream, end);
}

// The run's Markdown summary appended to the file GITHUB_STEP_SUMMARY
// names; one that cannot be written is said on standard error, and the
// run's verdict stands.
void append_step_summary(Writer *writer) {
  if (writer->summary == nullptr)
    return;
  const char *path = writer->plan->step_summary;
  std::string why;
  if (writer->summary_failed) {
    why = std::strerror(ENOMEM);
  } else {
    const std::string text =
        step_summary_markdown(*writer->summary, writer->tally, writer->status);
    const int fd = open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
        0666);
    const int error = fd < 0 ? errno : write_all(fd, text.data(), text.size());
    if (fd >= 0)
      close(fd);
    if (error != 0)
      why = std::strerror(error);
  }
  if (why.empty())
    return;
  const std::string line =
      "tidyscan-each: GITHUB_STEP_SUMMARY: " + shown_name(path) + ": " + why +
      "\n";
  write_all(STDERR_FILENO, line.data(), line.size());
}

// The texts that end the run. Memory that runs out while they are made
// leaves what went out before them whole, and the run ends as any run that
// memory ran short for.
void put_run_end(Writer *writer, bool stopped) {
  try {
    if (stopped) {
      put_stopped_end(writer);
    } else if (writer->list_failed) {
      const std::string line =
          std::string("tidyscan-each: ") + writer->plan->list_label +
          ": read error: " + std::strerror(writer->names->list->error) + "\n";
      write_all(STDERR_FILENO, line.data(), line.size());
      writer->status = STATUS_NOT_CHECKED;
    }
    writer->tally.files = writer->window->written - writer->excluded;
    // A run that memory ran short for has no end: what went out is whole
    // records, and the line below says why no more follows.
    if (!stopped && !writer->memory_ran_out) {
      std::string end;
      writer->plan->format->run_end(&end, &writer->tally, writer->status,
                                    writer->skip_notes);
      put_run_text(&writer->stream, end);
      append_step_summary(writer);
    }
  } catch (const std::bad_alloc &) {
    writer->memory_ran_out = true;
  }
}

} // namespace

void start_writer(Writer *writer, const RunPlan *plan, Window *window) {
  writer->plan = plan;
  writer->window = window;
  writer->names = plan->names;
  if (plan->step_summary != nullptr)
    writer->summary = std::make_unique<StepSummary>();
  writer->tally.counts_in_end = plan->counts_in_end;
  writer->stream = {STDOUT_FILENO, plan->format->separator, {}, false, 0};
  writer->last_flush = coarse_clock_now();
  start_progress(&writer->progress, plan->progress);
  std::string start;
  plan->format->run_start(&start, plan->rules);
  put_run_text(&writer->stream, start);
}

void write_window(Writer *writer) {
  Window *window = writer->window;
  std::unique_ptr<CheckBuffers> buffers;
  if (checks_itself(writer))
    buffers = std::unique_ptr<CheckBuffers>(new CheckBuffers);
  Lock lock(window->mutex);
  while (!window->stopping && !interrupted(window)) {
    const bool wrote = write_head(writer, &lock);
    if (window->names_ended && window->written == window->named)
      break;
    const Clock::time_point slow_due = writer->crew != nullptr
                                           ? pace_crew(writer->crew)
                                           : Clock::time_point::max();
    bool poll_list = false;
    if (names_readable(writer, &poll_list))
      read_names(writer, &lock);
    else if (checks_itself(writer))
      check_head(writer, &lock, buffers.get());
    else if (!wrote)
      wait_for_work(writer, &lock, poll_list, slow_due);
    keep_output_fresh(writer, &lock);
  }
}

bool write_piece(Writer *writer, std::string *out) {
  if (interrupted(writer->window)) {
    out->clear();
    return false;
  }
  clear_progress(&writer->progress);
  summarise(writer, *out);
  put_file_text(&writer->stream, *out);
  out->clear();
  if (writer->stream.error == 0)
    return true;
  const Lock lock(writer->window->mutex);
  stop_window(writer->window);
  return false;
}

void flush_held(Writer *writer) {
  if (!writer->stream.buffer.empty()) {
    clear_progress(&writer->progress);
    flush_output(&writer->stream);
  }
  writer->last_flush = coarse_clock_now();
}

void report_end(Writer *writer) {
  // Looked at once: a signal from here on finds whole output.
  const bool stopped = interrupted(writer->window);
  put_run_end(writer, stopped);
  flush_output(&writer->stream);
  if (writer->memory_ran_out) {
    writer->status = STATUS_NOT_CHECKED;
    if (writer->stream.error == 0)
      write_all(STDERR_FILENO, MEMORY_SHORT_LINE, sizeof MEMORY_SHORT_LINE - 1);
  }
  const int error = writer->stream.error;
  if (error == 0)
    return;
  writer->status = STATUS_NOT_CHECKED;
  // A reader that went away ends the run without a word, as SIGPIPE would.
  if (error == EPIPE)
    return;
  const std::string line =
      std::string("tidyscan-each: write error: ") + std::strerror(error) + "\n";
  write_all(STDERR_FILENO, line.data(), line.size());
}
