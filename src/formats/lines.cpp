#include "lines.h"

#include "file_names.h"
#include "messages.h"
#include "rule_texts.h"

namespace {

// --- default: every line tidyscan writes, behind "NAME: " ---------------

// `shown` is the name as shown_name_view gives it, worked out once for all
// the lines of one call.
void put_prefix(std::string *out, std::string_view shown) {
  out->append(shown);
  out->append(": ");
}

// tidyscan's words for a bad byte; the rule's words, from a capital, for
// the findings of any other rule.
void default_finding(std::string *out, std::string_view shown,
                     const BadByte &finding) {
  put_prefix(out, shown);
  if (finding.rule == Rule::BAD_BYTE) {
    out->append("Bad ASCII (decimal ");
    append_number(out, finding.byte_value);
    out->append(") at offset ");
    append_number(out, finding.offset);
  } else {
    const size_t start = out->size();
    append_finding_message(out, finding);
    char &first = (*out)[start];
    if (first >= 'a' && first <= 'z')
      first = static_cast<char>(first - 32);
  }
  out->push_back('\n');
  put_prefix(out, shown);
  out->append("<Coordinates : line ");
  append_number(out, finding.line);
  out->append(" ; column ");
  append_number(out, finding.column);
  out->append(">\n");
}

void default_bad_bytes(std::string *out, std::string_view file,
                       const BadByte *records, const FindingPlace *,
                       size_t count) {
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  for (size_t i = 0; i < count; ++i)
    default_finding(out, shown, records[i]);
}

void default_no_final_line_feed(std::string *out, std::string_view file,
                                FileEnd) {
  std::string quoted;
  put_prefix(out, shown_name_view(file, &quoted));
  out->append("<file> is NOEOL\n");
}

void default_summary(std::string *out, std::string_view file, int64_t bad,
                     int64_t total, const BadByte *first,
                     const FindingPlace *) {
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  put_prefix(out, shown);
  out->append("Bad ASCII chars/Total bytes = ");
  append_number(out, bad);
  out->push_back('/');
  append_number(out, total);
  out->push_back('\n');
  if (first == nullptr)
    return;
  put_prefix(out, shown);
  out->append("First bad ASCII (decimal ");
  append_number(out, first->byte_value);
  out->append(") at offset ");
  append_number(out, first->offset);
  out->push_back('\n');
  put_prefix(out, shown);
  out->append("Coordinates: line ");
  append_number(out, first->line);
  out->append("; column ");
  append_number(out, first->column);
  out->push_back('\n');
}

// "RULE findings = COUNT", then the first as a finding is written.
void default_rule_summary(std::string *out, std::string_view file, Rule rule,
                          int64_t count, const BadByte &first,
                          const FindingPlace *) {
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  put_prefix(out, shown);
  out->append(rule_text(rule).id);
  out->append(" findings = ");
  append_number(out, count);
  out->push_back('\n');
  default_finding(out, shown, first);
}

// "RULE COUNT" for each rule whose findings a fix mended, after "fixed: "
// (or "would fix: " under --dry-run).
void append_fixed_counts(std::string *out, const FixedFile &fixed) {
  out->append(fixed.dry_run ? "would fix: " : "fixed: ");
  const struct {
    Rule rule;
    int64_t count;
  } counts[] = {{Rule::TRAILING_WHITESPACE, fixed.trailing_whitespace},
                {Rule::BLANK_AT_EOF, fixed.blank_at_eof},
                {Rule::LINE_END, fixed.line_ends}};
  bool first = true;
  auto separate = [&] {
    if (!first)
      out->append(", ");
    first = false;
  };
  for (const auto &entry : counts) {
    if (entry.count == 0)
      continue;
    separate();
    out->append(rule_text(entry.rule).id);
    out->push_back(' ');
    append_number(out, entry.count);
  }
  if (fixed.final_line_feed != 0) {
    separate();
    out->append("final-line-feed 1");
  }
  if (fixed.bom != 0) {
    separate();
    out->append(rule_text(Rule::BOM).id);
    out->append(" 1");
  }
}

void default_fixed(std::string *out, std::string_view file,
                   const FixedFile &fixed) {
  std::string quoted;
  put_prefix(out, shown_name_view(file, &quoted));
  append_fixed_counts(out, fixed);
  out->push_back('\n');
}

// --- gcc: NAME:LINE:COLUMN: SEVERITY: message, as gcc writes it ----------

void gcc_place(std::string *out, std::string_view shown, int64_t line,
               int64_t column) {
  out->append(shown);
  out->push_back(':');
  append_number(out, line);
  out->push_back(':');
  append_number(out, column);
  out->append(": ");
}

void gcc_bad_byte(std::string *out, std::string_view shown,
                  const BadByte &bad) {
  gcc_place(out, shown, bad.line, bad.column);
  out->append("error: ");
  append_finding_message(out, bad);
  out->push_back('\n');
}

void gcc_bad_bytes(std::string *out, std::string_view file,
                   const BadByte *records, const FindingPlace *, size_t count) {
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  for (size_t i = 0; i < count; ++i)
    gcc_bad_byte(out, shown, records[i]);
}

// gcc's own text and severity, at the place where the line feed belongs;
// without a place when the file's end could not be read again.
void gcc_no_final_line_feed(std::string *out, std::string_view file,
                            FileEnd end) {
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  if (end.line > 0)
    gcc_place(out, shown, end.line, end.column);
  else
    put_prefix(out, shown);
  out->append("warning: no newline at end of file\n");
}

// The count stands on a line of its own without a place, as gcc's "In
// function" lines do, which its readers pass over.
void gcc_summary(std::string *out, std::string_view file, int64_t bad,
                 int64_t total, const BadByte *first, const FindingPlace *) {
  if (first == nullptr)
    return;
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  put_prefix(out, shown);
  append_bad_count(out, bad, total);
  out->push_back('\n');
  gcc_bad_byte(out, shown, *first);
}

// "COUNT findings of RULE", then the first.
void gcc_rule_summary(std::string *out, std::string_view file, Rule rule,
                      int64_t count, const BadByte &first,
                      const FindingPlace *) {
  std::string quoted;
  const std::string_view shown = shown_name_view(file, &quoted);
  put_prefix(out, shown);
  append_rule_count(out, rule, count);
  out->push_back('\n');
  gcc_bad_byte(out, shown, first);
}

// A note at the file's first line, as gcc places notes about a whole file.
void gcc_fixed(std::string *out, std::string_view file,
               const FixedFile &fixed) {
  std::string quoted;
  gcc_place(out, shown_name_view(file, &quoted), 1, 1);
  out->append("note: ");
  append_fixed_counts(out, fixed);
  out->push_back('\n');
}

// --- github: workflow commands --------------------------------------------

// The runner decodes %25, %0D and %0A in a message, and %3A and %2C too in
// a property's value; it leaves any other %XX as it stands. A control byte
// is written as such a %XX, never raw: the log shows the workflow command,
// and a name's ESC or BEL would reach the terminal of whoever reads the log
// (ESC ]0;title BEL retitles it). Controls are C0, DEL, and the UTF-8 form
// of C1 (U+0080 to U+009F), which some terminals obey too.
void put_escaped(std::string *out, std::string_view text, bool property) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    const bool escaped = byte == '%' || byte < 32 || byte == 127 || c1 ||
                         (property && (byte == ':' || byte == ','));
    if (!escaped) {
      out->push_back(text[i]);
      continue;
    }
    append_percent_byte(out, byte);
    if (c1)
      append_percent_byte(out, static_cast<unsigned char>(text[++i]));
  }
}

void put_message(std::string *out, std::string_view text) {
  put_escaped(out, text, false);
}

void put_property(std::string *out, std::string_view value) {
  put_escaped(out, value, true);
}

// The name as the repository's path. The runner trims the property list,
// so a property always follows the name, lest a space that ends it go.
void github_command(std::string *out, const char *command,
                    std::string_view file, int64_t line) {
  out->append("::");
  out->append(command);
  out->append(" file=");
  put_property(out, without_dot_prefix(file));
  out->append(",line=");
  append_number(out, line);
}

void github_bad_byte(std::string *out, std::string_view file,
                     const BadByte &bad) {
  github_command(out, "error", file, bad.line);
  out->append(",col=");
  append_number(out, bad.column);
  out->append("::");
  append_finding_message(out, bad);
  out->push_back('\n');
}

void github_bad_bytes(std::string *out, std::string_view file,
                      const BadByte *records, const FindingPlace *,
                      size_t count) {
  for (size_t i = 0; i < count; ++i)
    github_bad_byte(out, file, records[i]);
}

// Findings about the whole file stand at its first line, as in SARIF.
void github_no_final_line_feed(std::string *out, std::string_view file,
                               FileEnd) {
  github_command(out, "error", file, 1);
  out->append("::");
  out->append(NO_FINAL_LINE_FEED_MESSAGE);
  out->push_back('\n');
}

void github_summary(std::string *out, std::string_view file, int64_t bad,
                    int64_t total, const BadByte *first, const FindingPlace *) {
  if (first == nullptr)
    return;
  github_command(out, "notice", file, 1);
  out->append("::");
  append_bad_count(out, bad, total);
  out->push_back('\n');
  github_bad_byte(out, file, *first);
}

void github_rule_summary(std::string *out, std::string_view file, Rule rule,
                         int64_t count, const BadByte &first,
                         const FindingPlace *) {
  github_command(out, "notice", file, 1);
  out->append("::");
  append_rule_count(out, rule, count);
  out->push_back('\n');
  github_bad_byte(out, file, first);
}

void github_fixed(std::string *out, std::string_view file,
                  const FixedFile &fixed) {
  github_command(out, "notice", file, 1);
  out->append("::");
  std::string words;
  append_fixed_counts(&words, fixed);
  put_message(out, words);
  out->push_back('\n');
}

void github_not_checked(std::string *out, std::string_view file,
                        std::string_view reason) {
  github_command(out, "error", file, 1);
  out->append("::");
  put_message(out, NOT_CHECKED_MESSAGE);
  put_message(out, reason);
  out->push_back('\n');
}

} // namespace

// What the line formats leave out writes nothing: a skipped name, for one,
// is no finding, and a line would fail a CI job that reads every line, or
// every annotation, as one.
const OutputFormat DEFAULT_FORMAT = {
    .name = "default",
    .bad_bytes = default_bad_bytes,
    .no_final_line_feed = default_no_final_line_feed,
    .summary = default_summary,
    .rule_summary = default_rule_summary,
    .fixed = default_fixed,
};

const OutputFormat GCC_FORMAT = {
    .name = "gcc",
    .bad_bytes = gcc_bad_bytes,
    .no_final_line_feed = gcc_no_final_line_feed,
    .summary = gcc_summary,
    .rule_summary = gcc_rule_summary,
    .fixed = gcc_fixed,
    .places_file_end = true,
};

const OutputFormat GITHUB_FORMAT = {
    .name = "github",
    .bad_bytes = github_bad_bytes,
    .no_final_line_feed = github_no_final_line_feed,
    .summary = github_summary,
    .rule_summary = github_rule_summary,
    .not_checked = github_not_checked,
    .fixed = github_fixed,
};
