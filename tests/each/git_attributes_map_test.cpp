// What git's whitespace attribute and eol make of a file's rules: git's
// reading of the whitespace list (its default, names it takes by their
// start, "-" before a name, tabwidth=, the pair it cannot hold), and which
// of them .editorconfig's own properties override.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git_attributes_map.h"

namespace {

struct WhitespaceCase {
  const char *value;
  GitWhitespace want; // blank-at-eol, blank-at-eof, space-before-tab,
                      // indent-with-non-tab, tab-in-indent, cr-at-eol, width
};

TEST(GitWhitespace, ReadsTheListAsGitDoes) {
  const WhitespaceCase cases[] = {
      // An empty list leaves git's default.
      {"", {true, true, true, false, false, false, 8}},
      {"-trailing-space", {false, false, true, false, false, false, 8}},
      {"-blank-at-eol", {false, true, true, false, false, false, 8}},
      {"tab-in-indent,tabwidth=4", {true, true, true, false, true, false, 4}},
      // A name is taken by its start, the first of git's order that it
      // begins: "blank" is blank-at-eol, "-space" space-before-tab; blanks
      // before a name are passed over, those after it are part of it.
      {"-blank", {false, true, true, false, false, false, 8}},
      {" -space, cr", {true, true, false, false, false, true, 8}},
      {"-space ,cr", {true, true, true, false, false, true, 8}},
      // git cannot hold both, and drops tab-in-indent.
      {"tab-in-indent,indent-with-non-tab",
       {true, true, true, true, false, false, 8}},
      // A width out of 1..63 is ignored, and so is a name git lacks.
      {"tabwidth=64,tabwidth=0,no-such-rule",
       {true, true, true, false, false, false, 8}},
      // Commas in a row are passed over as blanks are; a lone "-" ends the
      // list.
      {"-trailing-space,,indent-with-non-tab",
       {false, false, true, true, false, false, 8}},
      {"-,indent-with-non-tab", {true, true, true, false, false, false, 8}},
  };
  for (const WhitespaceCase &c : cases) {
    const GitWhitespace got = parse_git_whitespace(c.value);
    SCOPED_TRACE(c.value);
    EXPECT_EQ(got.blank_at_eol, c.want.blank_at_eol);
    EXPECT_EQ(got.blank_at_eof, c.want.blank_at_eof);
    EXPECT_EQ(got.space_before_tab, c.want.space_before_tab);
    EXPECT_EQ(got.indent_with_non_tab, c.want.indent_with_non_tab);
    EXPECT_EQ(got.tab_in_indent, c.want.tab_in_indent);
    EXPECT_EQ(got.cr_at_eol, c.want.cr_at_eol);
    EXPECT_EQ(got.tab_width, c.want.tab_width);
  }
}

NameAttributes attributes_with(GitAttribute attribute, AttributeValue value) {
  NameAttributes attributes;
  attributes.values[static_cast<size_t>(attribute)] = std::move(value);
  return attributes;
}

TEST(GitAttributeRules, WhitespaceGivesWayToEditorConfigWhereItSpeaks) {
  const std::vector<int64_t> accepted = {13};
  const ScanRules base =
      make_text_scan_rules(accepted, NO_LIMIT, true, TextRules{});
  const AttributeVerdict verdict = attribute_verdict(
      attributes_with(GitAttribute::WHITESPACE,
                      {AttributeState::VALUE, "tab-in-indent,tabwidth=2"}),
      false);
  ASSERT_TRUE(changes_rules(&verdict));
  const ScanRules alone = rules_with_attributes(&base, &verdict, nullptr);
  EXPECT_TRUE(alone.layout.trailing_whitespace);
  EXPECT_TRUE(alone.layout.blank_at_eof);
  EXPECT_EQ(alone.layout.indent, IndentRule::SPACES);
  EXPECT_EQ(alone.layout.tab_width, 2);
  // Line ends are not whitespace's: the accepted 13 stays.
  EXPECT_TRUE(alone.acceptable[13]);
  const EditorConfigProperties properties = {
      {"trim_trailing_whitespace", "false"},
      {"indent_style", "tab"},
      {"indent_size", "unset"},
  };
  const ScanRules both = rules_with_attributes(&base, &verdict, &properties);
  EXPECT_FALSE(both.layout.trailing_whitespace);
  EXPECT_EQ(both.layout.indent, IndentRule::ANY);
  EXPECT_EQ(both.layout.tab_width, 2); // unset says nothing
}

TEST(GitAttributeRules, EolDecidesTheCarriageReturn) {
  const std::vector<int64_t> accepted = {13};
  const ScanRules base =
      make_text_scan_rules(accepted, NO_LIMIT, true, TextRules{});
  const AttributeVerdict lf = attribute_verdict(
      attributes_with(GitAttribute::EOL, {AttributeState::VALUE, "lf"}), false);
  const ScanRules lf_rules = rules_with_attributes(&base, &lf, nullptr);
  EXPECT_FALSE(lf_rules.acceptable[13]);
  EXPECT_FALSE(lf_rules.crlf);
  const AttributeVerdict crlf = attribute_verdict(
      attributes_with(GitAttribute::EOL, {AttributeState::VALUE, "crlf"}),
      false);
  const ScanRules crlf_rules = rules_with_attributes(&base, &crlf, nullptr);
  EXPECT_FALSE(crlf_rules.acceptable[13]);
  EXPECT_TRUE(crlf_rules.crlf);
  EXPECT_EQ(crlf_rules.layout.line_ends, LineEndRule::CRLF);
  // An eol taken back (!eol) or unset changes nothing.
  for (const AttributeState state :
       {AttributeState::UNSPECIFIED, AttributeState::UNSET}) {
    const AttributeVerdict none = attribute_verdict(
        attributes_with(GitAttribute::EOL, {state, {}}), false);
    EXPECT_FALSE(changes_rules(&none));
  }
}

} // namespace
