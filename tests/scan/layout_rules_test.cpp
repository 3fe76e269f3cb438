// The layout rules in the scan: worked examples of each rule with their
// exact records, through the whole file scan with every core; the limit and
// a scan without records; and git's own checker on generated files for the
// rules git defines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

const char *const CORES[] = {"plain", "portable", "sse2", "avx2", "neon"};

const char *rule_name(Rule rule) {
  switch (rule) {
  case Rule::BAD_BYTE:
    return "bad";
  case Rule::TRAILING_WHITESPACE:
    return "trailing";
  case Rule::BLANK_AT_EOF:
    return "blank-eof";
  case Rule::LINE_END:
    return "line-end";
  case Rule::FINAL_LINE_FEED:
    return "final-lf";
  case Rule::BOM:
    return "bom";
  case Rule::LONG_LINE:
    return "long";
  case Rule::TAB_IN_INDENT:
    return "tab-indent";
  case Rule::INDENT_WITH_NON_TAB:
    return "non-tab-indent";
  case Rule::SPACE_BEFORE_TAB:
    return "space-before-tab";
  case Rule::HIDDEN_UNICODE:
    return "hidden";
  }
  return "?";
}

// "rule line:column @offset =byte", as the tables below write a record.
std::string describe(const BadByte &record) {
  return std::string(rule_name(record.rule)) + " " +
         std::to_string(record.line) + ":" + std::to_string(record.column) +
         " @" + std::to_string(record.offset) + " =" +
         std::to_string(record.byte_value);
}

std::vector<std::string> describe_all(const std::vector<BadByte> &records) {
  std::vector<std::string> lines;
  for (const BadByte &record : records)
    lines.push_back(describe(record));
  return lines;
}

struct Settings {
  LayoutRules layout;
  bool utf8 = false;
  bool crlf = false;
  // Values outside 0..255 accept nothing.
  int64_t accept[2] = {-1, -1};
};

ScanResult scan_file(const std::string &path, const ScanRules *rules,
                     const char *core) {
  ScanResult result = {};
  auto buffers = std::make_unique<ScanBuffers>();
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const int64_t size = static_cast<int64_t>(in.tellg());
  const RecordSink sink = {keep_records, &result.records};
  result.outcome =
      scan_open_file(fd, size, rules, buffers.get(), sink, {.core = core});
  close(fd);
  return result;
}

ScanRules rules_of(const Settings &settings, int64_t max_junk = NO_LIMIT,
                   bool collect = true) {
  return make_text_scan_rules(std::span<const int64_t>(settings.accept),
                              max_junk, collect,
                              {.utf8 = settings.utf8,
                               .crlf = settings.crlf,
                               .layout = settings.layout});
}

LayoutRules trailing() {
  LayoutRules rules;
  rules.trailing_whitespace = true;
  return rules;
}

LayoutRules blank_at_eof() {
  LayoutRules rules;
  rules.blank_at_eof = true;
  return rules;
}

LayoutRules line_ends(LineEndRule rule) {
  LayoutRules rules;
  rules.line_ends = rule;
  return rules;
}

LayoutRules final_line_feed(FinalLineFeed rule, bool cr = false) {
  LayoutRules rules;
  rules.final_line_feed = rule;
  rules.cr_line_ends = cr;
  return rules;
}

LayoutRules bom(ByteOrderMark rule) {
  LayoutRules rules;
  rules.bom = rule;
  return rules;
}

LayoutRules longest(int64_t columns) {
  LayoutRules rules;
  rules.max_line_length = columns;
  return rules;
}

LayoutRules indent(IndentRule rule, int64_t tab_width = 8) {
  LayoutRules rules;
  rules.indent = rule;
  rules.tab_width = tab_width;
  return rules;
}

LayoutRules with_trailing(LayoutRules rules) {
  rules.trailing_whitespace = true;
  return rules;
}

struct Example {
  const char *name;
  std::string bytes;
  Settings settings;
  std::vector<std::string> records;
  uint8_t status;
};

const std::vector<Example> EXAMPLES = {
    // Trailing white space: the first of the run, before LF, CR LF or the
    // end of a file without a final line feed; never the carriage return.
    {"space and tabs before line feeds",
     "a \nb\t\t\nc\n",
     {trailing()},
     {"trailing 1:2 @1 =32", "trailing 2:2 @4 =9"},
     STATUS_LAYOUT},
    {"before CR LF, which is no white space",
     "a \r\nb\r\n",
     {trailing(), false, true},
     {"trailing 1:2 @1 =32"},
     STATUS_LAYOUT},
    {"a carriage return alone is no line end at all",
     "a\r\nb \rc\n",
     {trailing(), false, true},
     {"bad 2:3 @5 =13"},
     STATUS_JUNK},
    {"before a carriage return that is a bad byte: offset order",
     "a \r\n",
     {trailing()},
     {"trailing 1:2 @1 =32", "bad 1:3 @2 =13"},
     STATUS_LAYOUT | STATUS_JUNK},
    {"end of a file without a final line feed",
     "a\nb  ",
     {trailing()},
     {"trailing 2:2 @3 =32"},
     STATUS_LAYOUT | STATUS_NOEOL},
    {"a line of white space only, with the indentation rules",
     "\t \t\n",
     {with_trailing(indent(IndentRule::TABS))},
     {"trailing 1:1 @0 =9", "space-before-tab 1:2 @1 =32"},
     STATUS_LAYOUT},
    {"no white space anywhere at a line end", "a b\tc\n", {trailing()}, {}, 0},

    // Blank lines at the end: one finding at the first of them.
    {"empty and white lines at the end",
     "a\n\n \n\t\n",
     {blank_at_eof()},
     {"blank-eof 2:1 @2 =10"},
     STATUS_LAYOUT},
    {"a blank line between lines of text is none",
     "a\n \nb\n\n",
     {blank_at_eof()},
     {"blank-eof 4:1 @6 =10"},
     STATUS_LAYOUT},
    {"a white last line without a line feed",
     "a\n  ",
     {blank_at_eof()},
     {"blank-eof 2:1 @2 =32"},
     STATUS_LAYOUT | STATUS_NOEOL},
    {"CR LF lines are blank too",
     "a\r\n\r\n",
     {blank_at_eof(), false, true},
     {"blank-eof 2:1 @3 =13"},
     STATUS_LAYOUT},
    {"a file of blank lines only",
     "\n\n",
     {blank_at_eof()},
     {"blank-eof 1:1 @0 =10"},
     STATUS_LAYOUT},
    {"text to the end", "a\n\nb\n", {blank_at_eof()}, {}, 0},

    // Line ends.
    {"CRLF: a line feed without its carriage return",
     "a\r\nb\nc\r\n",
     {line_ends(LineEndRule::CRLF), false, true},
     {"line-end 2:2 @4 =10"},
     STATUS_LAYOUT},
    {"SAME: a CR LF in a file that starts with LF, at its CR",
     "a\nb\r\nc\n",
     {line_ends(LineEndRule::SAME), false, true},
     {"line-end 2:2 @3 =13"},
     STATUS_LAYOUT},
    {"SAME: a LF in a file that starts with CR LF",
     "a\r\nb\nc\r\nd\n",
     {line_ends(LineEndRule::SAME), false, true},
     {"line-end 2:2 @4 =10", "line-end 4:2 @9 =10"},
     STATUS_LAYOUT},
    {"SAME: a CR LF whose carriage return is a bad byte, line end first",
     "a\nb\r\n",
     {line_ends(LineEndRule::SAME)},
     {"line-end 2:2 @3 =13", "bad 2:2 @3 =13"},
     STATUS_LAYOUT | STATUS_JUNK},

    // The final line feed.
    {"FORBID: the final line feed",
     "a\nb\n",
     {final_line_feed(FinalLineFeed::FORBID)},
     {"final-lf 2:2 @3 =10"},
     STATUS_LAYOUT},
    {"FORBID: none, and no NOEOL either",
     "a\nb",
     {final_line_feed(FinalLineFeed::FORBID)},
     {},
     0},
    {"IGNORE: no NOEOL", "a", {final_line_feed(FinalLineFeed::IGNORE)}, {}, 0},
    {"REQUIRE: NOEOL",
     "a",
     {final_line_feed(FinalLineFeed::REQUIRE)},
     {},
     STATUS_NOEOL},
    {"CR line ends: a final carriage return is the line end",
     "a\rb\r",
     {final_line_feed(FinalLineFeed::REQUIRE, true), false, false, {13}},
     {},
     0},
    {"CR line ends: a final line feed is not",
     "a\rb\n",
     {final_line_feed(FinalLineFeed::REQUIRE, true), false, false, {13}},
     {},
     STATUS_NOEOL},
    {"CR line ends: FORBID finds the final carriage return",
     "a\rb\r",
     {final_line_feed(FinalLineFeed::FORBID, true), false, false, {13}},
     {"final-lf 1:4 @3 =13"},
     STATUS_LAYOUT},

    // The byte order mark.
    {"FORBID, UTF-8: the mark",
     "\xEF\xBB\xBF"
     "a\n",
     {bom(ByteOrderMark::FORBID), true},
     {"bom 1:1 @0 =239"},
     STATUS_LAYOUT},
    {"FORBID, bytes: the mark, then its bad bytes",
     "\xEF\xBB\xBF"
     "a\n",
     {bom(ByteOrderMark::FORBID)},
     {"bom 1:1 @0 =239", "bad 1:1 @0 =239", "bad 1:2 @1 =187",
      "bad 1:3 @2 =191"},
     STATUS_LAYOUT | STATUS_JUNK},
    {"FORBID: U+FEFF after the start is none of this rule's",
     "a\xEF\xBB\xBF\n",
     {bom(ByteOrderMark::FORBID), true},
     {},
     0},
    {"REQUIRE: a file without it",
     "a\n",
     {bom(ByteOrderMark::REQUIRE)},
     {"bom 1:1 @0 =97"},
     STATUS_LAYOUT},
    {"REQUIRE: with it",
     "\xEF\xBB\xBF"
     "a\n",
     {bom(ByteOrderMark::REQUIRE), true},
     {},
     0},
    {"REQUIRE: the start of a mark cut short by the end",
     "\xEF\xBB",
     {bom(ByteOrderMark::REQUIRE), true},
     {"bom 1:1 @0 =239", "bad 1:1 @0 =239", "bad 1:2 @1 =187"},
     STATUS_LAYOUT | STATUS_JUNK | STATUS_NOEOL},
    {"REQUIRE: an empty file needs none",
     "",
     {bom(ByteOrderMark::REQUIRE)},
     {},
     0},

    // The longest line: the first column past it, once per line.
    {"bytes",
     "abc\nabcdefg\n",
     {longest(3)},
     {"long 2:4 @7 =100"},
     STATUS_LAYOUT},
    {"the CR of CR LF is no column",
     "abc\r\nabc\r\n",
     {longest(3), false, true},
     {},
     0},
    {"a carriage return alone is a column, and a bad byte",
     "abc\rd\n",
     {longest(3), false, true},
     {"long 1:4 @3 =13", "bad 1:4 @3 =13"},
     STATUS_LAYOUT | STATUS_JUNK},
    {"UTF-8: code points, the record in byte columns",
     "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
     {longest(3), true},
     {"long 2:7 @13 =195"},
     STATUS_LAYOUT},
    {"UTF-8: a byte order mark takes no column",
     "\xEF\xBB\xBF"
     "ab\n\xEF\xBB\xBF"
     "ab\n",
     {longest(2), true},
     {"long 2:5 @10 =98"},
     STATUS_LAYOUT},
    {"without UTF-8 every byte is a column",
     "\xC3\xA9\xC3\xA9\n",
     {longest(3), false, false, {0xC3, 0xA9}},
     {"long 1:4 @3 =169"},
     STATUS_LAYOUT},

    // Indentation by git's definitions.
    {"SPACES: the first tab of the leading white space",
     " \tx\t\n\t\ty\n",
     {indent(IndentRule::SPACES)},
     {"tab-indent 1:2 @1 =9", "tab-indent 2:1 @5 =9"},
     STATUS_LAYOUT},
    {"TABS: a tab width of spaces after the last tab, a space before a tab",
     "    x\n\t    y\n  \tz\n\t  w\n",
     {indent(IndentRule::TABS, 4)},
     {"non-tab-indent 1:1 @0 =32", "non-tab-indent 2:2 @7 =32",
      "space-before-tab 3:1 @13 =32"},
     STATUS_LAYOUT},
    {"TABS: spaces before a tab are only a space before a tab",
     "        \tx\n",
     {indent(IndentRule::TABS)},
     {"space-before-tab 1:1 @0 =32"},
     STATUS_LAYOUT},
    {"TABS: a line of spaces only, and the last line without a line feed",
     "        \n        ",
     {indent(IndentRule::TABS)},
     {"non-tab-indent 1:1 @0 =32", "non-tab-indent 2:1 @9 =32"},
     STATUS_LAYOUT | STATUS_NOEOL},
};

class LayoutExampleTest : public ScratchTest {};

TEST_F(LayoutExampleTest, EachRuleGivesItsRecordsWithEveryCore) {
  for (const Example &example : EXAMPLES) {
    SCOPED_TRACE(example.name);
    const std::string path = file("example", example.bytes);
    const ScanRules rules = rules_of(example.settings);
    for (const char *core : CORES) {
      if (scan_core_named(core) == nullptr)
        continue;
      SCOPED_TRACE(core);
      const ScanResult result = scan_file(path, &rules, core);
      EXPECT_EQ(describe_all(result.records), example.records);
      EXPECT_EQ(result.outcome.status, example.status);
      EXPECT_EQ(result.outcome.junk_count,
                static_cast<int64_t>(example.records.size()));
      if (!result.records.empty()) {
        EXPECT_EQ(describe(result.outcome.first), describe(result.records[0]));
      }
    }
  }
}

// Every rule at once, counted by rule; the limit counts findings of every
// rule, and a scan without records still counts them all and keeps the
// first.
TEST_F(LayoutExampleTest, LimitAndCountsCoverEveryRule) {
  LayoutRules every = with_trailing(indent(IndentRule::SPACES));
  every.blank_at_eof = true;
  every.line_ends = LineEndRule::CRLF;
  every.final_line_feed = FinalLineFeed::FORBID;
  every.bom = ByteOrderMark::REQUIRE;
  every.max_line_length = 4;
  const std::string path = file("every", "a \n\tlonger\x01\n\n");
  const std::vector<std::string> all = {
      "bom 1:1 @0 =97",       "trailing 1:2 @1 =32",  "line-end 1:3 @2 =10",
      "tab-indent 2:1 @3 =9", "long 2:5 @7 =103",     "bad 2:8 @10 =1",
      "line-end 2:9 @11 =10", "line-end 3:1 @12 =10", "blank-eof 3:1 @12 =10",
      "final-lf 3:1 @12 =10"};
  const Settings settings = {every};
  {
    const ScanRules rules = rules_of(settings);
    const ScanResult result = scan_file(path, &rules, "plain");
    EXPECT_EQ(describe_all(result.records), all);
    const int64_t *counts = result.outcome.rule_counts;
    EXPECT_EQ(counts[static_cast<size_t>(Rule::BAD_BYTE)], 1);
    EXPECT_EQ(counts[static_cast<size_t>(Rule::LINE_END)], 3);
    EXPECT_EQ(counts[static_cast<size_t>(Rule::BOM)], 1);
    EXPECT_EQ(result.outcome.status, STATUS_JUNK | STATUS_LAYOUT);
  }
  for (const char *core : CORES) {
    if (scan_core_named(core) == nullptr)
      continue;
    SCOPED_TRACE(core);
    for (int64_t limit = 1; limit <= 10; ++limit) {
      const ScanRules rules = rules_of(settings, limit);
      const ScanResult result = scan_file(path, &rules, core);
      const std::vector<std::string> expected(all.begin(), all.begin() + limit);
      EXPECT_EQ(describe_all(result.records), expected) << limit;
      EXPECT_EQ(result.outcome.junk_count, limit);
    }
    const ScanRules quiet = rules_of(settings, NO_LIMIT, false);
    const ScanResult result = scan_file(path, &quiet, core);
    EXPECT_TRUE(result.records.empty());
    EXPECT_EQ(result.outcome.junk_count, 10);
    EXPECT_EQ(describe(result.outcome.first), all[0]);
    EXPECT_EQ(result.outcome.rule_counts[static_cast<size_t>(Rule::LINE_END)],
              3);
  }
}

// The limit stops the scan just after the byte that decides the finding
// that reaches it: the line feed after a trailing space.
TEST_F(LayoutExampleTest, LimitStopsAfterTheDecidingByte) {
  const std::string path = file("limit", "a \nb \nc \n");
  const ScanRules rules = rules_of({trailing()}, 2);
  const ScanResult result = scan_file(path, &rules, "plain");
  EXPECT_EQ(result.outcome.junk_count, 2);
  EXPECT_EQ(result.outcome.scanned_end, 6);
  EXPECT_EQ(result.outcome.last_line, 3);
}

// git's own checker on generated files, a rule at a time: every line it
// reports is one we find by that rule, and no other.
#ifndef TIDYSCAN_GIT
#define TIDYSCAN_GIT ""
#endif

struct GitRule {
  const char *name; // core.whitespace's
  LayoutRules layout;
  Rule rule;
};

int run_shell(const std::string &command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string &text) { return "'" + text + "'"; }

std::string random_lines(std::mt19937 *random) {
  static const char PIECES[][4] = {"a",  "b",  " ",  "\t",
                                   "  ", "\n", "\n", "x y"};
  std::string text = "x";
  const size_t pieces = 1 + (*random)() % 40;
  for (size_t i = 0; i < pieces; ++i)
    text += PIECES[(*random)() % std::size(PIECES)];
  // Blank lines at the end now and then, and now and then no final line feed.
  if ((*random)() % 3 == 0)
    text += "\n \n\n";
  if ((*random)() % 4 != 0)
    text += "\n";
  return text;
}

TEST_F(LayoutExampleTest, GitDiffCheckAgreesOnGitsRules) {
  const std::string git = TIDYSCAN_GIT;
  if (git.empty() || access(git.c_str(), X_OK) != 0)
    GTEST_SKIP() << "git is not installed";
  std::mt19937 random(25);
  const std::string repo = (dir.path / "repo").string();
  std::vector<std::string> names;
  std::filesystem::create_directory(repo);
  for (int i = 0; i < 60; ++i) {
    names.push_back("f" + std::to_string(i));
    std::ofstream(repo + "/" + names.back(), std::ios::binary)
        << random_lines(&random);
  }
  const std::string in_repo = quoted(git) + " -C " + quoted(repo) + " ";
  ASSERT_EQ(run_shell(in_repo + "init -q && " + in_repo + "add . && " +
                      in_repo +
                      "-c user.name=t -c user.email=t@t commit -qm files"),
            0);
  const std::string off = "-blank-at-eol,-blank-at-eof,-space-before-tab,"
                          "-indent-with-non-tab,-tab-in-indent,-cr-at-eol,";
  const GitRule RULES[] = {
      {"blank-at-eol", trailing(), Rule::TRAILING_WHITESPACE},
      {"blank-at-eof", blank_at_eof(), Rule::BLANK_AT_EOF},
      {"space-before-tab", indent(IndentRule::TABS, 4), Rule::SPACE_BEFORE_TAB},
      {"indent-with-non-tab,tabwidth=4", indent(IndentRule::TABS, 4),
       Rule::INDENT_WITH_NON_TAB},
      {"tab-in-indent", indent(IndentRule::SPACES), Rule::TAB_IN_INDENT},
  };
  for (const GitRule &rule : RULES) {
    SCOPED_TRACE(rule.name);
    const std::string out = (dir.path / "check").string();
    run_shell(in_repo + "-c core.whitespace=" + off + rule.name +
              " diff-tree --check --root -r HEAD >" + quoted(out));
    std::set<std::string> theirs;
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t colon = line.find(':');
      const size_t second = line.find(':', colon + 1);
      if (line.empty() || line[0] == '+' || colon == std::string::npos ||
          second == std::string::npos)
        continue;
      theirs.insert(line.substr(0, second));
    }
    std::set<std::string> ours;
    const ScanRules rules = rules_of({rule.layout});
    for (const std::string &name : names) {
      const ScanResult result = scan_file(repo + "/" + name, &rules, nullptr);
      for (const BadByte &record : result.records)
        if (record.rule == rule.rule)
          ours.insert(name + ":" + std::to_string(record.line));
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_FALSE(theirs.empty()) << "the files hold no case of the rule";
  }
}

} // namespace
