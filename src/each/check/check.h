// The check of one named file for tidyscan-each: tidyscan's verdict on it
// (status, findings, limit), its findings in the chosen format and its
// reason on standard error when it cannot be checked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli_limits.h"
#include "columns.h"
#include "directory_flushes.h"
#include "editorconfig.h"
#include "exclude.h"
#include "format.h"
#include "line_fingerprints.h"
#include "names.h"
#include "scan.h"

// The status bit of a file that --fix changed (or, under --dry-run, would
// change). The exit status is a byte: 16 is the bit free beside 1, 2, 128.
constexpr uint8_t STATUS_FIXED = 0x10;

// What --fix may do.
struct FixSettings {
  bool dry_run;       // the diff goes to standard output, no file changes
  bool through_links; // a symbolic link's target is fixed
  bool patches;       // patch files are fixed too
  int64_t max_size;   // the largest file fixed
  // Where the directories of the renames wait for their one flush, which
  // the run does at its end (flush_pending_directories); null: each is
  // flushed at its rename.
  DirectoryFlushes *directories = nullptr;
};

// What does not change from file to file.
struct CheckSettings {
  const ScanRules *rules;
  const OutputFormat *format; // QUIET_FORMAT under --quiet: writes nothing
  bool summary;
  bool skip_non_regular;
  // The names come from a list (--files0-from=), not the command line.
  bool names_listed;
  // Threads one big file may be scanned on, the calling one included.
  unsigned scan_threads;
  // Once true, a scan ends early and its text goes nowhere; null: never.
  const std::atomic<bool> *stop = nullptr;
  const Exclusions *exclusions = nullptr; // null: no name is excluded
  bool skip_binary = false;
  // Under --editorconfig: the run's kept answers; null without.
  EditorConfigCache *editorconfig = nullptr;
  // --skip-generated: linguist-generated and linguist-vendored skip a file.
  bool skip_generated = false;
  // --staged: the content the index holds is checked, not the work tree's.
  bool staged = false;
  // --changed-since=: git's lists are of the files that changed.
  bool changed_since = false;
  // --verbose: a line on standard error for each file whose .gitattributes
  // and .editorconfig disagree about its line ends.
  bool verbose = false;
  // --changed-lines: the findings of a name with changed lines that stand
  // on other lines are counted here, not reported.
  std::atomic<int64_t> *left_out = nullptr;
  // The run ends with its counts and hints: a file with bad bytes is looked
  // at again for what would have let them pass (FileHint).
  bool hints = false;
  // --fix: the files with findings a machine can mend are rewritten; null
  // without.
  const FixSettings *fix = nullptr;
  // What --fix has, or would have: under a format that carries fixes
  // (replacement_fixes), the findings of a file that --fix would fix come
  // with the change it makes for them, with --fix or without. Null: none.
  const FixSettings *would_fix = nullptr;
};

// One file's text for standard output and for standard error.
struct FileText {
  std::string out;
  std::string err;
};

// A file's text that grows to this size is handed on before the file is
// done, a few records past it at most.
constexpr size_t SPILL_SIZE = 16 * 1024;

// A file of this size or more takes long enough for the texts before it to
// go out first.
constexpr int64_t LONG_SCAN_SIZE = 1 << 20;

// What the run does for the check of one file, on the thread of the check.
struct CheckHooks {
  // `out` has grown to SPILL_SIZE bytes or more while the file is still
  // being scanned: hands it on (writes it, keeps it as a piece of the
  // file's text, or drops it) and leaves `out` empty. False when the run
  // has stopped, so that the scan need not go on.
  bool (*spill)(void *context, std::string *out);
  // A scan of LONG_SCAN_SIZE bytes or more is about to start.
  void (*long_scan)(void *context);
  void *context;
};

// What the checks on one thread work in: the scan's buffers, and the bytes
// of a line read again for columns in code points. Too big for the stack
// of a thread, which may be small.
struct CheckBuffers {
  ScanBuffers scan;
  CodePointColumns columns;
  LineFingerprints fingerprints;          // for formats with line_fingerprints
  EditorConfigThreadPointer editorconfig; // made on first use
  ScanRules attribute_rules; // a file's, when its git attributes change them
  // --fix: a fixed file's rules with every finding counted and none kept,
  // for its status once fixed.
  ScanRules rescan_rules;
  ScanRules changed_rules; // --changed-lines: a file's, without a limit
  // Under a format that carries fixes: the look at a file's first bytes
  // that decides whether --fix would fix it, taken while the scan reads,
  // and then the pieces its fixes read the file in.
  unsigned char fix_look[BINARY_WINDOW];
};

// What a file checked with bad bytes would have needed to pass the byte
// rule, under CheckSettings::hints; bits OR'd.
enum FileHint : uint8_t {
  HINT_BINARY = 1, // a zero byte in its first BINARY_WINDOW bytes
  // Its bad bytes all pass with UTF-8 and CR LF accepted, and not with CR LF
  // alone: without --utf8, UTF-8 text.
  HINT_UTF8 = 2,
  // Likewise, not with UTF-8 alone: without --crlf, CR LF line ends.
  HINT_CRLF = 4,
};

struct FileCheck {
  // STATUS_JUNK, STATUS_LAYOUT and STATUS_NOEOL OR'd, or STATUS_NOT_CHECKED
  uint8_t status;
  int64_t bytes;                         // scanned
  SkipReason skipped = SkipReason::NONE; // with status 0
  // Memory ran out, and even the line that says so could not be made: the
  // text holds what came before, whole records, and the run must end.
  bool unreported = false;
  // --exclude= matched the name: nothing was written for it, and it is not
  // counted among the names met.
  bool excluded = false;
  // Under --editorconfig, kept as long as the run's cache: the notes of the
  // .editorconfig files read for the file, which the run writes once each
  // before the file's text; and the fault of a .editorconfig that could not
  // be read, which the run writes whole for the first file it stops, and in
  // short for those after.
  const EditorConfigNotes *notes = nullptr;
  const std::string *shared_fault = nullptr;
  uint8_t hints = 0;                    // FileHint bits
  int64_t rule_counts[RULE_COUNT] = {}; // the findings counted, by rule
};

// Checks the name `name` as its kind asks and appends its texts to `text`.
// A name to open (an operand, a listed, walked or tracked name) is opened
// and scanned. Should memory run out, it is not checked: what its text
// held so far is dropped (the pieces it has handed on are whole records)
// and the reason, "Cannot allocate memory", is reported as any other. A
// tracked name, from git's list, that is a directory is a submodule and
// one that is gone was deleted: skipped records; a link to no file is
// skipped as a walk skips it; one cut short is not checked.
//
// What a walk met but does not open gets a skipped record for its reason;
// a directory it could not read, that reason on standard error and status
// 255. A directory operand whose git ls-files failed is reported behind the
// program's name, as a failure of the program rather than a file's, with
// status 255. A listed name that names no file ("invalid zero-length file
// name", "name too long") is reported on standard error behind the list's
// name, `list_label`, and its position, since the name itself tells
// nothing; a format's record holds the name as it was kept, empty or cut to
// its first PATH_LIMIT bytes.
FileCheck check_name(const Name &name, const char *list_label,
                     const CheckSettings *settings, CheckBuffers *buffers,
                     FileText *text, CheckHooks hooks);
