/*
 * Turns the counts of a finished run into one summary line, with a hint line after it for each
 * kind of file that an option would have accepted or passed over. The parts of the summary are
 * joined by append_count, which leaves out zero counts, and the UTF-8 and CR LF hints by
 * append_hint, which does the same. The tally is only read.
 */
#include "stats.h"

#include <cstddef>

namespace {

std::string files(int64_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

// "name count", for a count that is not 0.
void append_count(std::string *out, bool *first, std::string_view name,
                  int64_t count) {
  // Returns before first is cleared, so a zero count at the head of a list leaves no stray comma
  // before the next name.
  if (count == 0)
    return;
  out->append(*first ? "" : ", ");
  *first = false;
  out->append(name);
  out->push_back(' ');
  out->append(std::to_string(count));
}

void append_hint(std::string *out, int64_t count, std::string_view what,
                 std::string_view remedy) {
  if (count == 0)
    return;
  out->append("tidyscan-each: hint: the bad bytes of " + files(count));
  out->append(what);
  out->append(remedy);
  out->push_back('\n');
}

} // namespace

std::string run_stats_text(const RunTally *tally) {
  std::string out = "tidyscan-each: " + files(tally->checked) + " checked, " +
                    std::to_string(tally->with_findings) + " with findings";
  // What is neither checked nor skipped: 12 files with 8 checked and 3 skipped leave 1 that could
  // not be checked.
  const int64_t not_checked = tally->files - tally->checked - tally->skipped;
  if (not_checked > 0)
    out.append(", " + std::to_string(not_checked) + " could not be checked");
  out.append(", " + std::to_string(tally->skipped) + " skipped");
  if (tally->skipped != 0) {
    out.append(" (");
    bool first = true;
    for (size_t reason = 1; reason < SKIP_REASON_COUNT; ++reason)
      append_count(&out, &first,
                   skip_reason_name(static_cast<SkipReason>(reason)),
                   tally->skipped_by[reason]);
    out.push_back(')');
  }
  bool first = true;
  // Built apart from out, so that the "; findings: " label appears only when some count is not 0.
  std::string findings;
  for (size_t rule = 0; rule < RULE_COUNT; ++rule)
    append_count(&findings, &first, rule_text(static_cast<Rule>(rule)).id,
                 tally->rule_counts[rule]);
  // Missing line feeds have a counter outside rule_counts; sharing first keeps the comma right
  // whether or not a rule came before.
  append_count(&findings, &first, MISSING_LINE_FEED_ID,
               tally->missing_line_feeds);
  if (!findings.empty())
    out.append("; findings: " + findings);
  out.push_back('\n');
  append_hint(&out, tally->utf8_files,
              " are well-formed UTF-8 (or the CR of a CR LF)",
              ": --utf8 (or charset = utf-8 in .editorconfig) accepts it");
  if (tally->binary_files != 0)
    out.append("tidyscan-each: hint: " + std::to_string(tally->binary_files) +
               (tally->binary_files == 1 ? " binary file" : " binary files") +
               " checked (a zero byte near the start): --skip-binary passes "
               "over them\n");
  append_hint(&out, tally->crlf_files,
              " are the CR of a CR LF (or well-formed UTF-8)",
              ": --crlf (or end_of_line = crlf in .editorconfig) accepts "
              "them");
  return out;
}
