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
    {"at the column past the longest line: the rules' order at one offset",
     "abc  \n",
     {with_trailing(longest(3))},
     {"trailing 1:4 @3 =32", "long 1:4 @3 =32"},
     STATUS_LAYOUT},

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

// A core run over data cut into pieces, as the file scan hands it its
// buffers, and then the end of the file as the file scan judges it.
std::vector<std::string> run_core(ScanCore core, const std::string &data,
                                  const ScanRules *rules, size_t piece) {
  static BadByte records[RECORDS_PER_BATCH];
  RecordBatch found = {records, 0};
  ScanCursor cursor = {};
  std::vector<BadByte> all;
  const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
  bool limited = false;
  for (size_t start = 0; start < data.size() && !limited;) {
    const size_t size = std::min(piece, data.size() - start);
    for (size_t done = 0; done < size && !limited;) {
      done += core(bytes + start + done, size - done, &cursor, rules, &found);
      all.insert(all.end(), found.records, found.records + found.count);
      found.count = 0;
      limited = cursor.junk_count >= rules->max_junk;
    }
    start += size;
  }
  if (!limited) {
    if (cursor.open_count != 0)
      close_open_bytes(&cursor, -1, rules, &found);
    layout_finish(&cursor, rules, &found);
    all.insert(all.end(), found.records, found.records + found.count);
  }
  // File order, and at one offset the rules in their order and a bad byte
  // last; a blank run at the end is told once the end is known.
  int last_rank = -1;
  int64_t last_offset = -1;
  for (const BadByte &record : all) {
    if (record.rule == Rule::BLANK_AT_EOF)
      continue;
    const int rank = record.rule == Rule::BAD_BYTE
                         ? static_cast<int>(RULE_COUNT)
                         : static_cast<int>(record.rule);
    EXPECT_TRUE(record.offset > last_offset ||
                (record.offset == last_offset && rank >= last_rank))
        << describe(record);
    last_offset = record.offset;
    last_rank = rank;
  }
  std::vector<std::string> lines = describe_all(all);
  lines.push_back("end @" + std::to_string(cursor.offset) + " line " +
                  std::to_string(cursor.line) + " column " +
                  std::to_string(cursor.column) + " count " +
                  std::to_string(cursor.junk_count));
  if (cursor.junk_count > 0)
    lines.push_back("first " + describe(cursor.first));
  for (size_t rule = 0; rule < RULE_COUNT; ++rule)
    lines.push_back(std::to_string(cursor.layout.counts[rule]));
  return lines;
}

// Text made to meet the rules at block and piece edges: short and long
// lines, runs of spaces and tabs, CR LF and lone carriage returns, blank
// lines, UTF-8, bad bytes and a byte order mark.
std::string layout_text(std::mt19937 *random, size_t length) {
  static const char *const PIECES[] = {
      "a",    "b",    " ",    "\t",   "\n",     "\n",          "\r\n",
      "\r",   "  ",   "\t\t", "    ", "x y",    "\xC3\xA9",    "\xE2\x82\xAC",
      "\x01", "\x80", "\n\n", " \n",  "\t\r\n", "\xEF\xBB\xBF"};
  std::string text;
  if ((*random)() % 4 == 0)
    text = "\xEF\xBB\xBF";
  while (text.size() < length) {
    // Mostly plain words and lines, so that many blocks go the fast way.
    const uint32_t pick = (*random)() % 80;
    if (pick < std::size(PIECES))
      text += PIECES[pick];
    else if (pick < 30)
      text += std::string(1 + (*random)() % 70, 'a');
    else if (pick < 33)
      text += std::string(1 + (*random)() % 130, ' ');
    else if (pick < 36)
      text += std::string(1 + (*random)() % 90, 'q') + "\n";
    else if (pick < 60)
      text += "word ";
    else
      text += "text\n";
  }
  text.resize(length);
  return text;
}

LayoutRules random_layout(std::mt19937 *random) {
  LayoutRules rules;
  rules.trailing_whitespace = (*random)() % 2 == 0;
  rules.blank_at_eof = (*random)() % 2 == 0;
  rules.line_ends = static_cast<LineEndRule>((*random)() % 3);
  rules.final_line_feed = static_cast<FinalLineFeed>((*random)() % 3);
  rules.bom = static_cast<ByteOrderMark>((*random)() % 3);
  const int64_t lengths[] = {0, 0, 3, 40, 64, 65, 80, 100, 127};
  rules.max_line_length = lengths[(*random)() % std::size(lengths)];
  rules.indent = static_cast<IndentRule>((*random)() % 3);
  rules.tab_width = 1 + (*random)() % 8;
  // Every rule on that has no finding on every line of plain text, so that
  // the fast blocks are many.
  if ((*random)() % 3 == 0) {
    rules = {true,
             true,
             LineEndRule::SAME,
             FinalLineFeed::REQUIRE,
             false,
             ByteOrderMark::FORBID,
             80,
             IndentRule::TABS,
             4};
  }
  return rules;
}

TEST(LayoutCoreTest, EveryCoreAgreesWithTheReference) {
  std::mt19937 random(31);
  for (int round = 0; round < 600; ++round) {
    const std::string data = layout_text(&random, 1 + random() % 2000);
    const int64_t limits[] = {NO_LIMIT, NO_LIMIT, 1, 2, 7, 40};
    const int64_t limit = limits[random() % std::size(limits)];
    const bool collect = random() % 4 != 0;
    const int64_t accept[] = {random() % 2 == 0 ? 13 : -1, 0xC3};
    const ScanRules rules =
        make_text_scan_rules(accept, limit, collect,
                             {.utf8 = random() % 2 == 0,
                              .crlf = random() % 2 == 0,
                              .layout = random_layout(&random)});
    const size_t pieces[] = {1, 3, 63, 64, 65, 100, 128, 513, 2000};
    const size_t piece = pieces[random() % std::size(pieces)];
    const std::vector<std::string> expected =
        run_core(scan_block_plain, data, &rules, piece);
    for (const char *name : CORES) {
      const ScanCore core = scan_core_named(name);
      if (core == nullptr)
        continue;
      ASSERT_EQ(run_core(core, data, &rules, piece), expected)
          << name << ", round " << round << ", piece " << piece;
    }
  }
}

// Clean text whose every block the fast cores take, then one finding of
// each kind at every offset in a block: the fast blocks must carry the
// lines as the reference does.
TEST(LayoutCoreTest, FindingsAtEveryOffsetAfterFastBlocks) {
  LayoutRules every = {true,
                       true,
                       LineEndRule::SAME,
                       FinalLineFeed::FORBID,
                       false,
                       ByteOrderMark::FORBID,
                       70,
                       IndentRule::TABS,
                       4};
  const ScanRules rules =
      make_text_scan_rules({}, NO_LIMIT, true, {.utf8 = true, .layout = every});
  std::string accented;
  for (int i = 0; i < 30; ++i)
    accented += "\xC3\xA9";
  // Lines of ASCII, and of 60 code points in 90 bytes.
  for (const std::string &line :
       {std::string(60, 'a') + "\n", accented + std::string(30, 'e') + "\n"}) {
    const std::string faults[] = {" \n",
                                  "\n\n\n",
                                  "\r\n",
                                  "    x\n",
                                  "  \tx\n",
                                  std::string(75, 'b'),
                                  "x" + std::string(130, ' ') + "\n",
                                  accented + accented + accented,
                                  std::string(71, 'b') + "\n",
                                  accented + std::string(41, 'e') + "\n"};
    for (const std::string &fault : faults) {
      for (size_t at = 0; at < 130; ++at) {
        // Enough lines around the fault for strides of eight blocks.
        std::string lines;
        for (int i = 0; i < 10; ++i)
          lines += line;
        std::string data = lines + std::string(at, 'c') + fault + lines +
                           "\xC3\xA9 word " + lines + "\n\n";
        const std::vector<std::string> expected =
            run_core(scan_block_plain, data, &rules, data.size());
        for (const char *name : CORES) {
          const ScanCore core = scan_core_named(name);
          if (core == nullptr)
            continue;
          ASSERT_EQ(run_core(core, data, &rules, data.size()), expected)
              << name << ", at " << at << ", " << fault;
        }
      }
    }
  }
}

// A line of UTF-8 text that a stride ends in and the next block goes on
// with, at every place around the strides' ends: its columns before the
// end must be carried exactly, whether the rest goes the fast way or to
// the reference core. The longest line allowed, and one column more.
TEST(LayoutCoreTest, Utf8LineAcrossTheEndOfAStride) {
  std::string accented;
  for (int i = 0; i < 30; ++i)
    accented += "\xC3\xA9";
  // Lines longer than a stride too, under a limit a stride can pass.
  struct Case {
    int64_t limit;
    std::vector<std::string> long_lines;
    size_t from, to, step; // the places of the long line
  };
  const Case cases[] = {
      {70,
       {accented + std::string(40, 'e'), accented + std::string(41, 'e'),
        std::string(20, 'e') + accented + std::string(20, 'e') + " x"},
       0,
       640,
       5},
      {1000,
       {accented + std::string(970, 'e'), accented + std::string(971, 'e'),
        std::string(1001, 'e')},
       0,
       64,
       1},
      // A line that fills a stride, one stride on.
      {1100, {std::string(1100, 'e'), std::string(1101, 'e')}, 440, 504, 1}};
  for (const Case &test : cases) {
    LayoutRules layout = {};
    layout.trailing_whitespace = true;
    layout.max_line_length = test.limit;
    const ScanRules rules = make_text_scan_rules(
        {}, NO_LIMIT, true, {.utf8 = true, .crlf = true, .layout = layout});
    for (const char *line_end : {"\n", "\r\n"}) {
      for (const std::string &long_line : test.long_lines) {
        // A first line of 1 to 64 bytes, then lines up to `at`.
        for (size_t at = test.from; at < test.to; at += test.step) {
          std::string data = std::string(1 + at % 64, 'z') + line_end;
          while (data.size() < at)
            data += std::string(40, 'a') + line_end;
          data += long_line + line_end;
          for (int i = 0; i < 20; ++i)
            data += std::string(40, 'b') + line_end;
          const std::vector<std::string> expected =
              run_core(scan_block_plain, data, &rules, data.size());
          for (const char *name : CORES) {
            const ScanCore core = scan_core_named(name);
            if (core == nullptr)
              continue;
            ASSERT_EQ(run_core(core, data, &rules, data.size()), expected)
                << name << ", at " << at << ", " << long_line.size()
                << " bytes, " << testing::PrintToString(line_end);
          }
        }
      }
    }
  }
}

// Lines of text whose every stride goes the fast way, then a line whose
// last bytes before a fault land on every place around a stride's end: a
// stride that ends in a space, a tab, a line feed or a carriage return
// leaves the state for the byte after it, which the fault then hands to
// the reference core.
TEST(LayoutCoreTest, StrideEndsInEachKindOfByte) {
  LayoutRules lf_rules = {};
  lf_rules.trailing_whitespace = true;
  lf_rules.blank_at_eof = true;
  lf_rules.indent = IndentRule::TABS;
  lf_rules.tab_width = 2;
  lf_rules.max_line_length = 70;
  LayoutRules crlf_rules = lf_rules;
  crlf_rules.line_ends = LineEndRule::CRLF;
  struct Case {
    LayoutRules layout;
    bool by_neighbours; // --utf8 --crlf, else the byte rule alone
    const char *line_end;
    const char *end_and_fault; // the bytes to end a stride, then the fault
  };
  const Case cases[] = {{lf_rules, true, "\n", " \n"},
                        {lf_rules, true, "\n", "\t\n"},
                        {lf_rules, true, "\n", "\n  \tx\n"},
                        {lf_rules, true, "\n", "\n\n"},
                        {crlf_rules, true, "\r\n", "\r\n \r\n"},
                        {crlf_rules, true, "\r\n", "\rx\r\n"},
                        {crlf_rules, true, "\r\n", "\r\n\n"},
                        {lf_rules, false, "\n", " \n"},
                        {lf_rules, false, "\n", "\n  \tx\n"}};
  for (const Case &test : cases) {
    const ScanRules rules = make_text_scan_rules({}, NO_LIMIT, true,
                                                 {.utf8 = test.by_neighbours,
                                                  .crlf = test.by_neighbours,
                                                  .layout = test.layout});
    const std::string line =
        std::string("abcd efgh ijkl mnop qrst uvwx yz") + test.line_end;
    // The first block ends in a letter, so that the first stride starts
    // at the second for all; the bytes to end one come at every place
    // around its end.
    for (int lines = 14; lines < 18; ++lines) {
      for (size_t at = 1; at <= 64; ++at) {
        std::string data = std::string("firstline") + test.line_end;
        for (int i = 0; i < lines; ++i)
          data += line;
        // Enough lines after it for the next stride, which the fault ends.
        data += std::string(at, 'w') + test.end_and_fault;
        for (int i = 0; i < 20; ++i)
          data += line;
        const std::vector<std::string> expected =
            run_core(scan_block_plain, data, &rules, data.size());
        for (const char *name : CORES) {
          const ScanCore core = scan_core_named(name);
          if (core == nullptr)
            continue;
          ASSERT_EQ(run_core(core, data, &rules, data.size()), expected)
              << name << ", " << lines << " lines, at " << at << ", "
              << testing::PrintToString(test.end_and_fault);
        }
      }
    }
  }
}

// CR LF text, whose line ends the fast cores take as line ends where the
// rules let them, then one fault at every offset in a block, so that the
// carriage returns stand at every place in a block and a stride, the last
// byte of one block among them with the line feed first in the next.
TEST(LayoutCoreTest, CrLfFindingsAtEveryOffsetAfterFastBlocks) {
  const LayoutRules every = {true,
                             true,
                             LineEndRule::CRLF,
                             FinalLineFeed::FORBID,
                             false,
                             ByteOrderMark::FORBID,
                             70,
                             IndentRule::TABS,
                             4};
  LayoutRules same = {};
  same.trailing_whitespace = true;
  same.line_ends = LineEndRule::SAME;
  LayoutRules any = {};
  any.trailing_whitespace = true;
  any.max_line_length = 70;
  std::string accented;
  for (int i = 0; i < 30; ++i)
    accented += "\xC3\xA9";
  // Lines of 64 bytes, and of 70 code points in 100 bytes, at the longest.
  const std::string ascii_line = std::string(62, 'a') + "\r\n";
  const std::string accented_line = accented + std::string(40, 'e') + "\r\n";
  struct Case {
    ScanRules rules;
    // The file's first line end decides `same`: with a LF, every CR LF
    // is a finding (with a CR LF, `same` goes as `every`'s CRLF does).
    std::string first_line;
    std::string line;
  };
  const Case cases[] = {
      {make_text_scan_rules({}, NO_LIMIT, true,
                            {.utf8 = true, .crlf = true, .layout = every}),
       "x\r\n", ascii_line},
      {make_text_scan_rules({}, NO_LIMIT, true,
                            {.utf8 = true, .crlf = true, .layout = every}),
       "x\r\n", accented_line},
      {make_text_scan_rules({}, NO_LIMIT, true, {.crlf = true, .layout = same}),
       "x\n", ascii_line},
      {make_text_scan_rules({}, NO_LIMIT, true,
                            {.utf8 = true, .crlf = true, .layout = any}),
       "x\r\n", accented_line}};
  const std::string faults[] = {" \r\n    x",
                                "x\n",
                                "\r\n\r\n",
                                "\rx",
                                "\r\n  \tx",
                                std::string(71, 'b') + "\r\n",
                                std::string(71, 'b') + "\n",
                                accented + std::string(41, 'e') + "\r\n",
                                "\t\r\n\n"};
  for (const Case &test : cases) {
    std::string lines;
    for (int i = 0; i < 9; ++i)
      lines += test.line;
    for (const std::string &fault : faults) {
      for (size_t at = 0; at < 64; ++at) {
        const std::string data = test.first_line + lines +
                                 std::string(at, 'c') + fault + lines +
                                 "\xC3\xA9 word\r\n" + lines + "\r\n\r\n";
        const std::vector<std::string> expected =
            run_core(scan_block_plain, data, &test.rules, data.size());
        for (const char *name : CORES) {
          const ScanCore core = scan_core_named(name);
          if (core == nullptr)
            continue;
          ASSERT_EQ(run_core(core, data, &test.rules, data.size()), expected)
              << name << ", at " << at << ", " << testing::PrintToString(fault)
              << ", " << testing::PrintToString(test.first_line + test.line);
        }
      }
    }
  }
}

// Text of CR LF lines, a lone line feed or carriage return now and then.
std::string crlf_text(std::mt19937 *random, size_t length) {
  const std::string text = layout_text(random, length);
  std::string crlf;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r') &&
        (*random)() % 16 != 0)
      crlf += '\r';
    crlf += text[i];
  }
  return crlf;
}

// Random CR LF text and rules, in pieces of every size around a block: CR
// LF pairs split across the pieces.
TEST(LayoutCoreTest, CrLfTextAgreesWithTheReference) {
  std::mt19937 random(41);
  for (int round = 0; round < 300; ++round) {
    const std::string data = crlf_text(&random, 1 + random() % 3000);
    const int64_t limits[] = {NO_LIMIT, NO_LIMIT, 1, 5};
    const int64_t limit = limits[random() % std::size(limits)];
    const ScanRules rules =
        make_text_scan_rules({}, limit, random() % 4 != 0,
                             {.utf8 = random() % 2 == 0,
                              .crlf = random() % 8 != 0,
                              .layout = random_layout(&random)});
    const size_t pieces[] = {63, 64, 65, 511, 512, 513, 3000};
    const size_t piece = pieces[random() % std::size(pieces)];
    const std::vector<std::string> expected =
        run_core(scan_block_plain, data, &rules, piece);
    for (const char *name : CORES) {
      const ScanCore core = scan_core_named(name);
      if (core == nullptr)
        continue;
      ASSERT_EQ(run_core(core, data, &rules, piece), expected)
          << name << ", round " << round << ", piece " << piece;
    }
  }
}

// Source code as it is written: lines indented by spaces, by tabs, or by
// tabs and then fewer spaces than a tab, to random widths, blank lines and
// double spaces in the text; and one line in `rare` or so that breaks a
// rule: a line of white space only, trailing spaces or tabs (before LF or,
// in CR LF text, before CR LF), or an indentation of the other kind. With
// UTF-8 at times. Most strides of it hold spaces, tabs and line feeds side
// by side, which the fast cores judge by the rules on.
std::string indented_code(std::mt19937 *random, size_t length, bool crlf) {
  static const char *const WORDS[] = {"int", "x",  "=",  "return",   "{", "}",
                                      "//",  "f(", "a)", "\xC3\xA9", "  "};
  const uint32_t style = (*random)() % 3;
  const uint32_t rare = 1 + (*random)() % 60;
  std::string text;
  while (text.size() < length) {
    const bool breaks = (*random)() % rare == 0;
    const uint32_t kind = (*random)() % 8;
    const size_t width = (*random)() % 17;
    if (kind == 0) {
      // A blank line.
    } else if (breaks && kind == 1) {
      text += std::string(1 + width, (*random)() % 2 ? ' ' : '\t');
    } else {
      for (size_t i = 0; i < width; ++i) {
        const bool tab = breaks && kind == 2 ? (*random)() % 3 == 0
                         : style == 0        ? false
                         : style == 1        ? true
                                             : i + 2 < width;
        text += tab ? '\t' : ' ';
      }
      const size_t words = 1 + (*random)() % 12;
      for (size_t i = 0; i < words; ++i) {
        text += WORDS[(*random)() % std::size(WORDS)];
        if (i + 1 < words)
          text += ' ';
      }
      if (breaks && kind == 3)
        text += (*random)() % 2 ? "  " : "\t ";
    }
    text += crlf && (*random)() % 20 != 0 ? "\r\n" : "\n";
  }
  text.resize(length);
  return text;
}

// Each rule alone and all at once, for indented code.
std::vector<LayoutRules> indented_code_rules(std::mt19937 *random) {
  const int64_t tab_width = 2 + (*random)() % 7;
  LayoutRules trailing = {};
  trailing.trailing_whitespace = true;
  LayoutRules blank = {};
  blank.blank_at_eof = true;
  LayoutRules same = {};
  same.line_ends = LineEndRule::SAME;
  LayoutRules crlf = {};
  crlf.line_ends = LineEndRule::CRLF;
  LayoutRules longest = {};
  longest.max_line_length = 64 + (*random)() % 40;
  LayoutRules spaces = indent(IndentRule::SPACES, tab_width);
  LayoutRules tabs = indent(IndentRule::TABS, tab_width);
  LayoutRules every = {true,
                       true,
                       LineEndRule::SAME,
                       FinalLineFeed::IGNORE,
                       false,
                       ByteOrderMark::ANY,
                       100,
                       (*random)() % 2 ? IndentRule::TABS : IndentRule::SPACES,
                       tab_width};
  return {trailing, blank, same, crlf, longest, spaces, tabs, every};
}

TEST(LayoutCoreTest, IndentedCodeAgreesWithTheReference) {
  std::mt19937 random(47);
  for (int round = 0; round < 80; ++round) {
    const bool crlf = random() % 3 == 0;
    const std::string data =
        indented_code(&random, 500 + random() % 2500, crlf);
    const size_t pieces[] = {63, 64, 65, 511, 512, 513, 4096};
    const size_t piece = pieces[random() % std::size(pieces)];
    for (const LayoutRules &layout : indented_code_rules(&random)) {
      const bool by_neighbours = random() % 2 == 0;
      const ScanRules rules = make_text_scan_rules(
          {}, random() % 6 == 0 ? 3 : NO_LIMIT, random() % 4 != 0,
          {.utf8 = by_neighbours,
           .crlf = by_neighbours && random() % 4 != 0,
           .layout = layout});
      const std::vector<std::string> expected =
          run_core(scan_block_plain, data, &rules, piece);
      for (const char *name : CORES) {
        const ScanCore core = scan_core_named(name);
        if (core == nullptr)
          continue;
        ASSERT_EQ(run_core(core, data, &rules, piece), expected)
            << name << ", round " << round << ", piece " << piece << ", indent "
            << static_cast<int>(layout.indent);
      }
    }
  }
}

// Indented lines with no finding, then one line that has one, or a blank
// line, or a line of white space, moved across every place of two strides:
// the fast cores must hand each to the reference core, or carry the state
// over it exactly.
TEST(LayoutCoreTest, IndentedFaultAtEveryPlaceOfAStride) {
  LayoutRules every = {true,
                       true,
                       LineEndRule::SAME,
                       FinalLineFeed::IGNORE,
                       false,
                       ByteOrderMark::ANY,
                       100,
                       IndentRule::SPACES,
                       4};
  LayoutRules tabs = every;
  tabs.indent = IndentRule::TABS;
  struct Case {
    LayoutRules layout;
    const char *line;  // a line with no finding
    const char *fault; // what stands among them
  };
  const Case cases[] = {{every, "    int x = f(a);\n", "  return y;  \n"},
                        {every, "    int x = f(a);\n", "\treturn y;\n"},
                        {every, "    int x = f(a);\n", "        \treturn y;\n"},
                        {every, "    int x = f(a);\n", "\n\n"},
                        {every, "    int x = f(a);\n", "   \n"},
                        {every, "    int  x = f(a);\r\n", "  y;\t\r\n"},
                        {tabs, "\t\tint x = f(a);\n", "\t    return y;\n"},
                        {tabs, "\t\tint x = f(a);\n", "        \treturn y;\n"},
                        {tabs, "\t\tint x = f(a);\n", "\t\ty;  \n"},
                        {tabs, "\t\tint x = f(a);\n", "\n \n"}};
  for (const Case &test : cases) {
    const ScanRules plain_rules =
        make_text_scan_rules({}, NO_LIMIT, true, {.layout = test.layout});
    const ScanRules text_rules = make_text_scan_rules(
        {}, NO_LIMIT, true,
        {.utf8 = true, .crlf = true, .layout = test.layout});
    // Every place in a stride, by the byte rule alone and by neighbours in
    // turn.
    for (size_t at = 0; at < 512; ++at) {
      const ScanRules &rules = at % 2 == 0 ? plain_rules : text_rules;
      std::string data = "first line\n" + std::string(at, 'w') + "\n";
      for (int i = 0; i < 8; ++i)
        data += test.line;
      data += test.fault;
      for (int i = 0; i < 4; ++i)
        data += test.line;
      const std::vector<std::string> expected =
          run_core(scan_block_plain, data, &rules, data.size());
      for (const char *name : CORES) {
        const ScanCore core = scan_core_named(name);
        if (core == nullptr)
          continue;
        ASSERT_EQ(run_core(core, data, &rules, data.size()), expected)
            << name << ", at " << at << ", "
            << testing::PrintToString(test.fault);
      }
    }
  }
}

// The file scan in parts, on four threads with parts of 64 to 300 bytes
// read 16 at a time, against the scan on one thread: the same records,
// counts by rule, first finding and status, with the lines' state carried
// across read buffers and parts.
std::vector<std::string> summary(const ScanResult &result) {
  std::vector<std::string> lines = describe_all(result.records);
  const ScanOutcome &outcome = result.outcome;
  lines.push_back("status " + std::to_string(outcome.status) + " count " +
                  std::to_string(outcome.junk_count));
  if (outcome.junk_count > 0)
    lines.push_back("first " + describe(outcome.first));
  for (size_t rule = 0; rule < RULE_COUNT; ++rule)
    lines.push_back(std::to_string(outcome.rule_counts[rule]));
  return lines;
}

class LayoutPartsTest : public ScratchTest {
protected:
  ScanResult scan(const std::string &path, int64_t size, const ScanRules *rules,
                  const char *core, unsigned threads, const PartPlan *plan) {
    return scan_path(path, size, rules, threads, plan, false, core);
  }

  // Whether every core's scan of the file in `plan`'s parts on four
  // threads gives the reference core's on one; the first that does not is
  // a failure, told with `context`.
  bool parts_give_one_thread_scan(const std::string &path, int64_t size,
                                  const ScanRules &rules, const PartPlan &plan,
                                  const std::string &context) {
    const std::vector<std::string> expected =
        summary(scan(path, size, &rules, "plain", 1, nullptr));
    for (const char *core : CORES) {
      if (scan_core_named(core) == nullptr)
        continue;
      const std::vector<std::string> got =
          summary(scan(path, size, &rules, core, 4, &plan));
      EXPECT_EQ(got, expected)
          << core << ", " << context << ", part size " << plan.part_size
          << ", reads " << plan.block_size;
      if (got != expected)
        return false;
    }
    return true;
  }
};

TEST_F(LayoutPartsTest, PartsGiveTheOneThreadScan) {
  std::mt19937 random(37);
  for (int round = 0; round < 150; ++round) {
    const std::string data = layout_text(&random, 200 + random() % 1500);
    const int64_t limits[] = {NO_LIMIT, NO_LIMIT, 1, 3, 20};
    const int64_t limit = limits[random() % std::size(limits)];
    const bool collect = random() % 3 != 0;
    const ScanRules rules =
        make_text_scan_rules({}, limit, collect,
                             {.utf8 = random() % 2 == 0,
                              .crlf = random() % 2 == 0,
                              .layout = random_layout(&random)});
    const std::string path = file("parts", data);
    const int64_t size = static_cast<int64_t>(data.size());
    const PartPlan plan = {1, 1, static_cast<int64_t>(64 + random() % 240), 16};
    if (!parts_give_one_thread_scan(path, size, rules, plan,
                                    "round " + std::to_string(round)))
      return;
  }
}

// Indented code in parts and read buffers against the scan on one thread,
// under each rule alone and all at once.
TEST_F(LayoutPartsTest, IndentedCodePartsGiveTheOneThreadScan) {
  std::mt19937 random(53);
  for (int round = 0; round < 12; ++round) {
    const std::string data =
        indented_code(&random, 800 + random() % 2500, random() % 3 == 0);
    const std::string path = file("indented", data);
    const int64_t size = static_cast<int64_t>(data.size());
    const PartPlan plan = {1, 1, static_cast<int64_t>(64 + random() % 700), 16};
    for (const LayoutRules &layout : indented_code_rules(&random)) {
      const bool by_neighbours = random() % 2 == 0;
      const ScanRules rules = make_text_scan_rules(
          {}, NO_LIMIT, random() % 3 != 0,
          {.utf8 = by_neighbours, .crlf = by_neighbours, .layout = layout});
      if (!parts_give_one_thread_scan(path, size, rules, plan,
                                      "round " + std::to_string(round)))
        return;
    }
  }
}

// The same for CR LF text: CR LF pairs split across read buffers and
// parts.
TEST_F(LayoutPartsTest, CrLfPartsGiveTheOneThreadScan) {
  std::mt19937 random(43);
  for (int round = 0; round < 80; ++round) {
    const std::string data = crlf_text(&random, 600 + random() % 2500);
    const ScanRules rules = make_text_scan_rules(
        {}, random() % 4 == 0 ? 3 : NO_LIMIT, random() % 3 != 0,
        {.utf8 = random() % 2 == 0,
         .crlf = true,
         .layout = random_layout(&random)});
    const std::string path = file("crlf-parts", data);
    const int64_t size = static_cast<int64_t>(data.size());
    // Reads of a stride and more, so that the strides meet their ends.
    const size_t reads[] = {16, 515, 1100};
    const PartPlan plan = {1, 1, static_cast<int64_t>(64 + random() % 1400),
                           reads[random() % std::size(reads)]};
    if (!parts_give_one_thread_scan(path, size, rules, plan,
                                    "round " + std::to_string(round)))
      return;
  }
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
