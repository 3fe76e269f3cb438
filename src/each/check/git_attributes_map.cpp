/*
 * Turns the git attributes that apply to one file into a verdict, and the verdict into scan rules.
 * A verdict either skips the file or carries the line ends and whitespace rules its attributes ask
 * for; the latter are then laid over a copy of the rules the file already has. An eol attribute
 * replaces what those rules say of line ends, while trailing white space, indentation and tab
 * width yield to an EditorConfig property that is given.
 */
#include "git_attributes_map.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// Both a bare attribute and one written as =true count; any other value, such as =false, does not.
bool is_set(const AttributeValue &value) {
  return value.state == AttributeState::SET ||
         (value.state == AttributeState::VALUE && value.value == "true");
}

// Compares a prefix, ignoring ASCII case, so that "UTF-16LE-BOM" matches as "utf-16" does.
bool starts_utf16(std::string_view encoding) {
  constexpr std::string_view UTF16 = "utf-16";
  if (encoding.size() < UTF16.size())
    return false;
  for (size_t i = 0; i < UTF16.size(); ++i) {
    char c = encoding[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    if (c != UTF16[i])
      return false;
  }
  return true;
}

// git's names of its whitespace rules, in the order it tries them: a name
// given stands for the first of them that it begins.
enum class WhitespaceRule {
  TRAILING_SPACE,
  SPACE_BEFORE_TAB,
  INDENT_WITH_NON_TAB,
  CR_AT_EOL,
  BLANK_AT_EOL,
  BLANK_AT_EOF,
  TAB_IN_INDENT,
};
// The order settles short names: "blank-at" means blank-at-eol, and "t" means trailing-space
// rather than tab-in-indent.
constexpr std::pair<std::string_view, WhitespaceRule> WHITESPACE_RULES[] = {
    {"trailing-space", WhitespaceRule::TRAILING_SPACE},
    {"space-before-tab", WhitespaceRule::SPACE_BEFORE_TAB},
    {"indent-with-non-tab", WhitespaceRule::INDENT_WITH_NON_TAB},
    {"cr-at-eol", WhitespaceRule::CR_AT_EOL},
    {"blank-at-eol", WhitespaceRule::BLANK_AT_EOL},
    {"blank-at-eof", WhitespaceRule::BLANK_AT_EOF},
    {"tab-in-indent", WhitespaceRule::TAB_IN_INDENT},
};

// trailing-space stands for two flags, so words after it can still change one of them:
// "trailing-space,-blank-at-eof" leaves only blank_at_eol on.
void set_rule(GitWhitespace *rules, WhitespaceRule rule, bool on) {
  switch (rule) {
  case WhitespaceRule::TRAILING_SPACE:
    rules->blank_at_eol = on;
    rules->blank_at_eof = on;
    break;
  case WhitespaceRule::SPACE_BEFORE_TAB:
    rules->space_before_tab = on;
    break;
  case WhitespaceRule::INDENT_WITH_NON_TAB:
    rules->indent_with_non_tab = on;
    break;
  case WhitespaceRule::CR_AT_EOL:
    rules->cr_at_eol = on;
    break;
  case WhitespaceRule::BLANK_AT_EOL:
    rules->blank_at_eol = on;
    break;
  case WhitespaceRule::BLANK_AT_EOF:
    rules->blank_at_eof = on;
    break;
  case WhitespaceRule::TAB_IN_INDENT:
    rules->tab_in_indent = on;
    break;
  }
}

// What a whitespace value starts from; its words only switch rules on or off, so "-trailing-space"
// keeps the others as they are here.
constexpr GitWhitespace GIT_DEFAULT_WHITESPACE = {true,  true,  true, false,
                                                  false, false, 8};

// The whitespace attribute set: every rule but those that loosen a check
// (cr-at-eol) or are off unless named (tab-in-indent).
constexpr GitWhitespace GIT_ALL_WHITESPACE = {true,  true,  true, true,
                                              false, false, 8};
// For -whitespace. It still counts as given, so rules_with_attributes uses it to turn checks off
// that the base rules had on.
constexpr GitWhitespace GIT_NO_WHITESPACE = {false, false, false, false,
                                             false, false, 8};

// Whether one of EditorConfig's properties is given (and not unset).
bool property_given(const EditorConfigProperties *properties,
                    std::string_view name) {
  if (properties == nullptr)
    return false;
  for (const auto &[key, value] : *properties)
    if (key == name && value != "unset")
      return true;
  return false;
}

} // namespace

GitWhitespace parse_git_whitespace(std::string_view value) {
  GitWhitespace rules = GIT_DEFAULT_WHITESPACE;
  size_t at = 0;
  // When the last word ends at the end of the value, at becomes size + 1 and the loop stops. An
  // empty value gives an empty word at once and keeps the defaults.
  while (at <= value.size()) {
    while (at < value.size() && std::string_view(", \t\n\r").find(value[at]) !=
                                    std::string_view::npos)
      ++at;
    size_t end = value.find(',', at);
    if (end == std::string_view::npos)
      end = value.size();
    std::string_view word = value.substr(at, end - at);
    const bool negated = word.starts_with('-');
    if (negated)
      word.remove_prefix(1);
    if (word.empty())
      break;
    // An unknown word matches no name and changes nothing. Stopping at the first match is what
    // makes the table's order count.
    for (const auto &[name, rule] : WHITESPACE_RULES)
      if (name.starts_with(word)) {
        set_rule(&rules, rule, !negated);
        break;
      }
    if (word.starts_with("tabwidth=")) {
      int64_t width = 0;
      for (const char c : word.substr(9)) {
        // Stopping once width passes 1000 keeps a long run of digits from overflowing; the range
        // check below then drops the number. "tabwidth=4" gives 4, while "tabwidth=64" leaves the
        // width as it was.
        if (c < '0' || c > '9' || width > 1000)
          break;
        width = width * 10 + (c - '0');
      }
      if (width > 0 && width < 64)
        rules.tab_width = width;
    }
    at = end + 1;
  }
  // git cannot hold both, and drops tab-in-indent.
  if (rules.tab_in_indent && rules.indent_with_non_tab)
    rules.tab_in_indent = false;
  return rules;
}

// The reasons to skip are tried in turn and the first one wins, so a binary file that is also
// generated is reported under GITATTRIBUTES. A skipped file's verdict returns before eol and
// whitespace are looked at.
AttributeVerdict attribute_verdict(const NameAttributes &attributes,
                                   bool skip_generated) {
  AttributeVerdict verdict;
  const AttributeValue &text = attributes.of(GitAttribute::TEXT);
  if (attributes.of(GitAttribute::BINARY).state == AttributeState::SET ||
      text.state == AttributeState::UNSET) {
    verdict.skip = SkipReason::GITATTRIBUTES;
    return verdict;
  }
  const AttributeValue &encoding =
      attributes.of(GitAttribute::WORKING_TREE_ENCODING);
  if (encoding.state == AttributeState::VALUE && starts_utf16(encoding.value)) {
    verdict.skip = SkipReason::UTF16;
    return verdict;
  }
  if (skip_generated &&
      is_set(attributes.of(GitAttribute::LINGUIST_GENERATED))) {
    verdict.skip = SkipReason::GENERATED;
    return verdict;
  }
  if (skip_generated &&
      is_set(attributes.of(GitAttribute::LINGUIST_VENDORED))) {
    verdict.skip = SkipReason::VENDORED;
    return verdict;
  }
  // eol has its effect whether text is set, auto or unspecified.
  const AttributeValue &eol = attributes.of(GitAttribute::EOL);
  if (eol.state == AttributeState::VALUE && eol.value == "crlf")
    verdict.line_ends = AttributeLineEnds::CRLF;
  else if (eol.state == AttributeState::VALUE && eol.value == "lf")
    verdict.line_ends = AttributeLineEnds::LF;
  const AttributeValue &whitespace = attributes.of(GitAttribute::WHITESPACE);
  // Tells a whitespace attribute that switches everything off from none at all: only the latter
  // leaves the base rules alone.
  verdict.has_whitespace = whitespace.state != AttributeState::UNSPECIFIED;
  if (whitespace.state == AttributeState::SET)
    verdict.whitespace = GIT_ALL_WHITESPACE;
  else if (whitespace.state == AttributeState::UNSET)
    verdict.whitespace = GIT_NO_WHITESPACE;
  else if (whitespace.state == AttributeState::VALUE)
    verdict.whitespace = parse_git_whitespace(whitespace.value);
  return verdict;
}

// Looks only at line ends and whitespace; a reason to skip is not counted here.
bool changes_rules(const AttributeVerdict *verdict) {
  return verdict->line_ends != AttributeLineEnds::ANY ||
         verdict->has_whitespace;
}

// Empty when the two agree or either is silent. With eol=crlf and end_of_line = lf it gives
// "eol=crlf over end_of_line = lf", naming the attribute first because it is the one that holds.
std::string line_end_disagreement(const AttributeVerdict *verdict,
                                  const EditorConfigProperties *properties) {
  if (verdict->line_ends == AttributeLineEnds::ANY || properties == nullptr)
    return {};
  const std::string_view ours =
      verdict->line_ends == AttributeLineEnds::CRLF ? "crlf" : "lf";
  for (const auto &[key, value] : *properties)
    if (key == "end_of_line" && value != "unset" && value != ours)
      return "eol=" + std::string(ours) + " over end_of_line = " + value;
  return {};
}

ScanRules rules_with_attributes(const ScanRules *base,
                                const AttributeVerdict *verdict,
                                const EditorConfigProperties *properties) {
  // Copied because the byte 13 may have to be taken out, and the base rules must stay as they are.
  std::vector<int64_t> accepted(base->accepted,
                                base->accepted + base->accepted_count);
  TextRules text = {base->utf8, base->crlf, base->layout, base->hidden};
  if (verdict->line_ends != AttributeLineEnds::ANY) {
    // As end_of_line does: a carriage return is judged as a line end's.
    std::erase(accepted, 13);
    // Each line end setting is written for both kinds, so that nothing an earlier end_of_line or
    // --crlf chose is left over.
    const bool crlf = verdict->line_ends == AttributeLineEnds::CRLF;
    text.crlf = crlf;
    text.layout.cr_line_ends = false;
    text.layout.lf_declared = !crlf;
    text.layout.line_ends = crlf ? LineEndRule::CRLF : LineEndRule::ANY;
  }
  if (verdict->has_whitespace) {
    const GitWhitespace &git = verdict->whitespace;
    LayoutRules *layout = &text.layout;
    if (!property_given(properties, "trim_trailing_whitespace"))
      layout->trailing_whitespace = git.blank_at_eol;
    layout->blank_at_eof = git.blank_at_eof;
    // Forbidding tabs in the indent means spaces, and forbidding spaces there means tabs. With
    // neither rule on, the base's indent rule is cleared, not kept.
    if (!property_given(properties, "indent_style"))
      layout->indent = git.tab_in_indent         ? IndentRule::SPACES
                       : git.indent_with_non_tab ? IndentRule::TABS
                                                 : IndentRule::ANY;
    // Either property can settle the width of a tab in EditorConfig, so git's width applies only
    // when both are absent.
    if (!property_given(properties, "tab_width") &&
        !property_given(properties, "indent_size"))
      layout->tab_width = git.tab_width;
  }
  return make_text_scan_rules(accepted, base->max_junk, base->collect, text);
}
