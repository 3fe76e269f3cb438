// What the formats write of each rule a finding can be about, in one table:
// its id (SARIF's ruleId, Code Climate's check_name), its JSON record type,
// its words in the line formats, its SARIF rule entry and Code Climate's
// severity and category. One more rule is one more row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan.h"

struct RuleText {
  Rule rule;
  std::string_view id;        // "trailing-whitespace"
  std::string_view json_type; // "trailing_whitespace"
  // The finding in words, before " at offset N": "trailing white space".
  std::string_view words;
  // SARIF's rule entry, in plain text.
  std::string_view short_description;
  std::string_view full_description;
  std::string_view help;
  // Code Climate's.
  std::string_view severity;
  std::string_view category;
  // The finding's message; null for `words` then " at offset N".
  void (*append_message)(std::string *out, const BadByte &finding) = nullptr;
};

// The row of `rule`.
const RuleText &rule_text(Rule rule);

// The finding's message: "bad byte 233 at offset 3", "trailing white space
// at offset 1".
void append_finding_message(std::string *out, const BadByte &finding);

// "COUNT findings of RULE-ID"
void append_rule_count(std::string *out, Rule rule, int64_t count);

// Which rules a run's findings may be of: bit r stands for Rule r.
using RuleSet = uint32_t;

constexpr RuleSet rule_bit(Rule rule) {
  return RuleSet{1} << static_cast<unsigned>(rule);
}

// The rules a scan under `layout` may find beside bad bytes.
RuleSet layout_rule_set(const LayoutRules &layout);

// Every rule but BAD_BYTE that a scan can be asked to find.
RuleSet every_layout_rule();
