/*
 * Holds one table with a row of texts per rule, and builds from it the finding messages, the count
 * phrases and the sets of rules a run can report. A row is found by using the Rule's value as the
 * index, so the rows must follow the enum's order, which is checked while compiling. A message
 * comes either from the row's own function or from its words and the finding's offset. The rule
 * sets are bit masks over the same Rule values: one is built from a run's layout settings, the
 * other from the status of each row's rule.
 */
#include "rule_texts.h"

#include <array>

#include "messages.h"

namespace {

using namespace std::string_view_literals;

// A row that stops after its category leaves append_message null. The bad byte and hidden
// character rows name a function because their messages also carry the byte's value or the code
// point. No row's words may begin with an earlier row's words and a space, since the job summary
// counts a message under the first row that matches its beginning.
constexpr std::array RULE_TEXTS = {
    RuleText{
        Rule::BAD_BYTE,
        "bad-byte",
        "bad_byte",
        "bad byte",
        "A byte that plain text does not hold.",
        "The file holds a byte that the run's rules do not accept: any but "
        "printable ASCII (32 to 126), tab (9) and line feed (10), but for "
        "well-formed UTF-8 other than C1 controls under --utf8 (charset = "
        "utf-8), the carriage return of a CR LF line end under --crlf "
        "(end_of_line = crlf), 160 to 255 under --latin1 (charset = latin1) "
        "and the values listed with --accept=.",
        "Remove the byte or replace it by one the rules accept. Where the "
        "project allows such bytes, declare them: charset = utf-8 in "
        ".editorconfig (--utf8) for UTF-8 text, end_of_line = crlf (--crlf) "
        "for CR LF line ends, --accept= for any other value.",
        "major",
        "Compatibility",
        append_bad_byte_message,
    },
    RuleText{
        Rule::TRAILING_WHITESPACE,
        "trailing-whitespace",
        "trailing_whitespace",
        "trailing white space",
        "Spaces or tabs at the end of a line.",
        "A space or tab stands right before a line end, or at the end of a "
        "file without a final line feed; the finding is the first of the "
        "run. The carriage return of a CR LF line end is no white space.",
        "Remove the white space at the end of the line "
        "(trim_trailing_whitespace = true in .editorconfig asks for this).",
        "minor",
        "Style",
    },
    RuleText{
        Rule::BLANK_AT_EOF,
        "blank-at-eof",
        "blank_at_eof",
        "blank line at end of file",
        "Blank lines at the end of the file.",
        "The file ends with one or more lines that are empty or hold only "
        "white space; the finding is the first of them.",
        "Remove the blank lines after the last line of text.",
        "minor",
        "Style",
    },
    RuleText{
        Rule::LINE_END,
        "line-end",
        "line_end",
        "line end of the wrong kind",
        "A line end other than the one the file must have.",
        "Under end_of_line = crlf (--eol=crlf) a line feed without a carriage "
        "return before it; under --eol=same a line end of another kind than "
        "the file's first one.",
        "Make every line end the one the project declares, for example with "
        "unix2dos or dos2unix.",
        "major",
        "Compatibility",
    },
    RuleText{
        Rule::FINAL_LINE_FEED,
        "final-line-feed",
        "final_line_feed",
        "final line feed where none may stand",
        "The file ends with a line feed where it must not.",
        "insert_final_newline = false (--final-newline=forbid) wants the "
        "file's last line without a line end, and the file ends with one.",
        "Remove the line end after the last line.",
        "minor",
        "Style",
    },
    RuleText{
        Rule::BOM,
        "bom",
        "bom",
        "byte order mark forbidden or missing",
        "A byte order mark where none may stand, or none where one must.",
        "Under charset = utf-8 (--bom=forbid) the file starts with a UTF-8 "
        "byte order mark; under charset = utf-8-bom (--bom=require) a "
        "non-empty file starts without one.",
        "Remove the byte order mark (EF BB BF) at the start of the file, or "
        "put one there, as the charset declared asks.",
        "major",
        "Compatibility",
    },
    RuleText{
        Rule::LONG_LINE,
        "long-line",
        "long_line",
        "line longer than allowed",
        "A line longer than the longest allowed.",
        "The line has more columns than max_line_length "
        "(--max-line-length=); the finding is the first column past it. A "
        "column is a code point under --utf8 and a byte otherwise; a tab is "
        "one column.",
        "Break the line, or raise max_line_length for these files.",
        "minor",
        "Style",
    },
    RuleText{
        Rule::TAB_IN_INDENT,
        "tab-in-indent",
        "tab_in_indent",
        "tab in indent",
        "A tab in the leading white space of a line.",
        "Under indent_style = space (--indent=space) a tab stands in a line's "
        "leading white space, as git's tab-in-indent finds it.",
        "Indent with spaces only (expand).",
        "minor",
        "Style",
    },
    RuleText{
        Rule::INDENT_WITH_NON_TAB,
        "indent-with-non-tab",
        "indent_with_non_tab",
        "indent with spaces",
        "Spaces in a line's indent where tabs are wanted.",
        "Under indent_style = tab (--indent=tab) a line's leading white space "
        "holds a tab width of spaces in a row (tab_width, else indent_size, "
        "else 8), as git's indent-with-non-tab finds it; the finding is the "
        "first of them.",
        "Indent with tabs (unexpand --first-only).",
        "minor",
        "Style",
    },
    RuleText{
        Rule::SPACE_BEFORE_TAB,
        "space-before-tab",
        "space_before_tab",
        "space before tab in indent",
        "A space right before a tab in a line's indent.",
        "Under indent_style = tab (--indent=tab) a space stands right before "
        "a tab in a line's leading white space, as git's space-before-tab "
        "finds it.",
        "Remove the space, or make the indent tabs only.",
        "minor",
        "Style",
    },
    RuleText{
        Rule::HIDDEN_UNICODE,
        "hidden-unicode",
        "hidden_unicode",
        "hidden character",
        "A character that shows nothing: a bidirectional control, an "
        "invisible format character or a tag.",
        "Under --hidden-unicode the file holds a bidirectional control, "
        "another character of General Category Cf of Unicode 15.0.0 (a zero "
        "width space, a word joiner, a soft hyphen, a byte order mark after "
        "offset 0, ...) or a tag character (U+E0000 to U+E007F), outside the "
        "emoji sequences that need a joiner or tags. These characters make "
        "text read one way and mean another: the Trojan Source attacks "
        "(CVE-2021-42574) reorder source code with bidirectional controls so "
        "that a reviewer reads one program and the compiler another, and "
        "zero width and tag characters hide words or instructions from the "
        "person reading text that tools and language models also read.",
        "See the character with cat -v (U+202E shows as M-bM-^@M-.) or in an "
        "editor's view of white space and invisible characters, and remove "
        "it; accept a code point a project needs with "
        "tidyscan_hidden_unicode_allow = U+200B in .editorconfig.",
        "critical",
        "Security",
        append_hidden_message,
    },
};

// Row i must belong to the Rule with value i: the second row, TRAILING_WHITESPACE, needs the value
// 1. Without this check a misplaced row would give one rule the id and texts of another, and
// nothing would fail.
constexpr bool rows_in_rule_order() {
  for (size_t i = 0; i < RULE_TEXTS.size(); ++i)
    if (static_cast<size_t>(RULE_TEXTS[i].rule) != i)
      return false;
  return true;
}
static_assert(rows_in_rule_order(), "one row for each rule, in Rule's order");
// Fewer rows than RULE_COUNT still compile; rule_text then gives the first row for the values left
// over.
static_assert(RULE_TEXTS.size() <= RULE_COUNT);

} // namespace

const RuleText &rule_text(Rule rule) {
  const size_t index = static_cast<size_t>(rule);
  // A value past the table gets the bad byte row, so the reference is to a real row for any
  // argument. It stays valid throughout the run, as the table is static.
  return RULE_TEXTS[index < RULE_TEXTS.size() ? index : 0];
}

void append_finding_message(std::string *out, const BadByte &finding) {
  const RuleText &text = rule_text(finding.rule);
  // Both functions named in the table begin with their row's words and a space, just as the text
  // put together below does: "tab in indent at offset 4". The job summary finds a message's rule
  // by that beginning, so a new function must keep to it.
  if (text.append_message != nullptr) {
    text.append_message(out, finding);
    return;
  }
  out->append(text.words);
  out->append(" at offset ");
  append_number(out, finding.offset);
}

void append_rule_count(std::string *out, Rule rule, int64_t count) {
  append_number(out, count);
  // Only a count of exactly 1 takes the singular; 0 gives "0 findings of bom".
  out->append(count == 1 ? " finding of " : " findings of ");
  out->append(rule_text(rule).id);
}

// A setting that asks for something adds the bit of its rule; one left off, at ANY or at zero adds
// none. With trailing_whitespace set and indents of tabs, and nothing else, the result has bits 1,
// 8 and 9: 2 + 256 + 512 = 770. BAD_BYTE and HIDDEN_UNICODE get no bit here, whatever the layout.
RuleSet layout_rule_set(const LayoutRules &layout) {
  RuleSet rules = 0;
  if (layout.trailing_whitespace)
    rules |= rule_bit(Rule::TRAILING_WHITESPACE);
  if (layout.blank_at_eof)
    rules |= rule_bit(Rule::BLANK_AT_EOF);
  if (layout.line_ends != LineEndRule::ANY)
    rules |= rule_bit(Rule::LINE_END);
  // Only FORBID has a Rule. A line feed missing at the end of a file is not a Rule: the formats
  // write it through their no_final_line_feed function, with a message of its own.
  if (layout.final_line_feed == FinalLineFeed::FORBID)
    rules |= rule_bit(Rule::FINAL_LINE_FEED);
  if (layout.bom != ByteOrderMark::ANY)
    rules |= rule_bit(Rule::BOM);
  if (layout.max_line_length > 0)
    rules |= rule_bit(Rule::LONG_LINE);
  if (layout.indent == IndentRule::SPACES)
    rules |= rule_bit(Rule::TAB_IN_INDENT);
  // An indent of tabs can be broken in two ways, each with its own rule and id, so this one
  // setting adds two bits.
  if (layout.indent == IndentRule::TABS)
    rules |=
        rule_bit(Rule::INDENT_WITH_NON_TAB) | rule_bit(Rule::SPACE_BEFORE_TAB);
  return rules;
}

RuleSet every_layout_rule() {
  RuleSet rules = 0;
  // Goes by each rule's status and not by a list, so a new row whose status is STATUS_LAYOUT joins
  // by itself, while layout_rule_set needs a line written for it.
  for (const RuleText &text : RULE_TEXTS)
    if (status_of_rule(text.rule) == STATUS_LAYOUT)
      rules |= rule_bit(text.rule);
  return rules;
}
