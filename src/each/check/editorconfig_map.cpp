#include "editorconfig_map.h"

#include <algorithm>
#include <string_view>

#include "accept_list.h"
#include "file_names.h"
#include "option_values.h"
#include "rule_texts.h"

namespace {

// The properties that matter, as the library gives them.
struct Properties {
  std::string_view charset, end_of_line, insert_final_newline, accept, tidyscan;
  bool has_accept, has_tidyscan;
  // Those that turn layout rules on; empty when not given.
  std::string_view trim_trailing_whitespace, blank_at_eof, max_line_length,
      indent_style, indent_size, tab_width;
  // Those of the hidden-character rule.
  std::string_view hidden_unicode, hidden_unicode_allow;
};

Properties properties_that_matter(const EditorConfigProperties &all) {
  Properties properties = {};
  for (const auto &[name, value] : all) {
    if (name == "trim_trailing_whitespace") {
      properties.trim_trailing_whitespace = value;
    } else if (name == "tidyscan_hidden_unicode") {
      properties.hidden_unicode = value;
    } else if (name == "tidyscan_hidden_unicode_allow") {
      properties.hidden_unicode_allow = value;
    } else if (name == "tidyscan_blank_at_eof") {
      properties.blank_at_eof = value;
    } else if (name == "max_line_length") {
      properties.max_line_length = value;
    } else if (name == "indent_style") {
      properties.indent_style = value;
    } else if (name == "indent_size") {
      properties.indent_size = value;
    } else if (name == "tab_width") {
      properties.tab_width = value;
    } else if (name == "charset") {
      properties.charset = value;
    } else if (name == "end_of_line") {
      properties.end_of_line = value;
    } else if (name == "insert_final_newline") {
      properties.insert_final_newline = value;
    } else if (name == "tidyscan_accept") {
      properties.accept = value;
      properties.has_accept = true;
    } else if (name == "tidyscan") {
      properties.tidyscan = value;
      properties.has_tidyscan = true;
    }
  }
  return properties;
}

// "unset" takes a property back, as EditorConfig has it.
bool is_set(std::string_view value) { return value != "unset"; }

std::string lower(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return lowered;
}

// "given" and not "unset".
bool is_given(std::string_view value) {
  return !value.empty() && is_set(value);
}

// A fault names the property and shows its value as names are shown.
std::string wants(std::string_view property, std::string_view what,
                  std::string_view value) {
  return ".editorconfig's " + std::string(property) + " wants " +
         std::string(what) + ": " + shown_name(value);
}

// true or false into `*on`. Any other given value is a fault for a
// property of our own; EditorConfig's own properties ignore a value they do
// not know (the run tells of it once, by its line: editorconfig_notes).
bool read_switch(std::string_view property, std::string_view value, bool *on,
                 std::string *fault, bool own) {
  if (!is_given(value))
    return true;
  const std::string lowered = lower(value);
  if (lowered == "true" || lowered == "false") {
    *on = lowered == "true";
    return true;
  }
  if (!own)
    return true;
  *fault = wants(property, "true or false", value);
  return false;
}

bool is_known_charset(std::string_view charset) {
  return charset == "utf-8" || charset == "utf-8-bom" || charset == "latin1" ||
         charset == "utf-16be" || charset == "utf-16le";
}

// charset: UTF-8 with its byte order mark forbidden or required, Latin-1,
// UTF-16 (not checked); any other value is ignored, as EditorConfig has it.
void apply_charset(std::string_view charset, TextRules *text, bool *latin1,
                   FileRules *file) {
  if (!is_given(charset) || !is_known_charset(charset))
    return;
  text->utf8 = charset == "utf-8" || charset == "utf-8-bom";
  *latin1 = charset == "latin1";
  if (charset == "utf-8")
    text->layout.bom = ByteOrderMark::FORBID;
  else if (charset == "utf-8-bom")
    text->layout.bom = ByteOrderMark::REQUIRE;
  if (charset == "utf-16be" || charset == "utf-16le") {
    file->skip = true;
    file->utf16 = true;
  }
}

// end_of_line: lf is the byte rule (13 is bad); crlf accepts CR LF and
// finds a bare line feed; cr accepts every CR, and the file ends in one.
void apply_end_of_line(std::string_view eol, std::vector<int64_t> *accepted,
                       TextRules *text) {
  if (eol != "lf" && eol != "crlf" && eol != "cr")
    return;
  std::erase(*accepted, 13);
  text->crlf = eol == "crlf";
  text->layout.line_ends = eol == "crlf" ? LineEndRule::CRLF : LineEndRule::ANY;
  text->layout.cr_line_ends = eol == "cr";
  text->layout.lf_declared = eol == "lf";
  if (eol == "cr")
    accepted->push_back(13);
}

// The layout rules of the properties that turn them on. A value that
// EditorConfig's own properties do not take is ignored; one that ours,
// tidyscan_blank_at_eof, does not take is a fault.
bool apply_layout(const Properties *p, LayoutRules *layout,
                  std::string *fault) {
  if (!read_switch("trim_trailing_whitespace", p->trim_trailing_whitespace,
                   &layout->trailing_whitespace, fault, false) ||
      !read_switch("tidyscan_blank_at_eof", p->blank_at_eof,
                   &layout->blank_at_eof, fault, true))
    return false;
  int64_t length = 0;
  if (is_given(p->max_line_length)) {
    if (lower(p->max_line_length) == "off")
      layout->max_line_length = 0;
    else if (read_width_value(p->max_line_length, &length))
      layout->max_line_length = length;
  }
  if (is_given(p->indent_style)) {
    const std::string style = lower(p->indent_style);
    if (style == "tab" || style == "space")
      layout->indent = style == "tab" ? IndentRule::TABS : IndentRule::SPACES;
  }
  // A tab's width is tab_width, else a number of indent_size.
  int64_t indent_size = 0;
  if (is_given(p->indent_size) && lower(p->indent_size) != "tab" &&
      !read_width_value(p->indent_size, &indent_size))
    indent_size = 0;
  int64_t tab_width = 0;
  if (is_given(p->tab_width) && !read_width_value(p->tab_width, &tab_width))
    tab_width = 0;
  if (tab_width != 0)
    layout->tab_width = tab_width;
  else if (indent_size != 0)
    layout->tab_width = indent_size;
  return true;
}

// One code point written U+XXXX (four to six hex digits, either case), of a
// character: not above U+10FFFF, no surrogate.
bool read_code_point(std::string_view text, uint32_t *code_point) {
  if (text.size() < 6 || text.size() > 8 ||
      (text[0] != 'U' && text[0] != 'u') || text[1] != '+')
    return false;
  uint32_t value = 0;
  for (const char c : text.substr(2)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0)
      return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *code_point = value;
  return true;
}

// tidyscan_hidden_unicode_allow: code points such as U+200B,U+2060, spaces
// around the commas allowed, no more than the rules hold.
bool read_allowed_code_points(std::string_view value, HiddenRules *hidden) {
  hidden->allowed_count = 0;
  while (true) {
    const size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && item.front() == ' ')
      item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ')
      item.remove_suffix(1);
    uint32_t code_point = 0;
    if (hidden->allowed_count == MOST_ALLOWED_HIDDEN ||
        !read_code_point(item, &code_point))
      return false;
    hidden->allowed[hidden->allowed_count++] = code_point;
    if (comma == std::string_view::npos)
      return true;
    value.remove_prefix(comma + 1);
  }
}

// tidyscan_hidden_unicode and tidyscan_hidden_unicode_allow.
bool apply_hidden(const Properties *p, HiddenRules *hidden,
                  std::string *fault) {
  if (!read_switch("tidyscan_hidden_unicode", p->hidden_unicode, &hidden->on,
                   fault, true))
    return false;
  if (p->hidden_unicode_allow == "unset") {
    hidden->allowed_count = 0;
  } else if (!p->hidden_unicode_allow.empty() &&
             !read_allowed_code_points(p->hidden_unicode_allow, hidden)) {
    *fault = wants("tidyscan_hidden_unicode_allow",
                   "up to " + std::to_string(MOST_ALLOWED_HIDDEN) +
                       " code points such as U+200B,U+2060",
                   p->hidden_unicode_allow);
    return false;
  }
  return true;
}

// The accepted values with Latin-1's letters and signs, 160 to 255.
std::vector<int64_t> with_latin1(std::vector<int64_t> accepted, bool latin1) {
  if (latin1)
    for (int64_t value = 160; value <= 255; ++value)
      accepted.push_back(value);
  return accepted;
}

// The rules collect every finding for its record but under --summary, where
// they collect only where the first finding of each rule is wanted beside
// the scan's first one, and under --quiet. A scan under --quiet stops at its
// first finding only without layout rules: with them, a first finding of
// one rule would hide the status bit of another.
ScanRules make_rules(const EditorConfigBase *base,
                     const std::vector<int64_t> &accepted, bool latin1,
                     const TextRules &text) {
  const bool layout = layout_rule_set(text.layout) != 0;
  const bool quiet = !base->keep_records && !base->summary;
  const bool by_rule = layout || text.hidden.on;
  const bool collect = base->keep_records || (base->summary && by_rule);
  return make_text_scan_rules(with_latin1(accepted, latin1),
                              quiet && layout ? NO_LIMIT : base->max_junk,
                              collect, text);
}

} // namespace

ScanRules rules_from_settings(const EditorConfigBase *base) {
  return make_rules(base, base->accepted, base->latin1, base->text);
}

FileRules rules_from_properties(const EditorConfigBase *base,
                                const EditorConfigProperties &all) {
  const Properties properties = properties_that_matter(all);
  const Properties *p = &properties;
  FileRules file = {};
  file.report_missing_line_feed = true;
  std::vector<int64_t> accepted = base->accepted;
  TextRules text = base->text;
  bool latin1 = base->latin1;
  apply_charset(p->charset, &text, &latin1, &file);
  apply_end_of_line(p->end_of_line, &accepted, &text);
  if (p->insert_final_newline == "false")
    text.layout.final_line_feed = FinalLineFeed::FORBID;
  else if (p->insert_final_newline == "true")
    text.layout.final_line_feed = FinalLineFeed::REQUIRE;
  file.report_missing_line_feed =
      text.layout.final_line_feed == FinalLineFeed::REQUIRE;
  if (p->has_accept && is_set(p->accept) &&
      !read_accept_list(p->accept, ".editorconfig's tidyscan_accept", &accepted,
                        &file.fault))
    return file;
  if (!apply_layout(p, &text.layout, &file.fault) ||
      !apply_hidden(p, &text.hidden, &file.fault))
    return file;
  // A Latin-1 file holds no UTF-8, and so no hidden character.
  if (latin1)
    text.hidden.on = false;
  const std::string tidyscan = lower(p->tidyscan);
  if (p->has_tidyscan && tidyscan == "skip")
    file.skip = true;
  else if (p->has_tidyscan && tidyscan != "unset")
    file.fault =
        ".editorconfig's tidyscan wants skip: " + shown_name(p->tidyscan);
  file.rules = make_rules(base, accepted, latin1, text);
  return file;
}

namespace {

// The values an EditorConfig property we use takes, but for "unset"; null
// for another property.
struct KnownValues {
  const char *property;
  const char *values; // as the note shows them
  bool (*takes)(std::string_view lowered);
};

bool is_switch(std::string_view v) { return v == "true" || v == "false"; }
bool is_width(std::string_view v) {
  int64_t width = 0;
  return read_width_value(v, &width);
}

const KnownValues KNOWN_VALUES[] = {
    {"charset", "latin1, utf-8, utf-8-bom, utf-16be, utf-16le",
     is_known_charset},
    {"end_of_line", "lf, crlf, cr",
     [](std::string_view v) { return v == "lf" || v == "crlf" || v == "cr"; }},
    {"insert_final_newline", "true, false", is_switch},
    {"trim_trailing_whitespace", "true, false", is_switch},
    {"indent_style", "tab, space",
     [](std::string_view v) { return v == "tab" || v == "space"; }},
    {"indent_size", "a number of columns from 1, tab",
     [](std::string_view v) { return v == "tab" || is_width(v); }},
    {"tab_width", "a number of columns from 1", is_width},
    {"max_line_length", "a number of columns from 1, off",
     [](std::string_view v) { return v == "off" || is_width(v); }},
};

std::string_view trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos)
    return {};
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// The note for one line "name = value", if its value is not known.
void note_line(std::string_view path, size_t number, std::string_view line,
               std::vector<std::string> *notes) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos)
    return;
  const std::string name = lower(trimmed(line.substr(0, equals)));
  const std::string_view value = trimmed(line.substr(equals + 1));
  const std::string lowered = lower(value);
  if (value.empty() || lowered == "unset")
    return;
  for (const KnownValues &known : KNOWN_VALUES)
    if (name == known.property && !known.takes(lowered))
      notes->push_back(shown_name(path) + ", line " + std::to_string(number) +
                       ": " + name + " = " + shown_name(value) +
                       " is no value EditorConfig knows, and is ignored (" +
                       name + " takes " + known.values + ")");
}

} // namespace

std::vector<std::string> unknown_value_notes(std::string_view path,
                                             std::string_view bytes) {
  std::vector<std::string> notes;
  size_t number = 0;
  while (!bytes.empty()) {
    ++number;
    const size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = trimmed(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (!line.empty() && line[0] != '#' && line[0] != ';' && line[0] != '[')
      note_line(path, number, line, &notes);
  }
  return notes;
}
