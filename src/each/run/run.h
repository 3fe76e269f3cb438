// A run of tidyscan-each: every name checked, on the calling thread or on
// worker threads, and the texts written in the order of the names through a
// bounded reorder window.
#pragma once

#include <cstdint>
#include <vector>

#include "check.h"
#include "names.h"
#include "stop_signals.h"

struct RunPlan {
  const CheckSettings *check;
  const OutputFormat *format; // frames the run; QUIET_FORMAT under --quiet
  int32_t jobs;               // 1: everything on the calling thread
  int32_t cpus;               // that the process may run on
  NameSource *names;
  const char *list_label; // the list as named, with a list
  bool progress;          // a progress line on standard error, a terminal
  // Once a stop signal has come, the run takes no more names, writes no
  // more of the files and ends what the format began. Null: none stops it.
  const StopSignals *stop = nullptr;
  // The rules whose findings the run may write, for the formats that name
  // them at its start.
  RuleSet rules = rule_bit(Rule::BAD_BYTE);
  // The file to append the run's Markdown summary to (the github format's
  // GITHUB_STEP_SUMMARY); null for none.
  const char *step_summary = nullptr;
};

// The worker threads of a run on `jobs` threads: no more than there are
// `names` when they are known (-1 for a list). One or none: the calling
// thread checks every file.
int32_t worker_count(int32_t jobs, int64_t names);

// What ends a run that memory ran short for, on standard error.
constexpr const char MEMORY_SHORT_LINE[] =
    "tidyscan-each: Cannot allocate memory\n";

// Checks every name and returns the bitwise OR of the statuses, 255 when the
// list or standard output failed or memory ran short, with what the run met
// in `tally`. Writes standard output and error. A run that a stop signal
// ended returns 255; its caller ends by the signal.
uint8_t run_checks(const RunPlan *plan, RunTally *tally);
