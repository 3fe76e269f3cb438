#include "check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "columns.h"
#include "file_end.h"
#include "file_names.h"
#include "finding_fixes.h"
#include "git_attributes_map.h"
#include "git_blobs.h"
#include "rewrite.h"
#include "safe_write.h"
#include "walk.h"
#include "walked_open.h"

namespace {

// strerror_r, since several threads may ask at once.
std::string error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

bool stop_requested(const CheckSettings *settings) {
  return settings->stop != nullptr &&
         settings->stop->load(std::memory_order_relaxed);
}

struct Check {
  std::string_view name;
  const CheckSettings *settings;
  const ScanRules *rules; // the settings' or, under --editorconfig, the file's
  bool report_missing_line_feed;
  FileText *text;
  CheckHooks hooks;
  CodePointColumns *columns;      // when the format counts code points
  LineFingerprints *fingerprints; // when the format has line fingerprints
  bool memory_ran_out;            // while the records were put into the text
  NameKind kind;
  // Under --summary with rules that collect: the first finding of each rule,
  // which the records give (the scan keeps only the first of all).
  BadByte firsts[RULE_COUNT];
  bool has_first[RULE_COUNT];
  const EditorConfigNotes *notes = nullptr; // under --editorconfig
  bool blob_taken = false;                  // under --staged
  // --changed-lines: the lines that count, where the records have got to
  // in them, the records that stand there (and the first of them), those
  // handed to the format (at most the limit, none without records), and
  // the limit and records of the rules before they were lifted.
  const std::vector<LineRange> *changed_lines = nullptr;
  size_t next_range = 0;
  int64_t kept = 0;
  BadByte first_kept = {};
  uint8_t kept_status = 0;
  int64_t kept_counts[RULE_COUNT] = {};
  uint8_t hints = 0; // FileHint bits, under CheckSettings::hints
  int64_t shown = 0;
  int64_t limit = 0;
  bool show = false;
  int64_t left_out = 0;
  // The file's status when it was opened, for --fix.
  struct stat opened = {};
  bool has_opened = false;
  // Under a format that carries fixes, for a file that --fix would fix.
  FindingFixes finding_fixes = {};
  // Whether it would is decided at the file's first finding that may have a
  // fix, since the look that decides reads the file and most files have
  // none: until then these hold what the decision takes.
  bool fixes_undecided = false;
  FixRules fixes_rules = {};
  int fixes_fd = -1;
  int64_t fixes_size = 0;
  // BINARY_WINDOW bytes, not the scan's: the look, then the fixes' reads.
  unsigned char *fixes_look = nullptr;
};

// What --fix did with a file that had findings it may mend.
struct FixReport {
  bool tried = false;
  FixOutcome outcome;
  // Not fixed, as --fix's rules say (a link, a patch, too big): the file
  // keeps its verdict.
  std::string refusal;
  // Once fixed: the status of what the file holds now, scanned again.
  uint8_t status_after = 0;
};

// Whether a finding counts under --changed-lines: one of the whole file
// (its byte order mark, its end), or one on a line the change touched.
// Records come in file order, so the ranges are walked once.
bool on_changed_line(Check *check, const BadByte &record) {
  if (record.rule == Rule::BOM || record.rule == Rule::FINAL_LINE_FEED)
    return true;
  const std::vector<LineRange> &ranges = *check->changed_lines;
  while (check->next_range < ranges.size() &&
         ranges[check->next_range].last < record.line)
    ++check->next_range;
  return check->next_range < ranges.size() &&
         ranges[check->next_range].first <= record.line;
}

FileCheck finish(const Check *check, FileCheck result) {
  check->settings->format->file_end(&check->text->out, check->name,
                                    result.status);
  return result;
}

FileCheck not_checked(const Check *check, std::string_view reason,
                      int64_t bytes = 0) {
  std::string *err = &check->text->err;
  append_shown_name(err, check->name);
  err->append(": ");
  err->append(reason);
  err->push_back('\n');
  check->settings->format->not_checked(&check->text->out, check->name, reason);
  return finish(check, {STATUS_NOT_CHECKED, bytes});
}

// A .editorconfig that cannot be read: told whole for the first file below
// it, and then in short.
FileCheck editorconfig_fault(const Check *check, const FileRules *file) {
  FileCheck result = not_checked(check, file->fault);
  if (file->fault_shared)
    result.shared_fault = &file->fault;
  return result;
}

// Under --skip-non-regular a name that is no regular file is passed over,
// and under --skip-binary a binary file; the formats that record skipped
// names say so.
FileCheck skip(const Check *check, SkipReason reason) {
  check->settings->format->skipped(&check->text->out, check->name, reason);
  return {0, 0, reason};
}

FileCheck not_regular(const Check *check, mode_t mode) {
  if (check->settings->skip_non_regular)
    return skip(check, S_ISDIR(mode) ? SkipReason::DIRECTORY
                                     : SkipReason::NOT_REGULAR);
  return not_checked(check, S_ISDIR(mode) ? error_text(EISDIR)
                                          : std::string("not a regular file"));
}

// Records go into the text a few at a time, so that a text passes the
// spill size by a few records at most before it is spilled.
constexpr size_t RECORDS_PER_STEP = 16;

static_assert(BINARY_WINDOW >= FINDING_FIXES_PIECE,
              "the look's buffer takes the fixes' pieces");

bool may_have_fix(const BadByte &record);
bool finding_fixes_decided(Check *check);

// What the format asks of each of `count` records beyond the record, into
// `places`: null when it asks nothing. `*placed` is how many of them could
// be placed before the file could not be read again.
const FindingPlace *place_records(Check *check, const BadByte *records,
                                  size_t count, FindingPlace *places,
                                  size_t *placed) {
  *placed = count;
  if (check->columns == nullptr && check->fingerprints == nullptr)
    return nullptr;
  for (size_t i = 0; i < count && *placed == count; ++i) {
    places[i] = {};
    if (check->columns != nullptr) {
      places[i].character = character_at(check->columns, &records[i]);
      if (check->columns->failed)
        *placed = i;
    }
    if (check->fingerprints != nullptr && *placed == count) {
      place_line_fingerprint(check->fingerprints, &records[i], true,
                             &places[i]);
      if (check->fingerprints->failed)
        *placed = i;
    }
    if ((check->finding_fixes.on || check->fixes_undecided) &&
        may_have_fix(records[i]) && finding_fixes_decided(check))
      places[i].fix = finding_fix(&check->finding_fixes, records[i]);
  }
  return places;
}

// Under --summary the records only tell the first finding of each rule.
void note_firsts(Check *check, const BadByte *records, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const size_t rule = static_cast<size_t>(records[i].rule);
    if (rule < RULE_COUNT && !check->has_first[rule]) {
      check->firsts[rule] = records[i];
      check->has_first[rule] = true;
    }
  }
}

// The scan ends early once the run has stopped, since its text would go
// nowhere.
bool put_records(Check *check, const BadByte *records, size_t count) {
  if (check->settings->summary) {
    note_firsts(check, records, count);
    return true;
  }
  std::string *out = &check->text->out;
  for (size_t from = 0; from < count; from += RECORDS_PER_STEP) {
    const size_t step = std::min(RECORDS_PER_STEP, count - from);
    const BadByte *part = records + from;
    FindingPlace room[RECORDS_PER_STEP];
    size_t placed = step;
    const FindingPlace *places =
        place_records(check, part, step, room, &placed);
    check->settings->format->bad_bytes(out, check->name, part, places, placed);
    // A byte whose column cannot be counted ends the scan as a failed read.
    if (placed != step)
      return false;
    if (out->size() >= SPILL_SIZE &&
        !check->hooks.spill(check->hooks.context, out))
      return false;
  }
  return true;
}

// --changed-lines: the records on changed lines go on, up to the limit.
// They go as the runs of them in the batch, which keeps a copy off the
// stack.
bool put_changed_records(Check *check, const BadByte *records, size_t count) {
  size_t run_start = 0;
  size_t run_length = 0;
  for (size_t i = 0; i < count; ++i) {
    bool shown = false;
    if (!on_changed_line(check, records[i])) {
      ++check->left_out;
    } else {
      if (check->kept++ == 0)
        check->first_kept = records[i];
      check->kept_status |= status_of_rule(records[i].rule);
      const size_t rule = static_cast<size_t>(records[i].rule);
      if (rule < RULE_COUNT)
        ++check->kept_counts[rule];
      shown = check->show && check->shown < check->limit;
      check->shown += shown;
    }
    if (shown) {
      if (run_length == 0)
        run_start = i;
      ++run_length;
    } else if (run_length > 0) {
      if (!put_records(check, records + run_start, run_length))
        return false;
      run_length = 0;
    }
  }
  return run_length == 0 || put_records(check, records + run_start, run_length);
}

bool take_records(void *context, const BadByte *records, size_t count) {
  Check *check = static_cast<Check *>(context);
  try {
    if (check->changed_lines != nullptr)
      return put_changed_records(check, records, count);
    return put_records(check, records, count);
  } catch (const std::bad_alloc &) {
    // No exception may pass through the scan.
    check->memory_ran_out = true;
    return false;
  }
}

// A read that delivered nothing short of the size ended the file early.
// The probe of the last byte finds that before anything is known of where
// the file ends: a sysfs file says 4096 bytes and holds a few.
std::string failure_reason(ScanFailure failure, int64_t failed_offset,
                           int error, int64_t file_size) {
  const std::string size = std::to_string(file_size);
  if (error != 0)
    return "read error at offset " + std::to_string(failed_offset) + ": " +
           error_text(error);
  if (failure == ScanFailure::PROBE)
    return "delivered fewer bytes than its size of " + size + " bytes";
  return "ended at offset " + std::to_string(failed_offset) +
         ", before its size of " + size + " bytes";
}

// What the format shows of the file beyond the records: under --summary the
// first finding of each rule and what the format asks of it, and where a
// missing final line feed belongs.
struct ScanPlaces {
  const BadByte *firsts[RULE_COUNT]; // null for a rule that found nothing
  FindingPlace first_places[RULE_COUNT];
  bool placed; // first_places hold what the format asks for
  FileEnd end;
};

// The lines tidyscan writes after the scan, in its order.
// What --fix did, after the findings: a record of what changed, a line on
// standard error for a file not fixed; the status it leaves.
uint8_t report_fix(const Check *check, const ScanOutcome *scan,
                   const FixReport *fix) {
  if (!fix->tried)
    return scan->status;
  std::string *err = &check->text->err;
  const std::string &why =
      fix->refusal.empty() ? fix->outcome.failure : fix->refusal;
  if (!why.empty()) {
    append_shown_name(err, check->name);
    err->append(": not fixed: ");
    err->append(why);
    err->push_back('\n');
    return fix->refusal.empty() ? STATUS_NOT_CHECKED : scan->status;
  }
  if (!fix->outcome.fixed)
    return scan->status;
  const FixCounts &counts = fix->outcome.counts;
  const bool dry = check->settings->fix->dry_run;
  check->settings->format->fixed(&check->text->out, check->name,
                                 {counts.trailing_whitespace,
                                  counts.blank_lines, counts.line_ends,
                                  counts.final_line_feed, counts.bom, dry});
  return static_cast<uint8_t>((dry ? scan->status : fix->status_after) |
                              STATUS_FIXED);
}

FileCheck report_scan(const Check *check, const ScanOutcome *scan,
                      const ScanPlaces *places, int64_t file_size,
                      const FixReport *fix) {
  if (scan->failure != ScanFailure::NONE)
    return not_checked(check,
                       failure_reason(scan->failure, scan->failed_offset,
                                      scan->error, file_size),
                       file_size);
  const OutputFormat *format = check->settings->format;
  if ((scan->status & STATUS_NOEOL) != 0)
    format->no_final_line_feed(&check->text->out, check->name, places->end);
  if (check->settings->summary) {
    const FindingPlace *first_places =
        places->placed ? places->first_places : nullptr;
    const BadByte *first_bad = places->firsts[0];
    format->summary(&check->text->out, check->name,
                    first_bad != nullptr ? scan->rule_counts[0] : 0, file_size,
                    first_bad, first_places);
    for (size_t rule = 1; rule < RULE_COUNT; ++rule)
      if (places->firsts[rule] != nullptr)
        format->rule_summary(
            &check->text->out, check->name, static_cast<Rule>(rule),
            scan->rule_counts[rule], *places->firsts[rule],
            first_places != nullptr ? &first_places[rule] : nullptr);
  }
  FileCheck result = {report_fix(check, scan, fix), file_size,
                      SkipReason::NONE};
  result.hints = check->hints;
  std::copy(std::begin(scan->rule_counts), std::end(scan->rule_counts),
            std::begin(result.rule_counts));
  return finish(check, result);
}

// Where the line feed a file lacks belongs: one past its last byte, which
// the scan has placed unless it stopped early; then the file is read again,
// in the scan's buffer, which is free by now.
FileEnd file_end_of(const ScanOutcome *scan, int fd, int64_t file_size,
                    ScanBuffers *buffers) {
  if (scan->scanned_end == file_size)
    return {scan->last_line, scan->last_column + 1};
  return find_file_end(fd, file_size, buffers->data, sizeof buffers->data);
}

// Memory ran out while the file was checked, or while its reason was made.
FileCheck memory_ran_out(FileText *text) {
  // Whole records were handed on; what follows them may be cut short.
  std::string().swap(text->out);
  std::string().swap(text->err);
  return {STATUS_NOT_CHECKED, 0, SkipReason::NONE, true};
}

FileCheck report_memory_shortage(const Check *check) {
  memory_ran_out(check->text);
  try {
    return not_checked(check, error_text(ENOMEM));
  } catch (const std::bad_alloc &) {
    return memory_ran_out(check->text);
  }
}

// A binary file that starts with a UTF-16 byte order mark is UTF-16 text.
bool starts_as_utf16(int fd) {
  unsigned char start[2];
  ssize_t got;
  do
    got = pread(fd, start, sizeof start, 0);
  while (got < 0 && errno == EINTR);
  return got == 2 && ((start[0] == 0xFF && start[1] == 0xFE) ||
                      (start[0] == 0xFE && start[1] == 0xFF));
}

// Under --summary: the first finding of each rule, as the records gave them
// or, when the rules do not collect, as the scan kept the first bad byte;
// each placed as the format asks. False when the file cannot be read again.
bool place_firsts(Check *check, const ScanOutcome *scan, int fd,
                  CheckBuffers *buffers, ScanPlaces *places) {
  if (!check->rules->collect && scan->junk_count != 0) {
    check->firsts[0] = scan->first;
    check->has_first[0] = true;
  }
  for (size_t rule = 0; rule < RULE_COUNT; ++rule)
    places->firsts[rule] =
        check->has_first[rule] ? &check->firsts[rule] : nullptr;
  if (check->columns == nullptr && check->fingerprints == nullptr)
    return true;
  places->placed = true;
  for (size_t rule = 0; rule < RULE_COUNT; ++rule) {
    const BadByte *first = places->firsts[rule];
    if (first == nullptr)
      continue;
    FindingPlace *place = &places->first_places[rule];
    // Each first is counted from its line's start, and bad bytes may stand
    // before the first of another rule: every byte is decoded.
    if (check->columns != nullptr) {
      start_code_point_columns(&buffers->columns, fd, check->rules);
      buffers->columns.gaps_are_ascii = false;
      place->character = character_at(&buffers->columns, first);
      if (buffers->columns.failed)
        return false;
    }
    if (check->fingerprints != nullptr) {
      place_line_fingerprint(check->fingerprints, first, false, place);
      if (check->fingerprints->failed)
        return false;
    }
  }
  return true;
}

bool take_no_records(void *, const BadByte *, size_t) { return true; }

// The file scanned again from its start for bad bytes alone, with UTF-8 and
// CR LF as `utf8` and `crlf` say, up to its first bad byte: whether it has
// none; with `binary` set instead when a zero byte stands near its start.
bool passes_with(const Check *check, int fd, int64_t file_size,
                 CheckBuffers *buffers, bool utf8, bool crlf, bool *binary) {
  const ScanRules *rules = check->rules;
  TextRules text = {};
  text.utf8 = utf8;
  text.crlf = crlf;
  const std::vector<int64_t> accepted(rules->accepted,
                                      rules->accepted + rules->accepted_count);
  const ScanRules again = make_text_scan_rules(accepted, 1, false, text);
  if (lseek(fd, 0, SEEK_SET) != 0)
    return false;
  const ScanOutcome outcome = scan_open_file(
      fd, file_size, &again, &buffers->scan, {take_no_records, nullptr},
      {.threads = check->settings->scan_threads,
       .stop = check->settings->stop,
       .skip_binary = binary != nullptr});
  if (binary != nullptr)
    *binary = outcome.binary;
  return outcome.failure == ScanFailure::NONE && !outcome.binary &&
         outcome.rule_counts[static_cast<size_t>(Rule::BAD_BYTE)] == 0;
}

// Under CheckSettings::hints, what a file with bad bytes would have needed
// to pass: only such files, and only then, are read again, so that a run
// without the hints costs nothing more.
uint8_t hints_of(const Check *check, const ScanOutcome *scan, int fd,
                 int64_t file_size, CheckBuffers *buffers) {
  const ScanRules *rules = check->rules;
  if (!check->settings->hints || scan->failure != ScanFailure::NONE ||
      scan->rule_counts[static_cast<size_t>(Rule::BAD_BYTE)] == 0)
    return 0;
  bool binary = false;
  const bool passes_both =
      passes_with(check, fd, file_size, buffers, true, true, &binary);
  if (binary)
    return check->settings->skip_binary ? 0 : HINT_BINARY;
  if (!passes_both || (rules->utf8 && rules->crlf))
    return 0;
  uint8_t hints = 0;
  if (!rules->utf8 &&
      (rules->crlf ||
       !passes_with(check, fd, file_size, buffers, false, true, nullptr)))
    hints |= HINT_UTF8;
  if (!rules->crlf &&
      (rules->utf8 ||
       !passes_with(check, fd, file_size, buffers, true, false, nullptr)))
    hints |= HINT_CRLF;
  return hints;
}

// Whether the scan met a finding that a fix with `rules` may mend, or may
// have missed one (it stopped at the limit).
bool may_mend(const FixRules &rules, const ScanOutcome *scan,
              int64_t file_size) {
  const int64_t *counts = scan->rule_counts;
  auto count = [&](Rule rule) { return counts[static_cast<size_t>(rule)]; };
  return scan->scanned_end != file_size || (scan->status & STATUS_NOEOL) != 0 ||
         count(Rule::TRAILING_WHITESPACE) + count(Rule::BLANK_AT_EOF) +
                 count(Rule::LINE_END) + count(Rule::BOM) !=
             0 ||
         (rules.line_ends == LineEndFix::LF && count(Rule::BAD_BYTE) != 0);
}

// A zero byte among the first bytes makes a file binary (git's rule),
// checked or not: a fix would corrupt it.
bool starts_binary(int fd, unsigned char *buffer, size_t size) {
  const size_t want = static_cast<size_t>(BINARY_WINDOW) < size
                          ? static_cast<size_t>(BINARY_WINDOW)
                          : size;
  ssize_t got;
  do
    got = pread(fd, buffer, want, 0);
  while (got < 0 && errno == EINTR);
  return got > 0 && std::memchr(buffer, 0, static_cast<size_t>(got)) != nullptr;
}

// Why the file may not be fixed at all, or empty; `path` becomes the name
// to replace: a link's target under --fix-through-links.
std::string fix_refusal(const Check *check, const FixSettings *fix, int fd,
                        int64_t file_size, unsigned char *look,
                        size_t look_size, std::string *path) {
  if (file_size > fix->max_size)
    return "larger than --fix-max-size= (" + std::to_string(fix->max_size) +
           " bytes)";
  if (starts_binary(fd, look, look_size))
    return "a binary file";
  if (!fix->patches && looks_like_patch(check->name, fd))
    return "a patch, whose trailing white space is content (--fix-patches "
           "fixes it)";
  struct stat named;
  if (lstat(path->c_str(), &named) != 0)
    return error_text(errno);
  if (S_ISLNK(named.st_mode)) {
    if (!fix->through_links)
      return "a symbolic link (--fix-through-links fixes its target)";
    char *target = realpath(path->c_str(), nullptr);
    if (target == nullptr)
      return error_text(errno);
    path->assign(target);
    free(target);
  }
  // A new file renamed over the name would part it from its other names,
  // and a rewrite in place could be cut short in all of them at once.
  if (check->opened.st_nlink > 1)
    return "it has " + std::to_string(check->opened.st_nlink) +
           " hard links, which a new file would part";
  return {};
}

// The status of the fixed file as it now reads, by the same rules; every
// finding counted, none kept. STATUS_NOT_CHECKED when it cannot be read.
uint8_t status_now(const Check *check, const char *path,
                   CheckBuffers *buffers) {
  const int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0)
    return STATUS_NOT_CHECKED;
  if (fstat(fd, &status) != 0) {
    close(fd);
    return STATUS_NOT_CHECKED;
  }
  ScanRules *rules = &buffers->rescan_rules;
  *rules = *check->rules;
  rules->collect = false;
  rules->max_junk = NO_LIMIT;
  ScanOutcome scan = {};
  if (status.st_size != 0)
    scan = scan_open_file(fd, status.st_size, rules, &buffers->scan,
                          {take_no_records, nullptr},
                          {.threads = check->settings->scan_threads});
  close(fd);
  if (scan.failure != ScanFailure::NONE)
    return STATUS_NOT_CHECKED;
  if (!check->report_missing_line_feed ||
      rules->layout.final_line_feed != FinalLineFeed::REQUIRE)
    scan.status &= static_cast<uint8_t>(~STATUS_NOEOL);
  return scan.status;
}

void fix_checked_file(Check *check, int fd, int64_t file_size,
                      const ScanOutcome *scan, CheckBuffers *buffers,
                      FixReport *report) {
  const FixRules rules =
      fix_rules_of(*check->rules, check->rules->layout.lf_declared,
                   check->report_missing_line_feed);
  if (!fixes_anything(rules) || !may_mend(rules, scan, file_size))
    return;
  report->tried = true;
  try {
    std::string path(check->name);
    report->refusal =
        fix_refusal(check, check->settings->fix, fd, file_size,
                    buffers->scan.data, sizeof buffers->scan.data, &path);
    if (!report->refusal.empty())
      return;
    const FixPlace place = {path.c_str(),
                            fd,
                            check->opened,
                            buffers->scan.data,
                            sizeof buffers->scan.data,
                            check->settings->fix->dry_run,
                            &check->text->out,
                            check->name,
                            check->settings->fix->directories};
    report->outcome = fix_file(place, rules);
    if (report->outcome.fixed && !place.dry_run)
      report->status_after = status_now(check, path.c_str(), buffers);
  } catch (const std::bad_alloc &) {
    report->outcome.failure = error_text(ENOMEM);
  }
}

// What follows the scan of an open file: the places the format asks for,
// the hints, the fix, the report. Not inlined, so that its locals stay off
// the stack while the scan starts its threads: a thread's stack may be
// small.
__attribute__((noinline)) FileCheck
report_scanned_file(Check *check, const ScanOutcome *scanned, int fd,
                    int64_t file_size, CheckBuffers *buffers) {
  const OutputFormat *format = check->settings->format;
  CodePointColumns *columns = &buffers->columns;
  const ScanOutcome scan = *scanned;
  ScanPlaces places = {};
  const bool read_again =
      (check->columns == nullptr || !columns->failed) &&
      (check->fingerprints == nullptr || !check->fingerprints->failed);
  if (read_again && check->settings->summary &&
      scan.failure == ScanFailure::NONE)
    place_firsts(check, &scan, fd, buffers, &places);
  if (check->columns != nullptr && columns->failed) {
    close(fd);
    return not_checked(check,
                       failure_reason(ScanFailure::READ, columns->failed_offset,
                                      columns->error, file_size),
                       file_size);
  }
  if (check->fingerprints != nullptr && check->fingerprints->failed) {
    close(fd);
    return not_checked(check,
                       failure_reason(ScanFailure::READ,
                                      check->fingerprints->failed_offset,
                                      check->fingerprints->error, file_size),
                       file_size);
  }
  if (format->places_file_end && scan.failure == ScanFailure::NONE &&
      (scan.status & STATUS_NOEOL) != 0)
    places.end = file_end_of(&scan, fd, file_size, &buffers->scan);
  if (scan.failure == ScanFailure::NONE && (scan.status & STATUS_NOEOL) != 0 &&
      finding_fixes_decided(check))
    places.end.fix = final_line_end_fix(&check->finding_fixes);
  check->hints = hints_of(check, &scan, fd, file_size, buffers);
  FixReport fix;
  if (check->settings->fix != nullptr && scan.failure == ScanFailure::NONE &&
      !check->memory_ran_out && check->has_opened)
    fix_checked_file(check, fd, file_size, &scan, buffers, &fix);
  close(fd);
  if (check->memory_ran_out)
    return report_memory_shortage(check);
  return report_scan(check, &scan, &places, file_size, &fix);
}

// Under a format that carries fixes, the findings of a file that --fix
// would fix (by what it refuses, as fix_checked_file asks it) come with the
// change it makes for them. Not for a staged blob, whose offsets are not
// the work tree file's, nor under --summary.
void start_fixes_of_findings(Check *check, int fd, int64_t file_size,
                             CheckBuffers *buffers) {
  const CheckSettings *settings = check->settings;
  if (!settings->format->replacement_fixes || settings->summary ||
      settings->would_fix == nullptr || !check->has_opened ||
      check->blob_taken || file_size == 0)
    return;
  const FixRules rules =
      fix_rules_of(*check->rules, check->rules->layout.lf_declared,
                   check->report_missing_line_feed);
  // A file nobody may write is not fixed.
  if (!fixes_anything(rules) || (check->opened.st_mode & 0222) == 0)
    return;
  check->fixes_undecided = true;
  check->fixes_rules = rules;
  check->fixes_fd = fd;
  check->fixes_size = file_size;
  check->fixes_look = buffers->fix_look;
}

// Whether the file's findings come with fixes, decided at the first call:
// only where --fix would fix it. The scan may be reading into its own
// buffer meanwhile, so the look takes one of its own.
bool finding_fixes_decided(Check *check) {
  if (!check->fixes_undecided)
    return check->finding_fixes.on;
  check->fixes_undecided = false;
  try {
    std::string path(check->name);
    if (!fix_refusal(check, check->settings->would_fix, check->fixes_fd,
                     check->fixes_size, check->fixes_look, BINARY_WINDOW, &path)
             .empty())
      return false;
  } catch (const std::bad_alloc &) {
    return false;
  }
  start_finding_fixes(&check->finding_fixes, check->fixes_rules,
                      check->fixes_fd, check->fixes_size, check->fixes_look);
  return check->finding_fixes.on;
}

// Whether a finding of this kind may have a fix: not a bad byte other than
// a carriage return (which --eol=lf removes), nor a long line, an indent, a
// hidden character or a final line feed where none may stand.
bool may_have_fix(const BadByte &record) {
  switch (record.rule) {
  case Rule::TRAILING_WHITESPACE:
  case Rule::BLANK_AT_EOF:
  case Rule::LINE_END:
  case Rule::BOM:
    return true;
  case Rule::BAD_BYTE:
    return record.byte_value == 13;
  default:
    return false;
  }
}

FileCheck scan_descriptor(Check *check, int fd, int64_t file_size,
                          CheckBuffers *buffers) {
  const OutputFormat *format = check->settings->format;
  CodePointColumns *columns = &buffers->columns;
  if (format->code_point_columns) {
    start_code_point_columns(columns, fd, check->rules);
    check->columns = columns;
  }
  if (format->line_fingerprints) {
    start_line_fingerprints(&buffers->fingerprints, fd);
    check->fingerprints = &buffers->fingerprints;
  }
  start_fixes_of_findings(check, fd, file_size, buffers);
  ScanOutcome scan = {};
  if (file_size >= LONG_SCAN_SIZE)
    check->hooks.long_scan(check->hooks.context);
  if (file_size != 0)
    scan = scan_open_file(fd, file_size, check->rules, &buffers->scan,
                          {take_records, check},
                          {.threads = check->settings->scan_threads,
                           .stop = check->settings->stop,
                           .skip_binary = check->settings->skip_binary});
  if (scan.binary) {
    const bool utf16 = starts_as_utf16(fd);
    close(fd);
    return skip(check, utf16 ? SkipReason::UTF16 : SkipReason::BINARY);
  }
  // Only a final line feed that is required is missed.
  if (!check->report_missing_line_feed ||
      check->rules->layout.final_line_feed != FinalLineFeed::REQUIRE)
    scan.status &= static_cast<uint8_t>(~STATUS_NOEOL);
  if (check->changed_lines != nullptr && scan.failure == ScanFailure::NONE) {
    // Only what stands on changed lines counts, and is reported.
    scan.status =
        static_cast<uint8_t>((scan.status & STATUS_NOEOL) | check->kept_status);
    scan.junk_count = check->kept;
    scan.first = check->first_kept;
    std::copy(std::begin(check->kept_counts), std::end(check->kept_counts),
              std::begin(scan.rule_counts));
    if (check->settings->left_out != nullptr)
      check->settings->left_out->fetch_add(check->left_out,
                                           std::memory_order_relaxed);
  }
  // A stopped scan covers only part of the file, and its text goes nowhere:
  // no more reading for it.
  if (stop_requested(check->settings)) {
    close(fd);
    return {STATUS_NOT_CHECKED, scan.scanned_end};
  }
  return report_scanned_file(check, &scan, fd, file_size, buffers);
}

// A missing name says what went wrong where that is likely: a list whose
// names end with line feeds rather than zero bytes gives one name that
// holds them all, and "-" is a name, not standard input.
std::string missing_name_reason(const Check *check, int error) {
  std::string reason = error_text(error);
  if (error != ENOENT)
    return reason;
  if (check->settings->names_listed &&
      check->name.find('\n') != std::string_view::npos)
    reason.append(" (names in a list end with a zero byte: git ls-files -z, "
                  "find -print0)");
  else if (check->name == "-")
    reason.append(" (standard input is not read; --files0-from=- reads "
                  "names from it)");
  return reason;
}

bool names_nothing(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP ||
         error == ENAMETOOLONG;
}

// Where a name that could not be opened is looked at: a directory (or
// AT_FDCWD) and the name in it; no name when there is nothing to look at.
struct Place {
  int directory;
  const char *name;
};

// The name could not be opened. tidyscan looks at the name's status
// first and never opens an empty file, so an unreadable empty file passes;
// a dangling symlink is no regular file.
FileCheck check_unopened(const Check *check, Place place, int error) {
  struct stat status;
  if (!names_nothing(error) && place.name != nullptr &&
      fstatat(place.directory, place.name, &status, 0) == 0) {
    if (!S_ISREG(status.st_mode))
      return not_regular(check, status.st_mode);
    if (status.st_size == 0) {
      const ScanOutcome nothing = {};
      const ScanPlaces none = {};
      const FixReport no_fix;
      return report_scan(check, &nothing, &none, 0, &no_fix);
    }
  }
  // A symlink whose target is missing, or runs through a file as if it were
  // a directory, is dangling.
  if ((error == ENOENT || error == ENOTDIR) &&
      check->settings->skip_non_regular && place.name != nullptr &&
      fstatat(place.directory, place.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode))
    return skip(check, SkipReason::NOT_REGULAR);
  return not_checked(check, missing_name_reason(check, error));
}

// A tracked name that could not be opened without following a link: gone
// from the work tree, or a link that leads to no file (NONE when it leads
// to one, or for any other error, which the check reports). errno is kept.
SkipReason tracked_unopened_skip(const char *name, int error) {
  if (error == ENOENT || error == ENOTDIR)
    return SkipReason::DELETED;
  if (error != ELOOP)
    return SkipReason::NONE;
  const SkipReason reason = link_skip(AT_FDCWD, name);
  errno = error;
  return reason;
}

// The walk looked at the directories a walked name runs through as it
// entered them, and at the operand as it began (a link to a directory is no
// directory there): only the name itself is left to look at.
bool walked_name_excluded(const Exclusions *exclusions, std::string_view name,
                          bool is_directory) {
  return exclusions != nullptr && !exclusions->patterns.empty() &&
         matches_exclusion(exclusions, name, is_directory);
}

// An excluded name gets no record. A pattern for directories only costs a
// look at the name's own status (a symlink is no directory, as for git),
// and only where it matches the name's text.
bool is_excluded(const Check *check, const char *name) {
  const Exclusions *exclusions = check->settings->exclusions;
  if (check->kind == NameKind::WALKED)
    return walked_name_excluded(exclusions, check->name, false);
  if (excluded(exclusions, check->name, false))
    return true;
  if (!excluded_if_directory(exclusions, check->name))
    return false;
  struct stat status;
  return lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

// The name opened as `fd`, which is closed here: checked if it is a
// regular file. Its status is looked at unless `known` gives it.
FileCheck check_open_file(Check *check, int fd, bool tracked,
                          CheckBuffers *buffers,
                          const struct stat *known = nullptr) {
  struct stat status;
  if (known != nullptr)
    status = *known;
  else if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return not_checked(check, error_text(error));
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    if (tracked)
      return skip(check, S_ISDIR(status.st_mode) ? SkipReason::SUBMODULE
                                                 : SkipReason::NOT_REGULAR);
    return not_regular(check, status.st_mode);
  }
  check->opened = status;
  check->has_opened = true;
  return scan_descriptor(check, fd, status.st_size, buffers);
}

// The thread's directory of the operand being walked. Not among the
// CheckBuffers: those are let go on the main thread once the workers have
// ended, and a worker's descriptor is in a table of its own.
thread_local OperandDirectory walked_operand;

// A walked name is opened without following a link below its operand. One
// whose path now runs through a link is no longer the file the walk met: it
// is not checked, as a file that vanished after the walk met it is not, and
// nothing behind the link is opened.
FileCheck check_walked_file(Check *check, const Name &name, int flags,
                            CheckBuffers *buffers) {
  WalkedOpen open = open_walked(&walked_operand, name, flags);
  if (open.through_link)
    return not_checked(check, "a directory on its path became a symbolic link");
  if (open.fd < 0)
    return check_unopened(check, {open.directory, open.last}, open.error);
  return check_open_file(check, open.fd, false, buffers);
}

// git could not say what the name's attributes are: the name is not
// checked, and the operand's record after its names says why.
FileCheck attributes_unknown(const Check *check) {
  if (stop_requested(check->settings))
    return {STATUS_NOT_CHECKED, 0};
  check->settings->format->not_checked(&check->text->out, check->name,
                                       "git check-attr failed");
  return finish(check, {STATUS_NOT_CHECKED, 0});
}

// Git's file modes of a symbolic link and a submodule.
constexpr uint32_t GIT_LINK_MODE = 0120000;
constexpr uint32_t GIT_SUBMODULE_MODE = 0160000;

// The thread's file in memory for staged blobs, made once: a new one for
// each blob cost more than its write.
struct StagedFile {
  int fd = -1;
  int64_t size = 0; // of its content, cut to a blob's size only when longer
  StagedFile() = default;
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;
  ~StagedFile() {
    if (fd >= 0)
      close(fd);
  }
};
thread_local StagedFile staged_file;

void close_staged_file() {
  close(staged_file.fd);
  staged_file.fd = -1;
  staged_file.size = 0;
}

// The staged bytes in the thread's file in memory, from its start: a
// descriptor of it at position 0, for the scan to close; -1 with errno when
// it cannot be had. The file is written over and then cut to the blob's
// size, when it was longer, so that its pages are reused rather than freed
// and taken again for each blob.
int held_in_memory(const std::string &bytes) {
  if (staged_file.fd < 0)
    staged_file.fd = memfd_create("staged", MFD_CLOEXEC);
  const int fd = staged_file.fd;
  if (fd < 0)
    return -1;
  const int64_t size = static_cast<int64_t>(bytes.size());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0) {
      // Its size is unknown now: a new file for the next blob.
      const int error = wrote < 0 ? errno : ENOSPC;
      close_staged_file();
      errno = error;
      return -1;
    }
    done += static_cast<size_t>(wrote);
  }
  if (staged_file.size > size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int error = errno;
    close_staged_file();
    errno = error;
    return -1;
  }
  staged_file.size = size;
  if (lseek(fd, 0, SEEK_SET) != 0)
    return -1;
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Under --staged the blob the index holds for the name is scanned from a
// file in memory, as the file would be.
FileCheck check_staged(Check *check, const Name &named, CheckBuffers *buffers) {
  if (named.staged_mode == GIT_LINK_MODE)
    return skip(check, SkipReason::NOT_REGULAR);
  if (named.staged_mode == GIT_SUBMODULE_MODE)
    return skip(check, SkipReason::SUBMODULE);
  const bool given = named.staged_mode == 0;
  if (named.blob_ticket < 0)
    return not_checked(check, "--staged looks up only relative names "
                              "without a line feed in the index");
  check->blob_taken = true;
  Blob blob = take_blob(named.blobs, named.blob_ticket);
  if (!blob.found)
    return not_checked(check, given && blob.fault == "not in git's objects"
                                  ? std::string("not in the index")
                                  : blob.fault);
  const int fd = held_in_memory(blob.bytes);
  if (fd < 0)
    return not_checked(check, "its staged content could not be held: " +
                                  error_text(errno));
  const int64_t size = static_cast<int64_t>(blob.bytes.size());
  std::string().swap(blob.bytes);
  const FileCheck result = scan_descriptor(check, fd, size, buffers);
  // A big blob's pages are let go now rather than at the next one.
  if (size > LONG_SCAN_SIZE) {
    if (ftruncate(staged_file.fd, 0) != 0)
      close_staged_file();
    else
      staged_file.size = 0;
  }
  return result;
}

// Where .gitattributes win over .editorconfig, --verbose says so.
void tell_disagreement(const Check *check, const std::string &words) {
  if (words.empty())
    return;
  std::string *err = &check->text->err;
  append_shown_name(err, check->name);
  err->append(": line ends by .gitattributes' ");
  err->append(words);
  err->append(" in .editorconfig\n");
}

// The descriptor an operand was told by (see NameSource::tell_on_open):
// closed unless the check comes to its open and takes it.
struct OpenedOperand {
  int fd;
  explicit OpenedOperand(int opened) : fd(opened) {}
  OpenedOperand(const OpenedOperand &) = delete;
  OpenedOperand &operator=(const OpenedOperand &) = delete;
  ~OpenedOperand() {
    if (fd >= 0)
      close(fd);
  }
  int take() { return std::exchange(fd, -1); }
};

// Nothing may throw while the file is open, but for the reports made after
// its scan (when it is closed).
FileCheck check_named_file(Check *check, const Name &named,
                           CheckBuffers *buffers) {
  OpenedOperand opened{named.opened};
  const char *name = named.text;
  if (is_excluded(check, name))
    return {0, 0, SkipReason::NONE, false, true};
  AttributeVerdict verdict;
  if (named.git_attributes.has_value()) {
    const NameAttributes &attributes = *named.git_attributes;
    if (attributes.unreadable != nullptr)
      return not_checked(check, std::string(attributes.unreadable) +
                                    " is not a regular file");
    if (attributes.failed)
      return attributes_unknown(check);
    verdict = attribute_verdict(attributes, check->settings->skip_generated);
    if (verdict.skip != SkipReason::NONE)
      return skip(check, verdict.skip);
  }
  if (check->name.size() > static_cast<size_t>(PATH_LIMIT) ||
      check->kind == NameKind::TRACKED_CUT)
    return not_checked(check, "name longer than " + std::to_string(PATH_LIMIT) +
                                  " characters");
  if (changes_rules(&verdict)) {
    const EditorConfigProperties *properties =
        check->settings->editorconfig == nullptr
            ? nullptr
            : editorconfig_properties(check->settings->editorconfig,
                                      &buffers->editorconfig, check->name);
    const FileRules *file =
        check->settings->editorconfig == nullptr
            ? nullptr
            : editorconfig_rules(check->settings->editorconfig,
                                 &buffers->editorconfig, check->name,
                                 &check->notes);
    if (file != nullptr && !file->fault.empty())
      return editorconfig_fault(check, file);
    if (file != nullptr && file->skip)
      return skip(check, SkipReason::EDITORCONFIG);
    if (file != nullptr)
      check->report_missing_line_feed = file->report_missing_line_feed;
    if (check->settings->verbose)
      tell_disagreement(check, line_end_disagreement(&verdict, properties));
    buffers->attribute_rules = rules_with_attributes(
        file != nullptr ? &file->rules : check->rules, &verdict, properties);
    check->rules = &buffers->attribute_rules;
  } else if (check->settings->editorconfig != nullptr) {
    const FileRules *file =
        editorconfig_rules(check->settings->editorconfig,
                           &buffers->editorconfig, check->name, &check->notes);
    if (!file->fault.empty())
      return editorconfig_fault(check, file);
    if (file->skip)
      return skip(check,
                  file->utf16 ? SkipReason::UTF16 : SkipReason::EDITORCONFIG);
    check->rules = &file->rules;
    check->report_missing_line_feed = file->report_missing_line_feed;
  }
  if (named.changed_lines != nullptr) {
    // The scan finds every finding, and the check keeps those on changed
    // lines, up to the limit.
    check->changed_lines = named.changed_lines;
    check->limit = check->rules->max_junk;
    // Under --summary the records kept tell the first finding of each rule.
    check->show = check->rules->collect || check->settings->summary;
    buffers->changed_rules = *check->rules;
    buffers->changed_rules.max_junk = NO_LIMIT;
    buffers->changed_rules.collect = true;
    check->rules = &buffers->changed_rules;
  }
  if (named.blobs != nullptr)
    return check_staged(check, named, buffers);
  if (check->settings->staged && check->kind == NameKind::WALKED)
    return not_checked(check, "not in a git work tree: --staged checks what "
                              "the index holds");
  if (check->settings->changed_since && check->kind == NameKind::WALKED)
    return not_checked(check, "not in a git work tree: --changed-since= asks "
                              "git what changed");
  constexpr int FLAGS = NAMED_FILE_FLAGS;
  // A tracked name is opened as it stands, so that what it is costs no look
  // of its own: only a link is followed once it is known to lead to a file.
  // (Flags known at compile time keep the plain open, not its checked
  // variant.)
  const bool tracked = check->kind == NameKind::TRACKED;
  if (check->kind == NameKind::WALKED)
    return check_walked_file(check, named, FLAGS, buffers);
  const bool given = opened.fd >= 0;
  int fd = given     ? opened.take()
           : tracked ? open(name, FLAGS | O_NOFOLLOW)
                     : open(name, FLAGS);
  if (fd < 0 && tracked) {
    const SkipReason reason = tracked_unopened_skip(name, errno);
    if (reason != SkipReason::NONE)
      return skip(check, reason);
    if (errno == ELOOP)
      fd = open(name, FLAGS);
  }
  if (fd < 0)
    return check_unopened(check, {AT_FDCWD, name}, errno);
  return check_open_file(check, fd, tracked, buffers,
                         given ? named.opened_status : nullptr);
}

// The check of `name`, its rules those of the settings to begin with.
Check check_of(const Name &name, const CheckSettings *settings, FileText *text,
               CheckHooks hooks) {
  return {{name.text, name.length},
          settings,
          settings->rules,
          true,
          text,
          hooks,
          nullptr,
          nullptr,
          false,
          name.kind,
          {},
          {}};
}

FileCheck check_file(const Name &name, const CheckSettings *settings,
                     CheckBuffers *buffers, FileText *text, CheckHooks hooks) {
  Check check = check_of(name, settings, text, hooks);
  FileCheck result;
  try {
    result = check_named_file(&check, name, buffers);
    result.notes = check.notes;
  } catch (const std::bad_alloc &) {
    result = report_memory_shortage(&check);
  }
  // A staged blob that the check did not come to take (the name was
  // excluded or skipped first) is let go, so that the blobs read ahead
  // make room.
  if (name.blobs != nullptr && name.blob_ticket >= 0 && !check.blob_taken)
    drop_blob(name.blobs, name.blob_ticket);
  return result;
}

FileCheck report_walked_name(const Name &name, const CheckSettings *settings,
                             FileText *text) {
  Check check = check_of(name, settings, text, {});
  try {
    // An unreadable directory is a directory, and so is a submodule, as git
    // sees it; a link to a directory is not.
    if (walked_name_excluded(settings->exclusions, check.name,
                             name.kind == NameKind::UNREADABLE ||
                                 name.skip == SkipReason::SUBMODULE))
      return {0, 0, SkipReason::NONE, false, true};
    if (name.kind == NameKind::UNREADABLE)
      return not_checked(&check, error_text(name.error));
    return skip(&check, name.skip);
  } catch (const std::bad_alloc &) {
    return report_memory_shortage(&check);
  }
}

FileCheck report_failed_git(const Name &name, const CheckSettings *settings,
                            FileText *text) {
  Check check = check_of(name, settings, text, {});
  try {
    // The program's own line, after what git said: no file's record.
    text->err.append("tidyscan-each: ");
    return not_checked(&check, name.reason != nullptr ? name.reason
                                                      : "git ls-files failed");
  } catch (const std::bad_alloc &) {
    return report_memory_shortage(&check);
  }
}

FileCheck refuse_listed_name(const Name &name, const char *list_label,
                             const CheckSettings *settings, FileText *text) {
  const std::string_view kept = {name.text, name.length};
  try {
    text->err.append(list_label);
    text->err.push_back(':');
    text->err.append(std::to_string(name.list_position));
    text->err.append(": ");
    text->err.append(name.reason);
    text->err.push_back('\n');
    settings->format->not_checked(&text->out, kept, name.reason);
    settings->format->file_end(&text->out, kept, STATUS_NOT_CHECKED);
  } catch (const std::bad_alloc &) {
    return memory_ran_out(text);
  }
  return {STATUS_NOT_CHECKED, 0};
}

} // namespace

FileCheck check_name(const Name &name, const char *list_label,
                     const CheckSettings *settings, CheckBuffers *buffers,
                     FileText *text, CheckHooks hooks) {
  switch (name.kind) {
  case NameKind::OPERAND:
  case NameKind::LISTED:
  case NameKind::WALKED:
  case NameKind::TRACKED:
  case NameKind::TRACKED_CUT:
    return check_file(name, settings, buffers, text, hooks);
  case NameKind::WALKED_SKIP:
  case NameKind::UNREADABLE:
    return report_walked_name(name, settings, text);
  case NameKind::FAILED_GIT:
    return report_failed_git(name, settings, text);
  case NameKind::REFUSED:
    return refuse_listed_name(name, list_label, settings, text);
  }
  return {STATUS_NOT_CHECKED, 0};
}
