// The Markdown summary of a run in the github format, for the file that
// GitHub Actions names in GITHUB_STEP_SUMMARY: a step shows only its first
// ten error annotations, and the summary holds the rest in counts and a
// table. It is read off the annotations the github format wrote, so that
// it tells what the log tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"

// The findings the table shows; the rest are counted.
constexpr size_t MOST_SUMMARY_ROWS = 100;

struct SummaryRow {
  std::string file; // as the annotation gave it, unescaped
  int64_t line;
  int64_t column; // 0: none
  std::string message;
};

struct StepSummary {
  // By rule, in Rule's order; then the missing final line feeds and the
  // files that could not be checked.
  int64_t by_rule[RULE_COUNT] = {};
  int64_t no_final_line_feed = 0;
  int64_t not_checked = 0;
  int64_t other = 0; // an error annotation of no known kind
  int64_t findings = 0;
  std::vector<SummaryRow> rows; // the first MOST_SUMMARY_ROWS
};

// Takes the error annotations of a github-format text (whole lines, as a
// file's text and each of its pieces are).
void take_github_text(StepSummary *summary, std::string_view text);

// The summary in Markdown: the counts by rule, the table of the first
// findings and a line for how many more, after a heading with the run's
// files and status.
std::string step_summary_markdown(const StepSummary &summary,
                                  const RunTally &tally, uint8_t status);
