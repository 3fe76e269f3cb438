#include "editorconfig_map.h"

#include <algorithm>
#include <string_view>

#include "accept_list.h"
#include "file_names.h"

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
      !read_accept_list(p->accept, ".editorconfig's tidyscan_accept", &accepted,
                        &file.fault))
    return file;
  const std::string tidyscan = lower(p->tidyscan);
  if (p->has_tidyscan && tidyscan == "skip")
    file.skip = true;
  else if (p->has_tidyscan && tidyscan != "unset")
    file.fault =
        ".editorconfig's tidyscan wants skip: " + shown_name(p->tidyscan);
  file.rules =
      make_text_scan_rules(accepted, base->max_junk, base->keep_records, text);
  return file;
}
