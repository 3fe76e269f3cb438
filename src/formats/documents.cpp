// JSON Lines, SARIF and Code Climate output of tidyscan-each. Every writer
// appends to the text of one file, which starts empty; the array formats
// put a comma between two findings of that text themselves and leave the
// comma between two files' texts to the separator.
#include "documents.h"

#include <signal.h>

#include "cli_limits.h"
#include "file_names.h"
#include "json_text.h"
#include "messages.h"
#include "rule_texts.h"
#include "version.h"

#ifndef TIDYSCAN_INFORMATION_URI
#error "TIDYSCAN_INFORMATION_URI must name the tool's documentation"
#endif

namespace {

// --- Shared pieces ---

// Elements of one array within a file's text: a comma before all but the
// first. A file's text holds nothing else, so empty means first.
void start_element(std::string *out) {
  if (!out->empty())
    out->push_back(',');
  out->push_back('\n');
}

const std::string_view BAD_BYTE_RULE = rule_text(Rule::BAD_BYTE).id;
constexpr std::string_view NO_FINAL_LINE_FEED_RULE = MISSING_LINE_FEED_ID;
constexpr std::string_view NOT_CHECKED_RULE = "not-checked";

// The message texts are those of --format=gcc and --format=github.
void append_summary_message(std::string *out, int64_t bad, int64_t total,
                            const BadByte &first) {
  append_bad_count(out, bad, total);
  out->append("; the first is ");
  append_bad_byte_message(out, first);
}

std::string not_checked_message(std::string_view reason) {
  std::string message(NOT_CHECKED_MESSAGE);
  message.append(reason);
  return message;
}

// --- JSON Lines ---

// {"text":...} for a UTF-8 name, {"bytes":base64} for any other.
void append_json_name(std::string *out, std::string_view name) {
  if (is_valid_utf8(name)) {
    out->append("{\"text\":");
    append_json_string(out, name);
  } else {
    out->append("{\"bytes\":\"");
    append_base64(out, name);
    out->push_back('"');
  }
  out->push_back('}');
}

void start_json_object(std::string *out, std::string_view type,
                       std::string_view file) {
  out->append("{\"type\":\"");
  out->append(type);
  out->append("\",\"file\":");
  append_json_name(out, file);
}

void append_json_position(std::string *out, const BadByte &record) {
  out->append("\"value\":");
  append_number(out, record.byte_value);
  out->append(",\"offset\":");
  append_number(out, record.offset);
  out->append(",\"line\":");
  append_number(out, record.line);
  out->append(",\"column\":");
  append_number(out, record.column);
}

// A hidden character's code point, name ("" without one) and class.
void append_json_hidden_character(std::string *out, const BadByte &record) {
  const auto value = static_cast<uint32_t>(record.byte_value);
  std::string code_point;
  append_code_point(&code_point, value);
  code_point.resize(std::min(code_point.find(' '), code_point.size()));
  out->append(",\"code_point\":\"");
  out->append(code_point);
  out->append("\",\"name\":");
  append_json_string(out, hidden_name(value));
  out->append(",\"class\":\"");
  out->append(hidden_class_id(hidden_class(value)));
  out->push_back('"');
}

// Each finding is a record of its rule's own type.
void json_bad_bytes(std::string *out, std::string_view file,
                    const BadByte *records, const FindingPlace *,
                    size_t count) {
  for (size_t i = 0; i < count; ++i) {
    start_json_object(out, rule_text(records[i].rule).json_type, file);
    out->push_back(',');
    append_json_position(out, records[i]);
    if (records[i].rule == Rule::HIDDEN_UNICODE)
      append_json_hidden_character(out, records[i]);
    out->append("}\n");
  }
}

void json_no_final_line_feed(std::string *out, std::string_view file, FileEnd) {
  start_json_object(out, "no_final_line_feed", file);
  out->append("}\n");
}

void json_fixed(std::string *out, std::string_view file,
                const FixedFile &fixed) {
  start_json_object(out, "fixed", file);
  out->append(fixed.dry_run ? ",\"dry_run\":true" : ",\"dry_run\":false");
  const struct {
    const char *key;
    int64_t count;
  } counts[] = {{"trailing_whitespace", fixed.trailing_whitespace},
                {"blank_at_eof", fixed.blank_at_eof},
                {"line_end", fixed.line_ends},
                {"final_line_feed", fixed.final_line_feed},
                {"bom", fixed.bom}};
  out->append(",\"counts\":{");
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) {
    if (i != 0)
      out->push_back(',');
    out->push_back('"');
    out->append(counts[i].key);
    out->append("\":");
    append_number(out, counts[i].count);
  }
  out->append("}}\n");
}

void json_summary(std::string *out, std::string_view file, int64_t bad,
                  int64_t total, const BadByte *first, const FindingPlace *) {
  start_json_object(out, "summary", file);
  out->append(",\"bad\":");
  append_number(out, bad);
  out->append(",\"total\":");
  append_number(out, total);
  if (first != nullptr) {
    out->append(",\"first\":{");
    append_json_position(out, *first);
    out->push_back('}');
  }
  out->append("}\n");
}

// {"type":"rule_summary","file":...,"rule":ID,"count":N,"first":{...}}
void json_rule_summary(std::string *out, std::string_view file, Rule rule,
                       int64_t count, const BadByte &first,
                       const FindingPlace *) {
  start_json_object(out, "rule_summary", file);
  out->append(",\"rule\":\"");
  out->append(rule_text(rule).id);
  out->append("\",\"count\":");
  append_number(out, count);
  out->append(",\"first\":{");
  append_json_position(out, first);
  out->append("}}\n");
}

void json_not_checked(std::string *out, std::string_view file,
                      std::string_view reason) {
  start_json_object(out, "error", file);
  out->append(",\"message\":");
  append_json_string(out, reason);
  out->append("}\n");
}

void json_file_end(std::string *out, std::string_view file, uint8_t status) {
  start_json_object(out, "file", file);
  out->append(",\"status\":");
  append_number(out, status);
  out->append("}\n");
}

void json_skipped(std::string *out, std::string_view file, SkipReason reason) {
  start_json_object(out, "skipped", file);
  out->append(",\"reason\":\"");
  out->append(skip_reason_name(reason));
  out->append("\"}\n");
}

// One "name":count member of an object, after a comma unless it is the first.
void append_count(std::string *out, bool *first, std::string_view name,
                  int64_t count) {
  out->append(*first ? "\"" : ",\"");
  *first = false;
  out->append(name);
  out->append("\":");
  append_number(out, count);
}

// The counts of --stats: files with findings, the skipped by reason and the
// findings by rule, each object with only the names counted.
void append_json_counts(std::string *out, const RunTally *tally) {
  out->append(",\"with_findings\":");
  append_number(out, tally->with_findings);
  out->append(",\"skipped_by\":{");
  bool first = true;
  for (size_t reason = 1; reason < SKIP_REASON_COUNT; ++reason)
    if (tally->skipped_by[reason] != 0)
      append_count(out, &first,
                   skip_reason_name(static_cast<SkipReason>(reason)),
                   tally->skipped_by[reason]);
  out->append("},\"findings\":{");
  first = true;
  for (size_t rule = 0; rule < RULE_COUNT; ++rule)
    if (tally->rule_counts[rule] != 0)
      append_count(out, &first, rule_text(static_cast<Rule>(rule)).id,
                   tally->rule_counts[rule]);
  if (tally->missing_line_feeds != 0)
    append_count(out, &first, MISSING_LINE_FEED_ID, tally->missing_line_feeds);
  out->append("}");
}

void json_run_end(std::string *out, const RunTally *tally, uint8_t status,
                  std::string_view) {
  out->append("{\"type\":\"end\",\"files\":");
  append_number(out, tally->files);
  out->append(",\"checked\":");
  append_number(out, tally->checked);
  out->append(",\"skipped\":");
  append_number(out, tally->skipped);
  out->append(",\"status\":");
  append_number(out, status);
  if (tally->counts_in_end)
    append_json_counts(out, tally);
  out->append("}\n");
}

// --- SARIF 2.1.0 ---

// One rule of tool.driver.rules; the descriptions are plain text.
void append_sarif_rule(std::string *out, std::string_view id,
                       std::string_view short_text, std::string_view full_text,
                       std::string_view help_text) {
  out->append("{\"id\":\"");
  out->append(id);
  out->append("\",\"shortDescription\":{\"text\":");
  append_json_string(out, short_text);
  out->append("},\"fullDescription\":{\"text\":");
  append_json_string(out, full_text);
  out->append("},\"help\":{\"text\":");
  append_json_string(out, help_text);
  out->append("}}");
}

// No columnKind counts bytes: the records this format receives have their
// columns in code points (the format's code_point_columns), and lines count
// line feeds, as the default newlineSequences ("\r\n" and "\n") do. The
// byteOffset of a bad byte is exact whatever the encoding.
void append_sarif_rule_of(std::string *out, Rule rule) {
  const RuleText &text = rule_text(rule);
  append_sarif_rule(out, text.id, text.short_description, text.full_description,
                    text.help);
}

// The rules entries: those of today's three, then one for each other rule
// the run may find, in Rule's order.
void sarif_run_start(std::string *out, RuleSet rules) {
  out->append(
      "{\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/"
      "errata01/os/schemas/sarif-schema-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"tidyscan\","
      "\"version\":\"" TIDYSCAN_VERSION "\","
      "\"informationUri\":\"" TIDYSCAN_INFORMATION_URI "\",\"rules\":[");
  append_sarif_rule_of(out, Rule::BAD_BYTE);
  out->push_back(',');
  append_sarif_rule(
      out, NO_FINAL_LINE_FEED_RULE, "The file does not end with a line feed.",
      "The file is not empty and its last byte is not a line feed (10).",
      "End the last line with a line feed.");
  out->push_back(',');
  append_sarif_rule(
      out, NOT_CHECKED_RULE, "The file could not be checked.",
      "The file is missing, is not a regular file, could not be opened or "
      "read, or its name is too long.",
      "Make the name a readable regular file, or leave it out of the list; "
      "--skip-non-regular passes over directories, symbolic links to them, "
      "dangling links and special files.");
  for (size_t r = 1; r < RULE_COUNT; ++r) {
    const Rule rule = static_cast<Rule>(r);
    if ((rules & rule_bit(rule)) == 0)
      continue;
    out->push_back(',');
    append_sarif_rule_of(out, rule);
  }
  out->append("]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[");
}

// The fingerprint of a finding on a line, in 16 hex digits: the 64-bit
// FNV-1a hash of the name (as the format gives it), the rule, the line's
// hash and the finding's rank among its equals, each ended by a zero byte.
// It stays the same while the line does, wherever the line moves.
void append_line_fingerprint(std::string *out, std::string_view file,
                             std::string_view rule, const FindingPlace &place);

// A result up to the start of its region's properties; `place`, when not
// null, gives its partial fingerprint.
void start_sarif_result(std::string *out, std::string_view rule,
                        std::string_view file, std::string_view message,
                        const FindingPlace *place = nullptr) {
  start_element(out);
  out->append("{\"ruleId\":\"");
  out->append(rule);
  out->append("\",\"level\":\"error\",\"message\":{\"text\":");
  append_json_string(out, message);
  if (place != nullptr) {
    out->append("},\"partialFingerprints\":{\"tidyscanLine/v1\":\"");
    append_line_fingerprint(out, without_dot_prefix(file), rule, *place);
    out->push_back('"');
  }
  out->append("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":"
              "{\"uri\":\"");
  append_name_uri(out, file);
  out->append("\"},\"region\":{");
}

void end_sarif_result(std::string *out) { out->append("}}}]}"); }

// What a fix does, in words, for a reader to choose it by.
std::string_view fix_description(Rule rule, const ByteReplacement &fix) {
  const bool inserts = fix.inserted_length != 0;
  switch (rule) {
  case Rule::TRAILING_WHITESPACE:
    return "Remove the trailing white space.";
  case Rule::BLANK_AT_EOF:
    return "Remove the blank lines at the end.";
  case Rule::BOM:
    return inserts ? "Add a byte order mark." : "Remove the byte order mark.";
  case Rule::FINAL_LINE_FEED:
    return "Add the final line end.";
  default:
    return inserts ? "Make the line end CR LF." : "Make the line end LF.";
  }
}

// The result's fix, after its locations: one change to its file, by byte
// offset and length, which cover any encoding exactly (a byte order mark
// takes no column, and a carriage return ends no line of its own). The
// inserted bytes are given as text and, the same, as the binary of the
// file's own encoding.
void end_sarif_result_with_fix(std::string *out, std::string_view file,
                               Rule rule, const ByteReplacement &fix) {
  out->append("}}}],\"fixes\":[{\"description\":{\"text\":\"");
  out->append(fix_description(rule, fix));
  out->append("\"},\"artifactChanges\":[{\"artifactLocation\":{\"uri\":\"");
  append_name_uri(out, file);
  out->append("\"},\"replacements\":[{\"deletedRegion\":{\"byteOffset\":");
  append_number(out, fix.offset);
  out->append(",\"byteLength\":");
  append_number(out, fix.length);
  out->push_back('}');
  if (fix.inserted_length != 0) {
    const std::string_view bytes(fix.inserted, fix.inserted_length);
    out->append(",\"insertedContent\":{\"text\":");
    append_json_string(out, bytes);
    out->append(",\"binary\":\"");
    append_base64(out, bytes);
    out->append("\"}");
  }
  out->append("}]}]}]}");
}

// The text and the byte positions cover the same bytes: those of the
// character that holds the bad byte, which a reader shows as one column.
// Without the character, the byte is taken for one.
void append_sarif_region(std::string *out, const BadByte &record,
                         const FindingPlace *place) {
  const CharacterSpan span =
      place != nullptr ? place->character
                       : CharacterSpan{record.column, 1, record.offset, 1};
  out->append("\"startLine\":");
  append_number(out, record.line);
  out->append(",\"startColumn\":");
  append_number(out, span.column);
  out->append(",\"endColumn\":");
  append_number(out, span.column + span.width);
  out->append(",\"byteOffset\":");
  append_number(out, span.offset);
  out->append(",\"byteLength\":");
  append_number(out, span.length);
}

// GitHub code scanning needs a start line in every result; a finding
// about the whole file stands at its first line.
void append_sarif_whole_file_region(std::string *out) {
  out->append("\"startLine\":1");
}

void sarif_bad_bytes(std::string *out, std::string_view file,
                     const BadByte *records, const FindingPlace *places,
                     size_t count) {
  std::string message;
  for (size_t i = 0; i < count; ++i) {
    message.clear();
    append_finding_message(&message, records[i]);
    const FindingPlace *place = places != nullptr ? &places[i] : nullptr;
    start_sarif_result(out, rule_text(records[i].rule).id, file, message,
                       place);
    append_sarif_region(out, records[i], place);
    if (place != nullptr && place->fix.offset >= 0)
      end_sarif_result_with_fix(out, file, records[i].rule, place->fix);
    else
      end_sarif_result(out);
  }
}

void sarif_no_final_line_feed(std::string *out, std::string_view file,
                              FileEnd end) {
  start_sarif_result(out, NO_FINAL_LINE_FEED_RULE, file,
                     NO_FINAL_LINE_FEED_MESSAGE);
  append_sarif_whole_file_region(out);
  if (end.fix.offset >= 0)
    end_sarif_result_with_fix(out, file, Rule::FINAL_LINE_FEED, end.fix);
  else
    end_sarif_result(out);
}

// A clean file's summary has nothing to report.
void sarif_summary(std::string *out, std::string_view file, int64_t bad,
                   int64_t total, const BadByte *first,
                   const FindingPlace *first_place) {
  if (first == nullptr)
    return;
  std::string message;
  append_summary_message(&message, bad, total, *first);
  start_sarif_result(out, BAD_BYTE_RULE, file, message, first_place);
  append_sarif_region(out, *first, first_place);
  end_sarif_result(out);
}

// "COUNT findings of RULE; the first is MESSAGE"
std::string rule_summary_message(Rule rule, int64_t count,
                                 const BadByte &first) {
  std::string message;
  append_rule_count(&message, rule, count);
  message.append("; the first is ");
  append_finding_message(&message, first);
  return message;
}

void sarif_rule_summary(std::string *out, std::string_view file, Rule rule,
                        int64_t count, const BadByte &first,
                        const FindingPlace *first_place) {
  start_sarif_result(out, rule_text(rule).id, file,
                     rule_summary_message(rule, count, first), first_place);
  append_sarif_region(out, first, first_place);
  end_sarif_result(out);
}

void sarif_not_checked(std::string *out, std::string_view file,
                       std::string_view reason) {
  start_sarif_result(out, NOT_CHECKED_RULE, file, not_checked_message(reason));
  append_sarif_whole_file_region(out);
  end_sarif_result(out);
}

// Why a name was skipped, in words.
std::string_view skip_words(SkipReason reason) {
  switch (reason) {
  case SkipReason::DIRECTORY:
    return "a directory, or a symbolic link to one";
  case SkipReason::NOT_REGULAR:
    return "not a regular file";
  case SkipReason::DANGLING_LINK:
    return "a symbolic link to nothing";
  case SkipReason::SUBMODULE:
    return "a git submodule";
  case SkipReason::DELETED:
    return "tracked by git, deleted from the work tree";
  case SkipReason::EDITORCONFIG:
    return "tidyscan = skip in .editorconfig";
  case SkipReason::UTF16:
    return "UTF-16 text, which is not checked";
  case SkipReason::GITATTRIBUTES:
    return "binary or -text in .gitattributes";
  case SkipReason::GENERATED:
    return "linguist-generated in .gitattributes";
  case SkipReason::VENDORED:
    return "linguist-vendored in .gitattributes";
  default:
    return skip_reason_name(reason);
  }
}

// The words of a binary file tell the scan's window.
void append_skip_words(std::string *out, SkipReason reason) {
  if (reason != SkipReason::BINARY) {
    out->append(skip_words(reason));
    return;
  }
  out->append("a zero byte in its first ");
  append_number(out, BINARY_WINDOW);
  out->append(" bytes");
}

// A skipped name is no result: the invocation notes it, at the level of a
// note, with the file's place, so that a reader can see what went unchecked.
void sarif_skip_note(std::string *notes, std::string_view file,
                     SkipReason reason) {
  start_element(notes);
  notes->append("{\"level\":\"note\",\"message\":{\"text\":\"skipped: ");
  notes->append(skip_reason_name(reason));
  notes->append(" (");
  append_skip_words(notes, reason);
  notes->append(")\"},\"locations\":[{\"physicalLocation\":{"
                "\"artifactLocation\":{\"uri\":\"");
  append_name_uri(notes, file);
  notes->append("\"}}}]}");
}

// The notes kept, then one that counts the skipped names past them.
void append_skip_notes(std::string *out, std::string_view notes,
                       const RunTally *tally) {
  out->append(notes);
  const int64_t left_out = tally->skipped - MOST_SKIP_NOTES;
  if (left_out <= 0)
    return;
  out->append(",\n{\"level\":\"note\",\"message\":{\"text\":\"");
  append_number(out, left_out);
  out->append(" more skipped names are not listed\"}}");
}

void sarif_run_end(std::string *out, const RunTally *tally, uint8_t status,
                   std::string_view notes) {
  out->append("\n],\"invocations\":[{\"executionSuccessful\":");
  out->append(status == STATUS_NOT_CHECKED ? "false" : "true");
  out->append(",\"exitCode\":");
  append_number(out, status);
  if (!notes.empty()) {
    out->append(",\"toolExecutionNotifications\":[");
    append_skip_notes(out, notes, tally);
    out->append("\n]");
  }
  out->append("}]}]}\n");
}

// The signals that stop a run, as SARIF's exitSignalName gives them.
const char *signal_name(int signal_number) {
  switch (signal_number) {
  case SIGINT:
    return "SIGINT";
  case SIGTERM:
    return "SIGTERM";
  case SIGHUP:
    return "SIGHUP";
  default:
    return "signal";
  }
}

// An invocation that did not run to its end: no exit code, the signal that
// ended it, and a notification that says what the results cover.
void sarif_run_stopped(std::string *out, const RunTally *tally,
                       int signal_number, std::string_view notes) {
  const std::string name = signal_name(signal_number);
  out->append("\n],\"invocations\":[{\"executionSuccessful\":false,"
              "\"exitSignalName\":\"");
  out->append(name);
  out->append("\",\"exitSignalNumber\":");
  append_number(out, signal_number);
  out->append(",\"toolExecutionNotifications\":[{\"level\":\"error\","
              "\"message\":{\"text\":");
  append_json_string(out, "The run was interrupted by " + name +
                              ": the results cover only the files checked "
                              "before it, and no file after them.");
  out->append("}}");
  if (!notes.empty()) {
    out->push_back(',');
    append_skip_notes(out, notes, tally);
    out->push_back('\n');
  }
  out->append("]}]}]}\n");
}

// --- Code Climate, as GitLab's code quality report reads it ---

// 64-bit FNV-1a over pieces, each ended by a zero byte.
struct Fnv {
  uint64_t hash = 0xcbf29ce484222325u;
  void mix_byte(unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  }
  void mix(std::string_view bytes) {
    for (const char c : bytes)
      mix_byte(static_cast<unsigned char>(c));
    mix_byte(0);
  }
  void mix_number(int64_t value) {
    std::string digits;
    append_number(&digits, value);
    mix(digits);
  }
};

void append_hex(std::string *out, uint64_t hash) {
  append_hex_digits(out, hash, 16, "0123456789abcdef");
}

void append_line_fingerprint(std::string *out, std::string_view file,
                             std::string_view rule, const FindingPlace &place) {
  Fnv fnv;
  fnv.mix(file);
  fnv.mix(rule);
  std::string line;
  append_hex(&line, place.line_hash);
  fnv.mix(line);
  fnv.mix_number(place.rank);
  append_hex(out, fnv.hash);
}

// 64-bit FNV-1a of the name (as location.path gives it), the rule and, for
// a finding about the whole file, nothing else; for a finding on a line,
// the line fingerprint (append_line_fingerprint). Without the line's hash
// (a caller that has none) the finding's offset stands in for it.
void append_fingerprint(std::string *out, std::string_view file,
                        std::string_view rule, int64_t offset,
                        const FindingPlace *place = nullptr) {
  if (place != nullptr) {
    append_line_fingerprint(out, file, rule, *place);
    return;
  }
  Fnv fnv;
  fnv.mix(file);
  fnv.mix(rule);
  if (offset >= 0)
    fnv.mix_number(offset);
  append_hex(out, fnv.hash);
}

// `offset` is that of the bad byte, or -1 for a finding about the whole
// file, which stands at line 1. GitLab wants the path relative to the
// repository and without a leading "./", which find(1) puts there.
void append_codeclimate_issue(std::string *out, std::string_view name,
                              std::string_view rule, std::string_view message,
                              std::string_view severity,
                              std::string_view category, int64_t offset,
                              int64_t line,
                              const FindingPlace *place = nullptr) {
  const std::string_view file = without_dot_prefix(name);
  start_element(out);
  out->append("{\"type\":\"issue\",\"check_name\":\"");
  out->append(rule);
  out->append("\",\"description\":");
  append_json_string(out, message);
  out->append(",\"categories\":[\"");
  out->append(category);
  out->append("\"],\"severity\":\"");
  out->append(severity);
  out->append("\",\"fingerprint\":\"");
  append_fingerprint(out, file, rule, offset, place);
  out->append("\",\"location\":{\"path\":");
  append_json_string(out, file);
  out->append(",\"lines\":{\"begin\":");
  append_number(out, line);
  out->append("}}}");
}

void codeclimate_run_start(std::string *out, RuleSet) { out->push_back('['); }

void codeclimate_finding(std::string *out, std::string_view file,
                         const BadByte &finding, std::string_view message,
                         const FindingPlace *place) {
  const RuleText &text = rule_text(finding.rule);
  append_codeclimate_issue(out, file, text.id, message, text.severity,
                           text.category, finding.offset, finding.line, place);
}

void codeclimate_bad_bytes(std::string *out, std::string_view file,
                           const BadByte *records, const FindingPlace *places,
                           size_t count) {
  std::string message;
  for (size_t i = 0; i < count; ++i) {
    message.clear();
    append_finding_message(&message, records[i]);
    codeclimate_finding(out, file, records[i], message,
                        places != nullptr ? &places[i] : nullptr);
  }
}

void codeclimate_no_final_line_feed(std::string *out, std::string_view file,
                                    FileEnd) {
  append_codeclimate_issue(out, file, NO_FINAL_LINE_FEED_RULE,
                           NO_FINAL_LINE_FEED_MESSAGE, "minor", "Style", -1, 1);
}

void codeclimate_summary(std::string *out, std::string_view file, int64_t bad,
                         int64_t total, const BadByte *first,
                         const FindingPlace *first_place) {
  if (first == nullptr)
    return;
  std::string message;
  append_summary_message(&message, bad, total, *first);
  codeclimate_finding(out, file, *first, message, first_place);
}

void codeclimate_rule_summary(std::string *out, std::string_view file,
                              Rule rule, int64_t count, const BadByte &first,
                              const FindingPlace *first_place) {
  codeclimate_finding(out, file, first,
                      rule_summary_message(rule, count, first), first_place);
}

void codeclimate_not_checked(std::string *out, std::string_view file,
                             std::string_view reason) {
  append_codeclimate_issue(out, file, NOT_CHECKED_RULE,
                           not_checked_message(reason), "critical", "Bug Risk",
                           -1, 1);
}

void codeclimate_run_end(std::string *out, const RunTally *, uint8_t,
                         std::string_view) {
  out->append("\n]\n");
}

// The issues found before the signal are still an array.
void codeclimate_run_stopped(std::string *out, const RunTally *, int,
                             std::string_view) {
  out->append("\n]\n");
}

} // namespace

const OutputFormat JSON_FORMAT = {
    .name = "json",
    .bad_bytes = json_bad_bytes,
    .no_final_line_feed = json_no_final_line_feed,
    .summary = json_summary,
    .rule_summary = json_rule_summary,
    .not_checked = json_not_checked,
    .fixed = json_fixed,
    .file_end = json_file_end,
    .skipped = json_skipped,
    .run_end = json_run_end,
};

// A skipped name is no result of SARIF's, nor an issue for GitLab to show:
// SARIF notes it for the run's end, and Code Climate leaves it out.
const OutputFormat SARIF_FORMAT = {
    .name = "sarif",
    .separator = ",",
    .run_start = sarif_run_start,
    .bad_bytes = sarif_bad_bytes,
    .no_final_line_feed = sarif_no_final_line_feed,
    .summary = sarif_summary,
    .rule_summary = sarif_rule_summary,
    .not_checked = sarif_not_checked,
    .skip_note = sarif_skip_note,
    .run_end = sarif_run_end,
    .code_point_columns = true,
    .line_fingerprints = true,
    .replacement_fixes = true,
    .run_stopped = sarif_run_stopped,
};

const OutputFormat CODECLIMATE_FORMAT = {
    .name = "codeclimate",
    .separator = ",",
    .run_start = codeclimate_run_start,
    .bad_bytes = codeclimate_bad_bytes,
    .no_final_line_feed = codeclimate_no_final_line_feed,
    .summary = codeclimate_summary,
    .rule_summary = codeclimate_rule_summary,
    .not_checked = codeclimate_not_checked,
    .run_end = codeclimate_run_end,
    .line_fingerprints = true,
    .run_stopped = codeclimate_run_stopped,
};
