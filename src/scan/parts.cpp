#include "parts.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Parts per thread when the plan leaves their size open: enough that a
// thread slowed by other work leaves little behind for the others to wait
// on, few enough that a part is read in many blocks.
constexpr int64_t PARTS_PER_THREAD = 4;
constexpr int64_t SMALLEST_PART = 1024 * 1024;

// How a thread left a part. DONE and LIMIT hold counts that were read
// cleanly; UNREAD stops before a read that delivered nothing, or before
// hidden characters whose verdict waits for the next part, FAILED before
// one that failed; SKIPPED parts were given up (or never started) because
// the limit falls in a part before them.
enum class PartEnd : uint8_t { SKIPPED, DONE, LIMIT, UNREAD, FAILED };

// A part's counts from a cursor that starts at the part with line 0,
// column 0 and no bad byte: `line` counts its line feeds, `column` is
// relative to the part's start while `line` is 0, and so are the line and
// column of `first` while its line is 1.
struct PartResult {
  PartEnd end;
  int64_t counted_end; // the counts cover the part up to here
  ScanCursor counts;
  // The counts at the end of the last read in which they met a bad byte:
  // every bad byte the counts met lies before its offset.
  ScanCursor through_last_bad;
  int error; // errno of the read that failed, for FAILED
  // Where the counts start: the part's start, or a little after it under
  // rules by neighbours (see find_fresh_start), and the byte there.
  int64_t counted_from;
  unsigned char byte_there;
};

// What the threads know of one part.
struct Part {
  // Written by the thread that counts the part, read once all are joined.
  PartResult result;
  // Its bad bytes once it is counted to its end; -1 before.
  std::atomic<int64_t> counted_junk;
  // The bad bytes before it once every part before it is counted to its
  // end; -1 before. The first part's are the lead's.
  std::atomic<int64_t> junk_before;
};

// What the threads share: the part layout, the parts, and which parts are
// taken or no longer needed.
struct PartWork {
  int fd;
  const ScanRules *rules; // counting only, without records
  ScanCore core;
  size_t block_size;
  int64_t start; // of the first part
  int64_t end;
  int64_t part_size;
  size_t part_count;
  Part *parts;
  int starter_cpu;               // where the calling thread ran, or -1
  const std::atomic<bool> *stop; // the caller's, or null
  // Under layout rules, the file's first line end, which the first part
  // found (see start_part_layout).
  uint8_t first_line_end = 0;
  std::mutex prefix_mutex = {};
  size_t counted_prefix = 0; // parts from the first that are all counted
  std::atomic<size_t> next_part{0};
  std::atomic<size_t> cutoff{SIZE_MAX}; // the first part known to reach the
                                        // limit
};

// A part not yet counted, which stays SKIPPED if it never is.
void start_part(Part *part, int64_t begin, int64_t junk_before) {
  const ScanCursor nothing = {begin, 0, 0, 0, {}};
  part->result = {PartEnd::SKIPPED, begin, nothing, nothing, 0, begin, 0};
  part->counted_junk.store(-1, std::memory_order_relaxed);
  part->junk_before.store(junk_before, std::memory_order_relaxed);
}

int64_t part_begin(const PartWork *work, size_t k) {
  return work->start + static_cast<int64_t>(k) * work->part_size;
}

int64_t part_end(const PartWork *work, size_t k) {
  return std::min(work->end, part_begin(work, k) + work->part_size);
}

// No part is needed once the caller wants the scan to end.
bool part_needed(const PartWork *work, size_t k) {
  if (work->stop != nullptr && work->stop->load(std::memory_order_relaxed))
    return false;
  return k <= work->cutoff.load(std::memory_order_relaxed);
}

void lower_cutoff(PartWork *work, size_t k) {
  size_t seen = work->cutoff.load(std::memory_order_relaxed);
  while (k < seen && !work->cutoff.compare_exchange_weak(seen, k)) {
  }
}

// A limit above 1 is often reached only by the bad bytes of several parts
// together. Each part counted to its end extends the run of counted parts
// from the first as far as it goes; once they hold enough bad bytes, the
// parts behind them are not needed.
void extend_counted_prefix(PartWork *work) {
  const std::lock_guard<std::mutex> lock(work->prefix_mutex);
  size_t k = work->counted_prefix;
  for (; k < work->part_count; ++k) {
    const Part *part = &work->parts[k];
    const int64_t counted = part->counted_junk.load(std::memory_order_relaxed);
    if (counted < 0)
      break;
    const int64_t through =
        part->junk_before.load(std::memory_order_relaxed) + counted;
    if (through >= work->rules->max_junk) {
      lower_cutoff(work, k);
      break;
    }
    if (k + 1 < work->part_count)
      work->parts[k + 1].junk_before.store(through, std::memory_order_relaxed);
  }
  work->counted_prefix = k;
}

// True when the bad bytes of the parts before part k, once they are all
// counted, and those of part k so far reach the limit together.
bool limit_reached_with_parts_before(const PartWork *work, size_t k,
                                     const ScanCursor *counts) {
  if (counts->junk_count == 0)
    return false;
  const int64_t before =
      work->parts[k].junk_before.load(std::memory_order_relaxed);
  return before >= 0 && before + counts->junk_count >= work->rules->max_junk;
}

// Counts one block into `counts`; true when the limit is reached in it.
// Without records `found` stays empty.
bool count_block(const PartWork *work, const unsigned char *data, size_t size,
                 ScanCursor *counts, RecordBatch *found) {
  size_t done = 0;
  while (done < size) {
    done += work->core(data + done, size - done, counts, work->rules, found);
    if (limit_reached(counts, work->rules))
      return true;
  }
  return false;
}

// How far a part is looked into for an ASCII byte under the rule of hidden
// characters.
constexpr int64_t ASCII_START_WINDOW = 4096;

// Under the rule of hidden characters, whose verdicts look back at the
// characters before and wait for those after, the verdicts from an ASCII
// byte on hang on nothing before it: it ends every character open or
// waiting, and nothing looks back past it.
// It looks in `head`, the part's read buffer (at least ASCII_START_WINDOW
// bytes), free until the part is read: a helper thread's stack may be small.
bool find_ascii_start(const PartWork *work, int64_t begin, int64_t end,
                      unsigned char *head, int64_t *from,
                      unsigned char *byte_there) {
  static_assert(ASCII_START_WINDOW <= READ_BUFFER_SIZE);
  const size_t want =
      static_cast<size_t>(std::min<int64_t>(ASCII_START_WINDOW, end - begin));
  const ssize_t got = pread_through_signals(work->fd, head, want, begin);
  for (ssize_t i = 0; i < got; ++i) {
    if (head[i] < 0x80) {
      *from = begin + i;
      *byte_there = head[i];
      return true;
    }
  }
  return false;
}

// Under rules by neighbours, the verdicts from a byte that continues no
// UTF-8 character on do not depend on the bytes before it; nor from the
// fourth byte, where no character begun before is open any more. A part is
// counted from there: the calling thread judges the bytes before it, and
// what the part before left open, exactly. False when the part holds no such
// byte or it cannot be read; the part is then left uncounted.
bool find_fresh_start(const PartWork *work, int64_t begin, int64_t end,
                      unsigned char *look, int64_t *from,
                      unsigned char *byte_there) {
  if (work->rules->hidden.on)
    return find_ascii_start(work, begin, end, look, from, byte_there);
  unsigned char head[4];
  const size_t want =
      static_cast<size_t>(std::min<int64_t>(sizeof head, end - begin));
  const ssize_t got = pread_through_signals(work->fd, head, want, begin);
  if (got <= 0)
    return false;
  size_t i = 0;
  if (work->rules->utf8)
    while (i + 1 < sizeof head && i < static_cast<size_t>(got) &&
           (head[i] & 0xC0) == 0x80)
      ++i;
  if (i >= static_cast<size_t>(got))
    return false;
  *from = begin + static_cast<int64_t>(i);
  *byte_there = head[i];
  return true;
}

// Under layout rules a part is counted from the start of a line: the byte
// after its first line feed, where every rule but the first line end and a
// run of blank lines, which the calling thread carries, starts afresh.
// False when the part holds no line feed before its last byte or it cannot
// be read; the part is then left uncounted. It looks in `look`, the part's
// read buffer, which is free until the part is read: a helper thread's
// stack may be small.
bool find_line_start(const PartWork *work, int64_t begin, int64_t end,
                     unsigned char *look, size_t look_size, int64_t *from,
                     unsigned char *byte_there) {
  for (int64_t at = begin; at < end;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(look_size, end - at));
    const ssize_t got = pread_through_signals(work->fd, look, want, at);
    if (got <= 0)
      return false;
    const void *lf = std::memchr(look, '\n', static_cast<size_t>(got));
    if (lf != nullptr) {
      const int64_t index = static_cast<const unsigned char *>(lf) - look;
      *from = at + index + 1;
      if (*from >= end)
        return false;
      *byte_there = index + 1 < got ? look[index + 1] : 0;
      return index + 1 < got ||
             pread_through_signals(work->fd, byte_there, 1, *from) == 1;
    }
    at += got;
  }
  return false;
}

// Hidden characters that wait at a part's end for the characters after it
// are left, with the rest of the part, to the calling thread, which goes on
// from them into the next part.
void leave_waiting_hidden(PartResult *part) {
  go_back_before_waiting(&part->counts);
  part->end = PartEnd::UNREAD;
  part->counted_end = part->counts.offset;
  if (part->through_last_bad.offset > part->counts.offset)
    part->through_last_bad = part->counts;
}

void count_part(PartWork *work, size_t k, ScanBuffers *buffers,
                RecordBatch *found) {
  int64_t begin = part_begin(work, k);
  const int64_t end = part_end(work, k);
  unsigned char byte_there = 0;
  const bool layout = layout_rules_on(work->rules);
  if (layout ? !find_line_start(work, begin, end, buffers->data,
                                sizeof buffers->data, &begin, &byte_there)
             : work->rules->by_neighbours &&
                   !find_fresh_start(work, begin, end, buffers->data, &begin,
                                     &byte_there))
    return;
  // Built in place: a cursor is over a kilobyte, and a thread's stack may
  // be small.
  PartResult part = {};
  part.end = PartEnd::DONE;
  part.counted_end = end;
  part.counts.offset = begin;
  if (layout)
    start_part_layout(&part.counts, begin, work->first_line_end);
  part.through_last_bad = part.counts;
  part.counted_from = begin;
  part.byte_there = byte_there;
  for (int64_t position = begin; position < end;) {
    // The result stays SKIPPED.
    if (!part_needed(work, k))
      return;
    const size_t want = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(work->block_size), end - position));
    const ssize_t got =
        pread_through_signals(work->fd, buffers->data, want, position);
    if (got <= 0) {
      part.end = got < 0 ? PartEnd::FAILED : PartEnd::UNREAD;
      part.error = got < 0 ? errno : 0;
      part.counted_end = position;
      break;
    }
    position += got;
    const int64_t junk_before_read = part.counts.junk_count;
    if (count_block(work, buffers->data, static_cast<size_t>(got), &part.counts,
                    found) ||
        limit_reached_with_parts_before(work, k, &part.counts)) {
      part.end = PartEnd::LIMIT;
      part.counted_end = part.counts.offset;
      lower_cutoff(work, k);
      break;
    }
    if (part.counts.junk_count != junk_before_read)
      part.through_last_bad = part.counts;
  }
  // Under layout rules the calling thread takes the part's state whole,
  // the characters waiting with it (see settle_part).
  if (part.end == PartEnd::DONE && part.counts.hidden.waiting_count > 0 &&
      !layout)
    leave_waiting_hidden(&part);
  work->parts[k].result = part;
  if (part.end == PartEnd::DONE) {
    work->parts[k].counted_junk.store(part.counts.junk_count,
                                      std::memory_order_relaxed);
    extend_counted_prefix(work);
  }
}

// Takes the next part until none is left or needed.
void count_parts(PartWork *work, ScanBuffers *buffers) {
  // No records are taken here, but a core stops when `found` looks full.
  RecordBatch found = {buffers->records, 0};
  for (;;) {
    const size_t k = work->next_part.fetch_add(1, std::memory_order_relaxed);
    if (k >= work->part_count || !part_needed(work, k))
      return;
    count_part(work, k, buffers, &found);
  }
}

// Keeps a helper off the calling thread's CPU. A new thread starts beside
// the thread that made it, and when the process may run on few CPUs it was
// often left there for the whole scan, the two sharing one CPU.
void leave_starter_cpu(int cpu) {
  cpu_set_t set;
  if (cpu < 0 || sched_getaffinity(0, sizeof set, &set) != 0 ||
      !CPU_ISSET(cpu, &set) || CPU_COUNT(&set) < 2)
    return;
  CPU_CLR(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void help_count_parts(PartWork *work) {
  leave_starter_cpu(work->starter_cpu);
  const std::unique_ptr<ScanBuffers> own(new (std::nothrow) ScanBuffers);
  if (own != nullptr)
    count_parts(work, own.get());
}

// Starts up to `count` threads on the parts; they are joined when the
// result goes. A thread that cannot be started leaves its share to the
// others and to the calling thread.
std::unique_ptr<std::jthread[]> start_helpers(PartWork *work, unsigned count) {
  std::unique_ptr<std::jthread[]> helpers(new (std::nothrow)
                                              std::jthread[count]);
  if (helpers == nullptr)
    return helpers;
  for (unsigned i = 0; i < count; ++i) {
    // The threads started so far may have taken every part that is left
    // or needed.
    const size_t next = work->next_part.load(std::memory_order_relaxed);
    if (next >= work->part_count || !part_needed(work, next))
      break;
    try {
      helpers[i] = std::jthread(help_count_parts, work);
    } catch (const std::exception &) {
      break;
    }
  }
  return helpers;
}

// Places a part's first bad byte in the file's lines, `cursor` standing at
// the part's start.
BadByte place_in_file(const BadByte *first, const ScanCursor *cursor) {
  return {first->byte_value, first->offset, cursor->line + first->line,
          first->line == 1 ? cursor->column + first->column : first->column,
          first->rule};
}

// Adds a part's counts to the cursor at its start, as if the one-thread
// scan had gone through the part. True when the limit falls in the part.
bool add_counts(ScanCursor *cursor, const ScanCursor *counts,
                const ScanRules *rules) {
  if (counts->junk_count > 0) {
    if (cursor->junk_count == 0)
      cursor->first = place_in_file(&counts->first, cursor);
    if (cursor->junk_count + counts->junk_count >= rules->max_junk) {
      // The one-thread scan stops at the byte that makes the count reach
      // the limit.
      cursor->junk_count = rules->max_junk;
      return true;
    }
    cursor->junk_count += counts->junk_count;
  }
  cursor->offset = counts->offset;
  cursor->column =
      counts->line > 0 ? counts->column : cursor->column + counts->column;
  cursor->line += counts->line;
  return false;
}

// Moves the cursor from a part's start to just before its first bad byte.
void move_before_first_bad(ScanCursor *cursor, const ScanCursor *counts) {
  const BadByte placed = place_in_file(&counts->first, cursor);
  cursor->offset = placed.offset;
  cursor->line = placed.line - 1;
  cursor->column = placed.column - 1;
  // The first finding is one whatever stands before it: nothing before a
  // character can make it hidden, only exempt.
  cursor->hidden.behind = 0;
}

// The bytes a part's counts leave open at their end are the scan's there.
void take_open_bytes(ScanCursor *cursor, const ScanCursor *counts) {
  std::copy(counts->open, counts->open + counts->open_count, cursor->open);
  cursor->open_count = counts->open_count;
  cursor->hidden = counts->hidden;
}

// Whether a part's findings are placed again by the one-thread scan: for
// their records, or for their count by rule, which a part's counts do not
// split between bad bytes and hidden characters.
bool placed_again(const ScanRules *rules) {
  return rules->collect || rules->hidden.on;
}

// Under rules by neighbours, brings the scan from a counted part's start to
// where its counts start: the bytes before, and those left open before
// them, are judged as the one-thread scan judges them.
BlockEnd judge_part_start(int fd, const PartResult *part, ScanState *scan,
                          ScanOutcome *outcome) {
  if (part->counted_from > scan->cursor.offset) {
    const BlockEnd before =
        scan_from(fd, scan->cursor.offset, part->counted_from, scan, outcome);
    if (before != BlockEnd::GO_ON)
      return before;
  }
  return judge_open_before_byte(scan, part->byte_there) ? BlockEnd::LIMIT
                                                        : BlockEnd::GO_ON;
}

// Scans a part that was counted to its end and holds bad bytes again, from
// its first bad byte to the end of the last read in which the count met
// one, for their records, and carries the cursor over the clean rest from
// the part's counts, so that a few bad bytes in a part do not cost a second
// read of all of it. Where the second read stops does not hang on how many
// bad bytes the count met: a byte that turned bad between the two reads
// must not end it before a byte that was bad all along.
BlockEnd rescan_bad_bytes(int fd, const PartResult *part, int64_t end,
                          ScanState *scan, ScanOutcome *outcome) {
  // Under layout rules the state at the end is the lines' after the last
  // finding too: the part is read again to its end.
  if (layout_rules_on(scan->rules))
    return scan_from(fd, scan->cursor.offset, end, scan, outcome);
  const ScanCursor *through = &part->through_last_bad;
  const BlockEnd rescanned =
      scan_from(fd, scan->cursor.offset, through->offset, scan, outcome);
  if (rescanned != BlockEnd::GO_ON)
    return rescanned;
  const ScanCursor *counts = &part->counts;
  const int64_t rest_lines = counts->line - through->line;
  scan->cursor.column = rest_lines > 0
                            ? counts->column
                            : scan->cursor.column + (end - through->offset);
  scan->cursor.line += rest_lines;
  scan->cursor.offset = end;
  take_open_bytes(&scan->cursor, counts);
  return BlockEnd::GO_ON;
}

// Settles a part whose count met a read that failed up to that read, which
// then ends the scan: the bytes after it are not read again, since a read
// that fails gets no second try.
BlockEnd settle_failed_part(int fd, const PartResult *part, ScanState *scan,
                            ScanOutcome *outcome) {
  const ScanCursor *counts = &part->counts;
  const bool layout = layout_rules_on(scan->rules);
  if ((placed_again(scan->rules) || layout) && counts->junk_count > 0) {
    // Under layout rules a finding's line is read from its start.
    if (!layout)
      move_before_first_bad(&scan->cursor, counts);
    const BlockEnd before =
        scan_from(fd, scan->cursor.offset, part->counted_end, scan, outcome);
    if (before != BlockEnd::GO_ON)
      return before;
  } else {
    if (layout)
      take_part_layout(&scan->cursor, counts, true);
    if (add_counts(&scan->cursor, counts, scan->rules))
      return BlockEnd::LIMIT;
  }
  outcome->failure = ScanFailure::READ;
  outcome->failed_offset = part->counted_end;
  outcome->error = part->error;
  return BlockEnd::FAILED;
}

// Carries the scan through one counted part, the cursor standing at its
// start. A part with records to deliver, or one that was not read through,
// is scanned again by the one-thread path from the exact cursor, which puts
// every record, the limit and any failure where the one-thread scan puts
// them.
// Not inlined: its locals stay off the stack while the threads start.
__attribute__((noinline)) BlockEnd settle_part(int fd, const PartResult *part,
                                               int64_t end, ScanState *scan,
                                               ScanOutcome *outcome) {
  const bool layout = layout_rules_on(scan->rules);
  if ((scan->rules->by_neighbours || layout) && part->end != PartEnd::SKIPPED) {
    const BlockEnd start = judge_part_start(fd, part, scan, outcome);
    if (start != BlockEnd::GO_ON)
      return start;
  }
  if (part->end == PartEnd::FAILED)
    return settle_failed_part(fd, part, scan, outcome);
  const ScanCursor *counts = &part->counts;
  // Under layout rules a part's findings are read again from its start,
  // where its lines start; one in which the limit falls is read again
  // without records too, for its counts by rule.
  const bool limit_in_part =
      scan->cursor.junk_count + counts->junk_count >= scan->rules->max_junk;
  if ((placed_again(scan->rules) ||
       (layout && (part->end == PartEnd::LIMIT || limit_in_part))) &&
      counts->junk_count > 0) {
    if (!layout)
      move_before_first_bad(&scan->cursor, counts);
    if (part->end == PartEnd::DONE)
      return rescan_bad_bytes(fd, part, end, scan, outcome);
    return scan_from(fd, scan->cursor.offset, end, scan, outcome);
  }
  const int64_t lines_before = scan->cursor.line;
  if (layout && part->end != PartEnd::SKIPPED)
    take_part_layout(&scan->cursor, counts, true);
  if (add_counts(&scan->cursor, counts, scan->rules))
    return BlockEnd::LIMIT;
  if (part->end != PartEnd::SKIPPED) {
    take_open_bytes(&scan->cursor, counts);
    // A part counted from the start of a line has the file's columns; only
    // its lines count from the part's start.
    if (layout)
      scan->cursor.hidden.first_waiting.line += lines_before;
  }
  if (part->end == PartEnd::DONE)
    return BlockEnd::GO_ON;
  return scan_from(fd, part->counted_end, end, scan, outcome);
}

// A read that came up short while the parts were settled met a file that
// shrank after the parts before it were counted. A one-thread scan would
// have come up short where the file now ends, if that is before: but not
// before the bytes that the settling has read again for their records.
void place_early_end(int fd, int64_t read_end, ScanOutcome *outcome) {
  struct stat status;
  if (fstat(fd, &status) == 0 && status.st_size < outcome->failed_offset)
    outcome->failed_offset = std::max<int64_t>(read_end, status.st_size);
}

int64_t part_size_for(int64_t length, unsigned threads, const PartPlan *plan,
                      size_t block_size) {
  if (plan->part_size > 0)
    return plan->part_size;
  const int64_t parts = int64_t{threads} * PARTS_PER_THREAD;
  const int64_t block = static_cast<int64_t>(block_size);
  const int64_t size = (length + parts - 1) / parts;
  return std::max(SMALLEST_PART, (size + block - 1) / block * block);
}

// Scans [start, end) in parts on up to `threads` threads, the calling one
// among them, and settles the parts in file order into `scan`.
BlockEnd scan_parts(int fd, int64_t start, int64_t end, unsigned threads,
                    const PartPlan *plan, ScanState *scan,
                    ScanOutcome *outcome) {
  const int64_t length = end - start;
  const int64_t part_size =
      part_size_for(length, threads, plan, scan->block_size);
  const size_t part_count =
      static_cast<size_t>((length + part_size - 1) / part_size);
  const std::unique_ptr<Part[]> parts(new (std::nothrow) Part[part_count]);
  // The rules, over a kilobyte, are copied off the stack: this thread's may
  // be small, and it still has threads to start.
  const std::unique_ptr<ScanRules> counting(new (std::nothrow)
                                                ScanRules(*scan->rules));
  if (parts == nullptr || counting == nullptr)
    return scan_from(fd, start, end, scan, outcome);
  counting->collect = false;
  PartWork work = {.fd = fd,
                   .rules = counting.get(),
                   .core = scan->core,
                   .block_size = scan->block_size,
                   .start = start,
                   .end = end,
                   .part_size = part_size,
                   .part_count = part_count,
                   .parts = parts.get(),
                   .starter_cpu = sched_getcpu(),
                   .stop = scan->stop,
                   .first_line_end = scan->cursor.layout.first_line_end};
  for (size_t k = 0; k < part_count; ++k)
    start_part(&parts[k], part_begin(&work, k),
               k == 0 ? scan->cursor.junk_count : -1);
  {
    const unsigned helper_count =
        static_cast<unsigned>(std::min<size_t>(threads, part_count) - 1);
    const std::unique_ptr<std::jthread[]> helpers =
        start_helpers(&work, helper_count);
    count_parts(&work, scan->buffers);
  }
  BlockEnd settled = BlockEnd::GO_ON;
  for (size_t k = 0; k < part_count && settled == BlockEnd::GO_ON; ++k)
    settled = stop_requested(scan)
                  ? BlockEnd::LIMIT
                  : settle_part(fd, &parts[k].result, part_end(&work, k), scan,
                                outcome);
  if (outcome->failure == ScanFailure::READ && outcome->error == 0)
    place_early_end(fd, scan->read_end, outcome);
  return settled;
}

size_t usable_block_size(const PartPlan *plan) {
  return std::clamp<size_t>(plan->block_size, 1, READ_BUFFER_SIZE);
}

} // namespace

ScanOutcome scan_in_parts(int fd, int64_t file_size, const ScanRules *rules,
                          ScanBuffers *buffers, RecordSink sink, ScanCore core,
                          unsigned threads, const PartPlan *plan,
                          const std::atomic<bool> *stop) {
  ScanOutcome outcome = {};
  if (file_size == 0 || !probe_last_byte(fd, file_size, rules, &outcome))
    return outcome;
  const size_t block_size = usable_block_size(plan);
  ScanState scan = start_scan(rules, buffers, sink, core, block_size, stop);
  // The first block on this thread alone: under a small limit, a bad byte
  // there ends the scan before any thread is started.
  const int64_t lead = std::min<int64_t>(file_size, block_size);
  BlockEnd scanned = scan_range(fd, 0, lead, &scan, &outcome);
  // The parts compare their line ends with the file's first one: without
  // one in the first block, the rest goes on this thread.
  const bool first_line_end_unknown =
      rules->layout.line_ends == LineEndRule::SAME &&
      scan.cursor.layout.first_line_end == 0;
  if (scanned == BlockEnd::GO_ON && lead < file_size && first_line_end_unknown)
    scanned = scan_range(fd, lead, file_size, &scan, &outcome);
  else if (scanned == BlockEnd::GO_ON && lead < file_size)
    scanned = scan_parts(fd, lead, file_size, threads, plan, &scan, &outcome);
  if (scanned == BlockEnd::GO_ON)
    judge_open_at_end(&scan);
  finish_outcome(&scan.cursor, &outcome);
  return outcome;
}
