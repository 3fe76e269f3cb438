// tidyscan-each's layout rules through the built binary: each option and
// its findings in the gcc format, the options' faults, the rules as
// .editorconfig declares them, the formats' records of them, and the
// fingerprints that a line inserted above a finding leaves as they were;
// exact standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "each_scratch.h"

namespace {

// Expected gcc lines start with this name exactly as it was passed on the command line, so the
// same constant serves to write the scratch file, to name it as an argument and to build the
// output.
const std::string NAME = "f.txt";

// A gcc line for a finding in f.txt.
std::string at(int line, int column, const std::string &message) {
  // Lines and columns count from 1. The closing line feed lets a case join several expected
  // findings with + to make up the whole output.
  return NAME + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": error: " + message + "\n";
}

std::string trailing(int line, int column, int offset) {
  return at(line, column,
            "trailing white space at offset " + std::to_string(offset));
}

// For the rules whose message is fixed words followed by the offset; `words` must stop short of "
// at offset", which is added here.
std::string finding(int line, int column, const std::string &words,
                    int offset) {
  return at(line, column, words + " at offset " + std::to_string(offset));
}

// Unlike the findings above, this is a warning and has no offset. The column is one past the last
// byte: a file holding just "a" gives noeol(1, 2).
std::string noeol(int line, int column) {
  return NAME + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": warning: no newline at end of file\n";
}

// One run and all it must write. The cases are brace-initialised by position, so a field added or
// moved here changes what every table below means.
struct LayoutCase {
  std::string name;
  std::vector<std::string> args; // before f.txt, after --format=gcc
  std::string content;           // of f.txt
  std::string out;
  // The exit status adds up bits: 1 for bad bytes, 2 for findings of the layout rules, 128 for a
  // missing final line feed. A trailing space in a file without a final line feed thus gives 2 +
  // 128 = 130.
  int status;
};

class LayoutTest : public EachScratchTest {
protected:
  // Rewrites the same file for each case, so the cases must run one after another. The empty
  // string is the expected standard error: a case that should write there can't go through this
  // table.
  void run_layout_cases(const std::vector<LayoutCase> &cases) {
    for (const LayoutCase &c : cases) {
      // The cases share one assertion site, so the name in the trace is what tells which of them
      // failed.
      SCOPED_TRACE(c.name);
      file(NAME, c.content);
      expect_gcc_run(c.args, NAME, c.out, "", c.status);
    }
  }
};

// Lifts the limit on findings. Without it a run stops at the first one, as the test of --maxjunk=
// below shows, and a case that expects two findings would see one.
const std::string ALL = "--maxjunk=0";

// A run of white space before the line end counts once, at its first byte: in "ab \t \n" that is
// column 3, offset 2. The case of the bad CR expects a single finding, which shows that the CR is
// not reported a second time as trailing white space.
TEST_F(LayoutTest, TrailingWhiteSpaceIsTheFirstOfEachRun) {
  const std::vector<std::string> on = {ALL, "--trailing-whitespace"};
  run_layout_cases({
      {"off by default", {ALL}, "x \ny\t\n", "", 0},
      {"a space and a tab", on, "x \ny\t\n",
       trailing(1, 2, 1) + trailing(2, 2, 4), 2},
      {"one finding a run, at its first", on, "ab \t \ncd\n", trailing(1, 3, 2),
       2},
      {"a line of white space only", on, "a\n \t\nb\n", trailing(2, 1, 2), 2},
      {"inner white space is none", on, "a b\tc\n", "", 0},
      {"at the end of a file without a final line feed", on, "a  ",
       trailing(1, 2, 1) + noeol(1, 4), 130},
      {"the CR of a CR LF is no white space",
       {ALL, "--trailing-whitespace", "--crlf"},
       "a\r\nb \r\n",
       trailing(2, 2, 4),
       2},
      {"nor is a bad CR", on, "a\r\n", at(1, 2, "bad byte 13 at offset 1"), 1},
      {"beside a bad byte", on, "\001 \n",
       at(1, 1, "bad byte 1 at offset 0") + trailing(1, 2, 1), 3},
  });
}

TEST_F(LayoutTest, BlankLinesAtTheEndAreOneFinding) {
  const std::vector<std::string> on = {ALL, "--blank-at-eof"};
  const std::string words = "blank line at end of file";
  run_layout_cases({
      {"off by default", {ALL}, "ok\n\n\n\n", "", 0},
      {"three empty lines", on, "ok\n\n\n\n", finding(2, 1, words, 3), 2},
      {"lines of white space", on, "ok\n \n\t\n", finding(2, 1, words, 3), 2},
      {"a blank line inside", on, "ok\n\nx\n", "", 0},
      // git's count never reaches a file's first line: it would say line 2.
      {"a file of blank lines only", on, "\n \n", finding(1, 1, words, 0), 2},
      {"no blank line", on, "ok\n", "", 0},
  });
}

TEST_F(LayoutTest, LineEnds) {
  const std::string words = "line end of the wrong kind";
  run_layout_cases({
      {"crlf: a bare line feed",
       {ALL, "--eol=crlf"},
       "a\r\nb\nc\r\n",
       finding(2, 2, words, 4),
       2},
      {"crlf: CR LF throughout", {ALL, "--eol=crlf"}, "a\r\nb\r\n", "", 0},
      {"crlf: a lone CR stays bad",
       {ALL, "--eol=crlf"},
       "a\rb\r\n",
       at(1, 2, "bad byte 13 at offset 1"),
       1},
      {"lf: the byte rule",
       {ALL, "--eol=lf"},
       "a\r\nb\n",
       at(1, 2, "bad byte 13 at offset 1"),
       1},
      {"lf: over --accept=13",
       {ALL, "--eol=lf", "--accept=13"},
       "a\r\n",
       at(1, 2, "bad byte 13 at offset 1"),
       1},
      {"same: all LF", {ALL, "--eol=same"}, "a\nb\n", "", 0},
      {"same: all CR LF", {ALL, "--eol=same"}, "a\r\nb\r\n", "", 0},
  });
}

// Forbid turns the check round: the last line feed becomes the finding, at offset 3 of "a\nb\n",
// and its absence no longer warns. An empty file has no line feed to forbid and passes. Ignore
// accepts both forms with status 0.
TEST_F(LayoutTest, FinalLineFeed) {
  run_layout_cases({
      {"require, the default", {ALL}, "a", noeol(1, 2), 128},
      {"require", {ALL, "--final-newline=require"}, "a", noeol(1, 2), 128},
      {"forbid: a final line feed",
       {ALL, "--final-newline=forbid"},
       "a\nb\n",
       finding(2, 2, "final line feed where none may stand", 3),
       2},
      {"forbid: none", {ALL, "--final-newline=forbid"}, "a\nb", "", 0},
      {"forbid: an empty file", {ALL, "--final-newline=forbid"}, "", "", 0},
      {"ignore", {ALL, "--final-newline=ignore"}, "a", "", 0},
      {"ignore: a final line feed",
       {ALL, "--final-newline=ignore"},
       "a\n",
       "",
       0},
  });
}

TEST_F(LayoutTest, ByteOrderMarkAndLatin1) {
  // Kept as a literal of its own and joined with +: a hex escape takes in every hex digit after
  // it, so an "a" written straight after \xBF would become part of the escape.
  const std::string bom = "\xEF\xBB\xBF";
  // Forbid and require share these words and the place at offset 0, so the option given tells
  // which was meant. An empty file passes under require although it has no mark.
  const std::string words = "byte order mark forbidden or missing";
  run_layout_cases({
      {"forbid",
       {ALL, "--utf8", "--bom=forbid"},
       bom + "a\n",
       finding(1, 1, words, 0),
       2},
      {"forbid: none", {ALL, "--utf8", "--bom=forbid"}, "a\n", "", 0},
      {"require",
       {ALL, "--utf8", "--bom=require"},
       "a\n",
       finding(1, 1, words, 0),
       2},
      {"require: one", {ALL, "--utf8", "--bom=require"}, bom + "a\n", "", 0},
      {"require: an empty file", {ALL, "--utf8", "--bom=require"}, "", "", 0},
      {"latin1: 160 to 255", {ALL, "--latin1"}, "caf\xE9 \xA0\xFF\n", "", 0},
      {"latin1: C1 controls stay bad",
       {ALL, "--latin1"},
       "\x85\x9F\xA0\n",
       at(1, 1, "bad byte 133 at offset 0") +
           at(1, 2, "bad byte 159 at offset 1"),
       1},
  });
}

// The finding is placed on the first character past the limit, once a line: with a limit of 3,
// "abc\nabcd\n" has it on the d, at offset 7. In the UTF-8 case the first line is six bytes but
// three code points and passes; the fourth character of the second line starts at byte column 7,
// offset 7 + 6 = 13.
TEST_F(LayoutTest, LongLines) {
  const std::string words = "line longer than allowed";
  run_layout_cases({
      {"bytes",
       {ALL, "--max-line-length=3"},
       "abc\nabcd\n",
       finding(2, 4, words, 7),
       2},
      {"a tab is one column", {ALL, "--max-line-length=3"}, "\t\t\t\n", "", 0},
      {"one finding a line",
       {ALL, "--max-line-length=1"},
       "abc\n",
       finding(1, 2, words, 1),
       2},
      {"the last line without a line feed",
       {ALL, "--max-line-length=2"},
       "abc",
       finding(1, 3, words, 2) + noeol(1, 4),
       130},
      // Columns in the gcc format count bytes, the length code points.
      {"code points under --utf8",
       {ALL, "--utf8", "--max-line-length=3"},
       "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
       finding(2, 7, words, 13),
       2},
  });
}

// Where the finding points depends on the rule: at the tab itself under space, even after leading
// spaces, but under tab at the first of the spaces, whether there are too many or a tab follows
// them. Eight spaces fail and seven pass without --tab-width=, and four after a tab fail at a
// width of 4. Past the first other character neither rule applies.
TEST_F(LayoutTest, IndentByGitsDefinitions) {
  const std::string tab_in_indent = "tab in indent";
  const std::string spaces = "indent with spaces";
  const std::string space_before_tab = "space before tab in indent";
  run_layout_cases({
      {"space: a tab",
       {ALL, "--indent=space"},
       "\tx\n",
       finding(1, 1, tab_in_indent, 0),
       2},
      {"space: a tab after spaces",
       {ALL, "--indent=space"},
       "  \tx\n",
       finding(1, 3, tab_in_indent, 2),
       2},
      {"space: a tab past the indent",
       {ALL, "--indent=space"},
       "x\ty\n",
       "",
       0},
      {"tab: eight spaces",
       {ALL, "--indent=tab"},
       "        x\n",
       finding(1, 1, spaces, 0),
       2},
      {"tab: seven spaces", {ALL, "--indent=tab"}, "       x\n", "", 0},
      {"tab: a tab width of 4",
       {ALL, "--indent=tab", "--tab-width=4"},
       "\t    x\n",
       finding(1, 2, spaces, 1),
       2},
      {"tab: a space before a tab",
       {ALL, "--indent=tab"},
       " \tx\n",
       finding(1, 1, space_before_tab, 0),
       2},
      {"tab: spaces past the indent",
       {ALL, "--indent=tab"},
       "x        y\n",
       "",
       0},
  });
}

// --maxjunk= counts the findings of every rule together; --summary counts
// each rule; --quiet writes nothing.
TEST_F(LayoutTest, LimitsSummaryAndQuietActOnEveryRule) {
  // Seven bytes with three findings: trailing white space at offset 1, a bad byte at 3 and
  // trailing white space at 5. A limit of 2 therefore ends before the last one.
  const std::string text = "a \n\001b\t\n";
  // The status covers just what the run reached: stopping at the first finding gives 2, as the bad
  // byte at offset 3 is not seen. --quiet gives 3, so it goes on past that first finding.
  // --summary puts bad bytes before the other rules, although here the white space comes first in
  // the file.
  run_layout_cases({
      {"--maxjunk=1 stops at the first finding",
       {"--trailing-whitespace"},
       text,
       trailing(1, 2, 1),
       2},
      {"--maxjunk=2",
       {"--maxjunk=2", "--trailing-whitespace"},
       text,
       trailing(1, 2, 1) + at(2, 1, "bad byte 1 at offset 3"),
       3},
      {"--summary",
       {"--summary", "--trailing-whitespace"},
       text,
       NAME + ": 1 of 7 bytes are bad\n" + at(2, 1, "bad byte 1 at offset 3") +
           NAME + ": 2 findings of trailing-whitespace\n" + trailing(1, 2, 1),
       3},
      {"--summary without bad bytes",
       {"--summary", "--trailing-whitespace"},
       "a \n",
       NAME + ": 1 finding of trailing-whitespace\n" + trailing(1, 2, 1),
       2},
      {"--quiet", {"--quiet", "--trailing-whitespace"}, text, "", 3},
  });
  // The table above always asks for the gcc format, so the summary in the default format needs a
  // run of its own. The two kinds of coordinates line differ in spacing and brackets, and the
  // comparison is exact.
  file(NAME, text);
  const RunResult result = each({"--summary", "--trailing-whitespace", NAME});
  EXPECT_EQ(result.out, NAME + ": Bad ASCII chars/Total bytes = 1/7\n" + NAME +
                            ": First bad ASCII (decimal 1) at offset 3\n" +
                            NAME + ": Coordinates: line 2; column 1\n" + NAME +
                            ": trailing-whitespace findings = 2\n" + NAME +
                            ": Trailing white space at offset 1\n" + NAME +
                            ": <Coordinates : line 1 ; column 2>\n");
  EXPECT_EQ(result.status, 3);
}

// `args` leaves out the file name and `err` leaves out the program's prefix and the line feed; the
// loop in the test adds them.
struct FaultCase {
  std::vector<std::string> args;
  std::string err;
};

TEST_F(LayoutTest, OptionFaults) {
  // The part shared by the options that take a width; the option goes before it and the refused
  // value after it. 1234567890 has ten digits and so lies above the largest number allowed.
  const std::string widths = " wants a number of columns from 1 to 999999999: ";
  const std::vector<FaultCase> cases = {
      {{"--eol=cr"}, "--eol= wants one of lf, crlf, same: cr"},
      {{"--eol="}, "--eol= needs a value"},
      {{"--eol"}, "--eol needs a value: --eol=..."},
      {{"--final-newline=no"},
       "--final-newline= wants one of require, forbid, ignore: no"},
      {{"--bom=yes"}, "--bom= wants one of forbid, require: yes"},
      {{"--indent=tabs"}, "--indent= wants one of tab, space: tabs"},
      {{"--max-line-length=0"}, "--max-line-length=" + widths + "0"},
      {{"--max-line-length=1234567890"},
       "--max-line-length=" + widths + "1234567890"},
      {{"--tab-width=x"}, "--tab-width=" + widths + "x"},
      {{"--tab-width="}, "--tab-width= needs a value"},
      {{"--trailing-whitespace=1"}, "--trailing-whitespace takes no value"},
      {{"--eol=lf", "--eol=crlf"}, "--eol= may be given only once"},
      {{"--eol=lf", "--crlf"}, "--eol=lf and --crlf exclude each other"},
      {{"--latin1", "--utf8"}, "--latin1 and --utf8 exclude each other"},
  };
  // This file has no finding under the default rules, so a status other than 0 must come from the
  // options.
  file(NAME, "x\n");
  for (const FaultCase &c : cases) {
    // The label is the first argument alone, so the two cases that start with --eol=lf share it;
    // the message compared tells them apart.
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.push_back(NAME);
    const RunResult result = each(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tidyscan-each: " + c.err + "\n");
    EXPECT_EQ(result.status, 255);
  }
}

// Each finding is a JSON record of its rule's own type, with the fields of
// a bad byte.
TEST_F(LayoutTest, JsonRecordsOfTheirOwnType) {
  // Tab, space and line feed at offsets 0, 1 and 2. The tab breaks two rules at once, as the start
  // of the trailing run and as a tab in the indent, and each gets its own record at offset 0,
  // trailing white space first. `value` is the byte found there: 9 for the tab, 10 for the line
  // feed.
  file(NAME, "\t \n");
  const RunResult result =
      each({"--format=json", ALL, "--trailing-whitespace", "--indent=space",
            "--final-newline=forbid", NAME});
  const std::string file_text = "\"file\":{\"text\":\"f.txt\"}";
  EXPECT_EQ(result.out,
            "{\"type\":\"trailing_whitespace\"," + file_text +
                ",\"value\":9,\"offset\":0,\"line\":1,\"column\":1}\n"
                "{\"type\":\"tab_in_indent\"," +
                file_text +
                ",\"value\":9,\"offset\":0,\"line\":1,\"column\":1}\n"
                "{\"type\":\"final_line_feed\"," +
                file_text +
                ",\"value\":10,\"offset\":2,\"line\":1,\"column\":3}\n"
                "{\"type\":\"file\"," +
                file_text +
                ",\"status\":2}\n"
                "{\"type\":\"end\",\"files\":1,\"checked\":1,\"skipped\":0,"
                "\"status\":2}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 2);
}

// The values of one key ("\"fingerprint\":\"") in a document, in order.
std::vector<std::string> values_of(const std::string &doc,
                                   const std::string &key) {
  // The key has to end with the quote that opens the value, since the value is read up to the next
  // quote. Escapes are not decoded, so this suits plain values such as rule names and
  // fingerprints.
  std::vector<std::string> values;
  // Each search starts one byte after the last match began, which keeps the values in the order of
  // the document and lets the loop end.
  for (size_t at = doc.find(key); at != std::string::npos;
       at = doc.find(key, at + 1)) {
    const size_t start = at + key.size();
    values.push_back(doc.substr(start, doc.find('"', start) - start));
  }
  return values;
}

// A line inserted above the findings, or lines changed elsewhere, leave
// the fingerprints of Code Climate and SARIF as they were; equal lines get
// fingerprints of their own.
TEST_F(LayoutTest, FingerprintsSurviveALineInsertedAbove) {
  // Three findings, two of them on equal lines "x ". The second text moves all three down and also
  // puts a changed line between the bad byte and the last "x ", so neither line number, offset nor
  // neighbouring lines may enter these fingerprints.
  const std::string before = "one\nx \n\001a\nx \n";
  const std::string after = "new line\none\nx \n\001a\nchanged\nx \n";
  const std::vector<std::string> args = {ALL, "--trailing-whitespace", NAME};
  const struct {
    const char *format;
    const char *key;
  } formats[] = {{"--format=codeclimate", "\"fingerprint\":\""},
                 {"--format=sarif", "\"tidyscanLine/v1\":\""}};
  for (const auto &format : formats) {
    SCOPED_TRACE(format.format);
    std::vector<std::string> command = {format.format};
    command.insert(command.end(), args.begin(), args.end());
    file(NAME, before);
    const RunResult first = each(command);
    file(NAME, after);
    const RunResult second = each(command);
    EXPECT_EQ(first.status, 3);
    EXPECT_EQ(second.status, 3);
    const std::vector<std::string> prints = values_of(first.out, format.key);
    // Checked before the comparison, since two empty lists would also be equal; the output is
    // shown because a wrong count says little by itself.
    ASSERT_EQ(prints.size(), 3u) << first.out;
    EXPECT_EQ(values_of(second.out, format.key), prints);
    // A set drops duplicates, so a size of 3 means that the two equal lines got different
    // fingerprints.
    EXPECT_EQ(std::set<std::string>(prints.begin(), prints.end()).size(), 3u);
    // The lines moved: the findings are placed anew.
    EXPECT_NE(first.out, second.out);
  }
}

// Past the kinds of line whose ranks are counted, fingerprints stay
// distinct: the findings on further kinds hash their offsets.
TEST_F(LayoutTest, FingerprintsStayDistinctPastTheRankedLines) {
  // 65,636 lines, 100 more than 64 * 1024. Each starts with its own number, so no two are alike
  // and each counts as a further kind of line.
  const int lines = 64 * 1024 + 100;
  std::string text;
  // The longest line is five digits, a space and a line feed, 7 bytes, so 8 a line is room enough
  // and the text is not moved as it grows.
  text.reserve(static_cast<size_t>(lines) * 8);
  for (int i = 0; i < lines; ++i)
    text += std::to_string(i) + " \n";
  file(NAME, text);
  const RunResult result =
      each({"--format=codeclimate", ALL, "--trailing-whitespace", NAME});
  EXPECT_EQ(result.status, 2);
  const std::vector<std::string> prints =
      values_of(result.out, "\"fingerprint\":\"");
  ASSERT_EQ(prints.size(), static_cast<size_t>(lines));
  EXPECT_EQ(std::set<std::string>(prints.begin(), prints.end()).size(),
            prints.size());
}

// A Code Climate fingerprint, and a SARIF rules entry and ruleId, for each
// rule; the SARIF document names only the rules the run may find.
TEST_F(LayoutTest, FormatsNameEachRule) {
  // The tab at offset 0 breaks the indent rule and the line feed at offset 1 the final newline
  // rule. --trailing-whitespace is not given, so the tab is not reported for that as well.
  file(NAME, "\t\n");
  RunResult result = each({"--format=codeclimate", ALL, "--indent=space",
                           "--final-newline=forbid", NAME});
  EXPECT_EQ(values_of(result.out, "\"check_name\":\""),
            (std::vector<std::string>{"tab-in-indent", "final-line-feed"}));
  EXPECT_EQ(values_of(result.out, "\"severity\":\""),
            (std::vector<std::string>{"minor", "minor"}));
  EXPECT_EQ(result.status, 2);
  // The brace in the key limits the match to objects that begin with an id, here the entries of
  // the rules list; the results are read by their ruleId instead. Three entries stand there
  // without any layout option, and --indent=space adds the fourth.
  result = each({"--format=sarif", ALL, "--indent=space", NAME});
  EXPECT_EQ(values_of(result.out, "{\"id\":\""),
            (std::vector<std::string>{"bad-byte", "no-final-line-feed",
                                      "not-checked", "tab-in-indent"}));
  EXPECT_EQ(values_of(result.out, "\"ruleId\":\""),
            std::vector<std::string>{"tab-in-indent"});
  // With no layout option the same file is clean, yet the three basic rules are still listed: the
  // list follows the options and not the findings.
  result = each({"--format=sarif", ALL, NAME});
  EXPECT_EQ(values_of(result.out, "{\"id\":\""),
            (std::vector<std::string>{"bad-byte", "no-final-line-feed",
                                      "not-checked"}));
  EXPECT_EQ(result.status, 0);
}

// --skip-binary: a binary file that starts with a UTF-16 byte order mark is
// UTF-16 text, skipped as such.
TEST_F(LayoutTest, Utf16ByteOrderMarkUnderSkipBinary) {
  // The length is given because the text holds zero bytes: built from the bare literal, the string
  // would end at the first of them.
  file("le.txt", std::string("\xFF\xFEh\0i\0", 6));
  file("be.txt", std::string("\xFE\xFF\0h\0i", 6));
  // Just the first byte of a little-endian mark, followed by a zero: not enough for UTF-16, so the
  // reason must be "binary".
  file("zero.bin", std::string("\xFF\0", 2));
  const RunResult result =
      each({"--format=json", "--skip-binary", "le.txt", "be.txt", "zero.bin"});
  EXPECT_EQ(result.out,
            "{\"type\":\"skipped\",\"file\":{\"text\":\"le.txt\"},\"reason\":"
            "\"utf-16\"}\n"
            "{\"type\":\"skipped\",\"file\":{\"text\":\"be.txt\"},\"reason\":"
            "\"utf-16\"}\n"
            "{\"type\":\"skipped\",\"file\":{\"text\":\"zero.bin\"},\"reason\":"
            "\"binary\"}\n"
            "{\"type\":\"end\",\"files\":3,\"checked\":0,\"skipped\":3,"
            "\"status\":0}\n");
  // With every file skipped, a note goes to standard error, but the status stays 0 and the end
  // record is still written.
  EXPECT_EQ(result.err, "tidyscan-each: no file checked: every name was "
                        "skipped by --skip-binary\n");
  EXPECT_EQ(result.status, 0);
}

} // namespace

namespace {

// The numbers of one key ("\"startColumn\":") in a document, in order.
std::vector<int> numbers_of(const std::string &doc, const std::string &key) {
  // The key must end right before the digits, as these values have no quotes. std::stoi stops at
  // the first character after the number and throws if there is none, which fails the test.
  std::vector<int> numbers;
  for (size_t at = doc.find(key); at != std::string::npos;
       at = doc.find(key, at + 1))
    numbers.push_back(std::stoi(doc.substr(at + key.size())));
  return numbers;
}

// SARIF counts columns in code points: under --summary too, where bad bytes
// from 128 up may stand before the first finding of another rule.
TEST_F(LayoutTest, SarifColumnsOfEachRulesFirstCountCodePoints) {
  // Without --utf8 both bytes of the é are bad, and both lie in code point 1, so both get column
  // 1. The space is the third byte but the second code point: column 2, for the trailing white
  // space and for the line longer than two bytes alike.
  file(NAME, "\xC3\xA9 \n");
  const struct {
    const char *mode;
    std::vector<std::string> rules;
    std::vector<int> columns;
  } cases[] = {
      // At one offset the layout findings come in the order of their rules.
      {"--maxjunk=0",
       {"bad-byte", "bad-byte", "trailing-whitespace", "long-line"},
       {1, 1, 2, 2}},
      {"--summary",
       {"bad-byte", "trailing-whitespace", "long-line"},
       {1, 2, 2}},
  };
  // --summary gives one result for each rule, so the second bad byte drops out of the list; it
  // must still be taken into account for the columns after it, or the space would move from column
  // 2.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    const RunResult result =
        each({"--format=sarif", c.mode, "--trailing-whitespace",
              "--max-line-length=2", NAME});
    EXPECT_EQ(values_of(result.out, "\"ruleId\":\""), c.rules);
    EXPECT_EQ(numbers_of(result.out, "\"startColumn\":"), c.columns);
    EXPECT_EQ(result.status, 3);
  }
}

} // namespace
