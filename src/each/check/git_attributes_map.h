// What git's attributes make of a file's check under --gitattributes:
// binary, -text and working-tree-encoding=UTF-16 skip it, linguist-generated
// and linguist-vendored too under --skip-generated; eol decides its line
// ends, and whitespace git's whitespace rules where .editorconfig says
// nothing of them.
#pragma once

#include <cstdint>
#include <string>

#include "editorconfig_map.h"
#include "format.h"
#include "git_attributes.h"
#include "scan.h"

enum class AttributeLineEnds : uint8_t { ANY, LF, CRLF };

// git's whitespace rules, as its core.whitespace and whitespace attribute
// name them.
struct GitWhitespace {
  bool blank_at_eol;
  bool blank_at_eof;
  bool space_before_tab;
  bool indent_with_non_tab;
  bool tab_in_indent;
  bool cr_at_eol;
  int64_t tab_width;
};

// What a file's attributes ask.
struct AttributeVerdict {
  SkipReason skip = SkipReason::NONE;
  AttributeLineEnds line_ends = AttributeLineEnds::ANY;
  bool has_whitespace = false; // whitespace set, unset or a value
  GitWhitespace whitespace = {};
};

AttributeVerdict attribute_verdict(const NameAttributes &attributes,
                                   bool skip_generated);

// git's reading of a whitespace attribute's value: its default rules
// (blank-at-eol, blank-at-eof, space-before-tab, a tab width of 8) changed
// by each comma-separated name, or by "-" and the name.
GitWhitespace parse_git_whitespace(std::string_view value);

// Whether the verdict changes the rules of a file it does not skip.
bool changes_rules(const AttributeVerdict *verdict);

// Where the attributes' line ends and EditorConfig's end_of_line disagree,
// the words that say which counts ("eol=crlf over end_of_line = lf");
// empty where they agree or one is silent.
std::string line_end_disagreement(const AttributeVerdict *verdict,
                                  const EditorConfigProperties *properties);

// `base` (the file's rules without the attributes) with the verdict's line
// ends and, where the file's EditorConfig `properties` (null without
// --editorconfig) say nothing of them, its whitespace rules.
ScanRules rules_with_attributes(const ScanRules *base,
                                const AttributeVerdict *verdict,
                                const EditorConfigProperties *properties);
