// The main thread of a run, its only writer: it reads the names into the
// free slots of the window, writes the texts of the files at its head in
// order (or checks the head itself when there are no workers), keeps the
// output fresh and the progress line drawn, and ends the run: the format's
// end, or the end of a run that a stop signal cut short, and the lines
// that say why a run failed. Everything in Writer is the main thread's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crew.h"
#include "output.h"
#include "progress.h"
#include "run.h"
#include "step_summary.h"
#include "window.h"

struct Writer {
  const RunPlan *plan = nullptr;
  Window *window = nullptr;
  Crew *crew = nullptr; // null: the writer checks the head itself
  SlotCheck check = {}; // when it does
  NameSource *names = nullptr;
  bool list_failed = false;
  // On the main thread, or for a file whose reason could not be made.
  bool memory_ran_out = false;
  OutputStream stream = {};
  // When the output held was last written, by coarse_clock_now().
  std::chrono::nanoseconds last_flush = {};
  uint8_t status = 0;
  RunTally tally = {};
  int64_t excluded = 0;   // names written that --exclude= matched
  std::string skip_notes; // for the format's run_end
  int64_t bytes_done = 0;
  Progress progress = {};
  std::vector<std::string_view> out_pieces;
  std::vector<ReturnedPiece> returning;
  // Under --format=github with GITHUB_STEP_SUMMARY: what the run's summary
  // is made of (null otherwise), and whether memory ran out for it.
  std::unique_ptr<StepSummary> summary;
  bool summary_failed = false;
  // The .editorconfig notes and faults written so far, each once.
  std::unordered_set<const std::string *> told;
};

// Writes what frames the start of the run.
void start_writer(Writer *writer, const RunPlan *plan, Window *window);

// The main thread's loop, until every name is written, a write failed or a
// stop signal came.
void write_window(Writer *writer);

// On the thread of a check that the writer runs itself: the head's text
// goes straight out. False once the run has stopped.
bool write_piece(Writer *writer, std::string *out);

// Writes what is collected and restarts the flush clock.
void flush_held(Writer *writer);

// Writes what ends the run and the lines that say why it failed, and sets
// the run's status.
void report_end(Writer *writer);
