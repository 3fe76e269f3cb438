/*
 * Reads back the workflow commands that the github format writes and makes a Markdown summary of
 * them, with counts and a table of findings. take_github_text cuts the text into lines; an
 * "::error" line adds to the counts in StepSummary and, up to a limit, to its rows, and
 * step_summary_markdown then writes them out. Nothing of an unfinished line is kept between calls,
 * so each call needs whole lines.
 */
#include "step_summary.h"

#include "messages.h"
#include "rule_texts.h"

namespace {

// The annotation's %XX back to its byte for those the github format
// escapes in `text` and that Markdown can show: "%", and in a property ":"
// and ",". Control bytes stay as %XX.
std::string unescaped(std::string_view text, bool property) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view next = text.substr(i, 3);
    if (next == "%25" || (property && (next == "%3A" || next == "%2C"))) {
      plain.push_back(next == "%25" ? '%' : next == "%3A" ? ':' : ',');
      // Jumping past the whole escape decodes it once only: "%250A" gives the text "%0A", which is
      // not decoded again.
      i += 2;
    } else {
      plain.push_back(text[i]);
    }
  }
  return plain;
}

int64_t number_of(std::string_view digits) {
  int64_t value = 0;
  for (const char c : digits) {
    // Empty digits give 0 as well, so a property left out, such as the column of a file that could
    // not be checked, reads as 0.
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The property `name` ("line=") of "file=...,line=...,col=...", or empty.
std::string_view property(std::string_view properties, std::string_view name) {
  // Cutting at raw commas works because the github format writes a comma within a name as %2C. The
  // value must therefore be unescaped after the cut, never before it.
  while (!properties.empty()) {
    const size_t comma = std::min(properties.find(','), properties.size());
    const std::string_view item = properties.substr(0, comma);
    if (item.substr(0, name.size()) == name)
      return item.substr(name.size());
    properties.remove_prefix(std::min(comma + 1, properties.size()));
  }
  return {};
}

void count_kind(StepSummary *summary, std::string_view message) {
  if (message == NO_FINAL_LINE_FEED_MESSAGE) {
    ++summary->no_final_line_feed;
    return;
  }
  if (message.substr(0, NOT_CHECKED_MESSAGE.size()) == NOT_CHECKED_MESSAGE) {
    ++summary->not_checked;
    return;
  }
  // The space required after the words keeps them from matching the start of a longer word. A
  // value without a row of its own has the bad byte words, which r = 0 has tried already, so its
  // count stays 0.
  for (size_t r = 0; r < RULE_COUNT; ++r) {
    const std::string_view words = rule_text(static_cast<Rule>(r)).words;
    if (message.substr(0, words.size()) == words &&
        message.substr(words.size(), 1) == " ") {
      ++summary->by_rule[r];
      return;
    }
  }
  ++summary->other;
}

void take_annotation(StepSummary *summary, std::string_view line) {
  constexpr std::string_view ERROR = "::error ";
  // Notices, which carry counts and reports of fixes, are no findings and are passed over.
  if (line.substr(0, ERROR.size()) != ERROR)
    return;
  line.remove_prefix(ERROR.size());
  // A colon in a name is written as %3A, so the first "::" ends the properties.
  const size_t end = line.find("::");
  if (end == std::string_view::npos)
    return;
  const std::string_view properties = line.substr(0, end);
  const std::string message = unescaped(line.substr(end + 2), false);
  count_kind(summary, message);
  ++summary->findings;
  // Findings past the limit are still counted; findings less rows gives the "and N more" line at
  // the end.
  if (summary->rows.size() < MOST_SUMMARY_ROWS)
    summary->rows.push_back({unescaped(property(properties, "file="), true),
                             number_of(property(properties, "line=")),
                             number_of(property(properties, "col=")), message});
}

// Text for a table's cell: Markdown's punctuation escaped with a
// backslash, which CommonMark allows before any ASCII punctuation, so that
// a name shows as it is and a "|" does not end the cell.
void append_cell(std::string *out, std::string_view text) {
  for (const char c : text) {
    if (std::string_view("\\`*_[]<>|&~!#").find(c) != std::string_view::npos)
      out->push_back('\\');
    out->push_back(c);
  }
}

void append_count_row(std::string *out, std::string_view what, int64_t count) {
  if (count == 0)
    return;
  out->append("| ");
  append_cell(out, what);
  out->append(" | ").append(std::to_string(count)).append(" |\n");
}

} // namespace

void take_github_text(StepSummary *summary, std::string_view text) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    take_annotation(summary, text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

std::string step_summary_markdown(const StepSummary &summary,
                                  const RunTally &tally, uint8_t status) {
  std::string out = "### tidyscan-each\n\n";
  out.append(std::to_string(tally.files)).append(" files, ");
  out.append(std::to_string(tally.checked)).append(" checked, ");
  out.append(std::to_string(tally.skipped)).append(" skipped; status ");
  out.append(std::to_string(status)).append(".\n\n");
  if (summary.findings == 0) {
    out.append("No findings.\n\n");
    return out;
  }
  out.append("| rule | findings |\n| --- | ---: |\n");
  for (size_t r = 0; r < RULE_COUNT; ++r)
    append_count_row(&out, rule_text(static_cast<Rule>(r)).id,
                     summary.by_rule[r]);
  append_count_row(&out, "no-final-line-feed", summary.no_final_line_feed);
  append_count_row(&out, "not-checked", summary.not_checked);
  append_count_row(&out, "other", summary.other);
  out.append("\n| file | line | column | message |\n"
             "| --- | ---: | ---: | --- |\n");
  for (const SummaryRow &row : summary.rows) {
    out.append("| ");
    append_cell(&out, row.file);
    out.append(" | ").append(std::to_string(row.line)).append(" | ");
    // 0 stands for no column given, so the cell stays empty.
    if (row.column != 0)
      out.append(std::to_string(row.column));
    out.append(" | ");
    append_cell(&out, row.message);
    out.append(" |\n");
  }
  const int64_t more =
      summary.findings - static_cast<int64_t>(summary.rows.size());
  out.append("\n");
  if (more > 0)
    out.append("and ")
        .append(std::to_string(more))
        .append(more == 1 ? " more finding" : " more findings")
        .append(", in the job's log.\n\n");
  return out;
}
