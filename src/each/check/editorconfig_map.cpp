#include "editorconfig_map.h"

#include <algorithm>
#include <string_view>

#include "file_names.h"
#include "option_values.h"

namespace {

// The properties that matter, as the library gives them.
struct Properties {
  std::string_view charset, end_of_line, insert_final_newline, accept, tidyscan;
  bool has_accept, has_tidyscan;
};

Properties properties_that_matter(const EditorConfigProperties &all) {
  Properties properties = {};
  for (const auto &[name, value] : all) {
    if (name == "charset") {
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

std::string quoted(std::string_view value) { return shown_name(value); }

// tidyscan_accept's value, read as --accept='s.
bool read_accepted(std::string_view value, std::vector<int64_t> *accepted,
                   std::string *fault) {
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const std::string item(value.substr(start, comma - start));
    if (item.empty()) {
      *fault =
          ".editorconfig's tidyscan_accept has an empty item: " + quoted(value);
      return false;
    }
    const DecimalValue byte = read_decimal_value(item.c_str());
    if (!byte.valid) {
      *fault = ".editorconfig's tidyscan_accept wants decimal byte values: " +
               quoted(item);
      return false;
    }
    accepted->push_back(byte.value);
    if (comma == std::string_view::npos)
      return true;
    start = comma + 1;
  }
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return lowered;
}

} // namespace

FileRules rules_from_properties(const EditorConfigBase *base,
                                const EditorConfigProperties &all) {
  const Properties properties = properties_that_matter(all);
  const Properties *p = &properties;
  FileRules file = {};
  file.report_missing_line_feed = true;
  std::vector<int64_t> accepted = base->accepted;
  TextRules text = base->text;
  if (!p->charset.empty() && is_set(p->charset))
    text.utf8 = p->charset == "utf-8" || p->charset == "utf-8-bom";
  const std::string_view eol = p->end_of_line;
  if (eol == "lf" || eol == "crlf" || eol == "cr") {
    std::erase(accepted, 13);
    text.crlf = eol == "crlf";
    if (eol == "cr")
      accepted.push_back(13);
  }
  if (p->insert_final_newline == "false")
    file.report_missing_line_feed = false;
  else if (p->insert_final_newline == "true")
    file.report_missing_line_feed = true;
  if (p->has_accept && is_set(p->accept) &&
      !read_accepted(p->accept, &accepted, &file.fault))
    return file;
  const std::string tidyscan = lower(p->tidyscan);
  if (p->has_tidyscan && tidyscan == "skip")
    file.skip = true;
  else if (p->has_tidyscan && tidyscan != "unset")
    file.fault = ".editorconfig's tidyscan wants skip: " + quoted(p->tidyscan);
  file.rules =
      make_text_scan_rules(accepted, base->max_junk, base->keep_records, text);
  return file;
}
