// tidyscan-each through the built binary: names, statuses, formats, its own
// command line and its standard streams; exact standard output, standard
// error and exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "command_cases.h"
#include "each_scratch.h"
#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

// Builds the complete standard error text of a run that stops or ends with a word of its own:
// program name, colon, message, line feed. Reasons about a single file do not go through here.
// They begin with the file's name instead, as in "missing.txt: No such file or directory".
std::string fault(const std::string &message) {
  return "tidyscan-each: " + message + "\n";
}

// An unknown option that looks like a file's name gets the hint about
// "--", any other the hint about --help.
std::string unknown_option(const std::string &argument) {
  return fault("unknown option: " + argument +
               " (put \"--\" before names that start with \"-\")");
}

// Expected for a dash argument with no dot or slash that also names no existing file, such as
// "--sumary". The caller passes the argument as it should be shown, so one with a control byte is
// handed over already quoted.
std::string try_help(const std::string &argument) {
  return fault("unknown option: " + argument + " (try --help)");
}

// The value is what followed the option, whichever spelling brought it: "-j-1" is reported with
// "-1", and "--jobs=" with nothing after the last colon and blank. Both spellings share this one
// message.
std::string jobs_wanted(const std::string &value) {
  return fault("-j/--jobs= wants a number of threads from 1 to 1024, or 0 "
               "for every CPU: " +
               value);
}

// One message serves each conflicting pair, in either order of the options. It names the three
// options and not the two that were given, so the rows that expect it need no text of their own.
const std::string EXCLUSIVE =
    fault("--maxjunk=, --summary and --quiet exclude each other");

// The files of the companion's fixture, in a directory the runs start in.
class EachTest : public CommandTest {
protected:
  // The base set-up comes first, because file() and the mkdir at the end write into the scratch
  // directory. The expectations below hold byte counts, offsets and columns of these exact
  // contents, so changing one file here changes the expected text of many tests.
  void SetUp() override {
    ScratchTest::SetUp();
    program = TIDYSCAN_EACH_BINARY;
    // Eight bytes with nothing to report, which is where the "0/8" of the summary test comes from.
    file("clean.txt", "one\ntwo\n");
    file("bad.txt", "ab\n\007c\tx\001\n");
    file("noeol.txt", "abc");
    // Bad and unfinished at once: byte 27 at offset 0 and no line feed at the end, so its status
    // combines 1 and 128.
    file("both.txt", "\033x");
    file("crlf.txt", "one\r\ntwo\r\n");
    file("empty.txt", "");
    file("with space.txt", "a\177\n");
    file("-dash.txt", "\200\n");
    file("new\nline.txt", "x");
    // These two files bear the names of real options. They can be reached only behind "--" or
    // through a list, and the bad byte in each proves that the file was read and not taken as an
    // option.
    file("--quiet", "\001\n");
    file("--accept=1", "\001\n");
    // The comma, colon and percent sign have a meaning in GitHub's workflow commands, and the
    // colon also separates the fields of gcc's lines. The bad byte follows an acceptable tab, so
    // it stands at offset 1, column 2.
    file("a,b:c%d.txt", "\t\001\n");
    std::filesystem::create_directory(dir.path / "dir");
  }

  // The runs start inside the scratch directory, which lets the expected text use bare names. Any
  // directory the caller set in streams is overwritten. The string must stay alive until run_cases
  // returns, since streams holds only a pointer into it.
  void run_here(const std::vector<CommandCase> &cases,
                ChildStreams streams = {}) {
    const std::string here = dir.path.string();
    streams.directory = here.c_str();
    run_cases(cases, streams);
  }

  // Gives back the raw result for tests that compare two runs or search the output. Like run_here
  // it replaces streams.directory, so a test that needs another starting directory calls
  // run_program_with itself.
  RunResult each(const std::vector<std::string> &args,
                 ChildStreams streams = {}) {
    const std::string here = dir.path.string();
    streams.directory = here.c_str();
    return run_program_with(program, args, streams);
  }

  // Takes the help text from the binary, so tests compare one run with another and the wording may
  // change freely. Only its first line is pinned, in OwnCommandLine.
  std::string usage() { return each({"--help"}).out; }

  // Runs the binary with its standard error on a terminal.
  RunResult each_with_terminal_stderr(const std::vector<std::string> &args) {
    return run_with_terminal_stderr(command_for(args, program),
                                    dir.path.string(), 126);
  }
};

// The arguments of pair are value, offset, line and column. Only the first of the file's two bad
// bytes is here, because a run without --maxjunk= reports one per file.
const std::string BAD = behind("bad.txt", pair(7, 3, 2, 1));
// Both findings of one file, in the order the default format writes them: the bad byte first, the
// missing line feed after it.
const std::string BOTH = behind("both.txt", pair(27, 0, 1, 1) + NOEOL);

// The status is built from bits: 1 for a bad byte, 128 for a missing final line feed, joined over
// the files, so 0, 1, 0 and 128 give 129. A name that could not be checked turns the whole run
// into 255, yet the names after it are still checked and reported.
TEST_F(EachTest, StatusesAndTheDefaultForm) {
  // Each row holds a label, the arguments, the exact standard output, the exact standard error and
  // the exit status.
  run_here({
      {"clean file", {"clean.txt"}, "", "", 0},
      {"empty file", {"empty.txt"}, "", "", 0},
      {"bad byte", {"bad.txt"}, BAD, "", 1},
      {"no final line feed",
       {"noeol.txt"},
       behind("noeol.txt", NOEOL),
       "",
       128},
      {"bad byte and no final line feed", {"both.txt"}, BOTH, "", 129},
      {"statuses combine over files, in order",
       {"clean.txt", "bad.txt", "clean.txt", "noeol.txt"},
       BAD + behind("noeol.txt", NOEOL),
       "",
       129},
      {"the same file twice is checked twice",
       {"bad.txt", "bad.txt"},
       BAD + BAD,
       "",
       1},
      {"missing file among good ones",
       {"clean.txt", "missing.txt", "bad.txt", "clean.txt"},
       BAD,
       "missing.txt: No such file or directory\n",
       255},
      {"an empty directory is walked", {"dir", "clean.txt"}, "", "", 0},
  });
}

// A limit of 0 means no limit, and the limit counts anew for each file: with 2, bad.txt uses up
// both and both.txt still reports its own. --summary writes a line for clean files too. --quiet
// silences the findings but neither the status nor the reason why a file could not be opened.
TEST_F(EachTest, TidyscanOptions) {
  run_here({
      {"all bad bytes",
       {"--maxjunk=0", "bad.txt"},
       behind("bad.txt", pair(7, 3, 2, 1) + pair(1, 7, 2, 5)),
       "",
       1},
      {"limit of two over two files",
       {"--maxjunk=2", "bad.txt", "both.txt"},
       behind("bad.txt", pair(7, 3, 2, 1) + pair(1, 7, 2, 5)) + BOTH,
       "",
       129},
      {"CRLF rejected",
       {"crlf.txt"},
       behind("crlf.txt", pair(13, 3, 1, 4)),
       "",
       1},
      {"CRLF accepted", {"--accept=13", "crlf.txt", "clean.txt"}, "", "", 0},
      {"accept list with several values",
       {"--accept=1,7", "--maxjunk=0", "bad.txt"},
       "",
       "",
       0},
      {"summary",
       {"--summary", "bad.txt", "both.txt", "clean.txt"},
       behind("bad.txt", "Bad ASCII chars/Total bytes = 2/9\n"
                         "First bad ASCII (decimal 7) at offset 3\n"
                         "Coordinates: line 2; column 1\n") +
           behind("both.txt", NOEOL + "Bad ASCII chars/Total bytes = 1/2\n"
                                      "First bad ASCII (decimal 27) at "
                                      "offset 0\n"
                                      "Coordinates: line 1; column 1\n") +
           "clean.txt: Bad ASCII chars/Total bytes = 0/8\n",
       "",
       129},
      {"summary of an empty file",
       {"--summary", "empty.txt"},
       "empty.txt: Bad ASCII chars/Total bytes = 0/0\n",
       "",
       0},
      {"quiet", {"--quiet", "bad.txt", "noeol.txt", "clean.txt"}, "", "", 129},
      {"quiet keeps the reason on standard error",
       {"--quiet", "missing.txt", "bad.txt"},
       "",
       "missing.txt: No such file or directory\n",
       255},
      {"options after names", {"bad.txt", "--quiet"}, "", "", 1},
      {"conflicting options check no file",
       {"--summary", "--quiet", "clean.txt", "bad.txt"},
       "",
       EXCLUSIVE,
       255},
      {"option with a quote and a blank",
       {"--accept=1' 2", "clean.txt"},
       "",
       fault("--accept= wants decimal byte values: 1' 2"),
       255},
  });
}

// --utf8 and --crlf in every format, with each other and with the other
// options: a character of several bytes is acceptable as a whole, each byte
// of an ill-formed part is bad on its own, a carriage return only before a
// line feed.
TEST_F(EachTest, Utf8AndCrlfRules) {
  // The two bytes of the accented letter stand at offsets 3 and 4. Without --utf8 the first of
  // them, 195, is already a finding at column 4.
  file("cafe.txt", "caf\xc3\xa9\n");
  // The literal is split because a hexadecimal escape takes every hex digit that follows: "\x82A"
  // would be read as a single escape. The bytes 226 and 130 begin a character of three bytes that
  // the letter A cuts short.
  file("cut.txt", "\xe2\x82"
                  "A\n");
  // Well-formed UTF-8 for U+0080, a control character. It shows that being well formed is not
  // enough under --utf8: both bytes stay bad unless --accept= lists them.
  file("c1.txt", "x\xc2\x80\n");
  file("lone-cr.txt", "a\rb\r\n\r");
  // Eight bytes: a good character, CR LF, three bytes that encode a surrogate, which UTF-8
  // forbids, and a final CR. With both options the bytes at offsets 4 to 7 are bad, hence "4/8".
  // The limit counts bytes and not characters, so --maxjunk=2 stops inside the surrogate.
  file("mixed.txt", "\xc3\xa9\r\n\xed\xa0\x80\r");
  run_here({
      {"UTF-8 accepted", {"--utf8", "cafe.txt", "clean.txt"}, "", "", 0},
      {"--utf-8 is --utf8",
       {"--utf-8", "--maxjunk=0", "cafe.txt", "c1.txt"},
       behind("c1.txt", pair(194, 1, 1, 2) + pair(128, 2, 1, 3)),
       "",
       1},
      {"UTF-8 rejected without the option",
       {"cafe.txt"},
       behind("cafe.txt", pair(195, 3, 1, 4)),
       "",
       1},
      {"each byte of a cut character",
       {"--utf8", "--maxjunk=0", "cut.txt"},
       behind("cut.txt", pair(226, 0, 1, 1) + pair(130, 1, 1, 2)),
       "",
       1},
      {"a C1 control is two bad bytes",
       {"--utf8", "--maxjunk=0", "c1.txt"},
       behind("c1.txt", pair(194, 1, 1, 2) + pair(128, 2, 1, 3)),
       "",
       1},
      {"a listed value stays acceptable alone",
       {"--utf8", "--accept=194", "--maxjunk=0", "c1.txt"},
       behind("c1.txt", pair(128, 2, 1, 3)),
       "",
       1},
      {"CR LF accepted", {"--crlf", "crlf.txt"}, "", "", 0},
      {"a lone CR and a CR at the end",
       {"--crlf", "--maxjunk=0", "lone-cr.txt"},
       behind("lone-cr.txt", pair(13, 1, 1, 2) + pair(13, 5, 2, 1) + NOEOL),
       "",
       129},
      {"--accept=13 accepts every CR",
       {"--crlf", "--accept=13", "lone-cr.txt"},
       behind("lone-cr.txt", NOEOL),
       "",
       128},
      {"both, each file on its own",
       {"--utf8", "--crlf", "--maxjunk=0", "mixed.txt", "crlf.txt", "cafe.txt"},
       behind("mixed.txt", pair(237, 4, 2, 1) + pair(160, 5, 2, 2) +
                               pair(128, 6, 2, 3) + pair(13, 7, 2, 4) + NOEOL),
       "",
       129},
      {"both, the limit",
       {"--crlf", "--utf8", "--maxjunk=2", "mixed.txt"},
       behind("mixed.txt", pair(237, 4, 2, 1) + pair(160, 5, 2, 2) + NOEOL),
       "",
       129},
      {"both, summary",
       {"--utf8", "--summary", "--crlf", "mixed.txt"},
       behind("mixed.txt", NOEOL + "Bad ASCII chars/Total bytes = 4/8\n"
                                   "First bad ASCII (decimal 237) at offset "
                                   "4\n"
                                   "Coordinates: line 2; column 1\n"),
       "",
       129},
      {"both, quiet",
       {"--utf8", "--crlf", "--quiet", "mixed.txt"},
       "",
       "",
       129},
      {"gcc",
       {"--utf8", "--crlf", "--format=gcc", "--maxjunk=0", "cut.txt",
        "lone-cr.txt"},
       "cut.txt:1:1: error: bad byte 226 at offset 0\n"
       "cut.txt:1:2: error: bad byte 130 at offset 1\n"
       "lone-cr.txt:1:2: error: bad byte 13 at offset 1\n"
       "lone-cr.txt:2:1: error: bad byte 13 at offset 5\n"
       "lone-cr.txt:2:2: warning: no newline at end of file\n",
       "",
       129},
      {"an option given twice",
       {"--utf8", "--utf8", "clean.txt"},
       "",
       fault("--utf8 may be given only once"),
       255},
      {"no value",
       {"--crlf=1", "clean.txt"},
       "",
       fault("--crlf takes no value"),
       255},
  });
}

// A name is printed as it was given, relative or absolute, and needs "--" only when it starts with
// a dash. The row with "-dash.txt" behind a first file shows that a file name does not end the
// reading of options, and that such a fault stops the run before clean.txt is read.
TEST_F(EachTest, AwkwardNames) {
  const std::string absolute = (dir.path / "bad.txt").string();
  run_here({
      {"name with a space",
       {"with space.txt"},
       behind("with space.txt", pair(127, 1, 1, 2)),
       "",
       1},
      {"name with a leading dash",
       {"--", "-dash.txt"},
       behind("-dash.txt", pair(128, 0, 1, 1)),
       "",
       1},
      {"names that tidyscan would take for options",
       {"--", "--quiet", "--accept=1"},
       behind("--quiet", pair(1, 0, 1, 1)) +
           behind("--accept=1", pair(1, 0, 1, 1)),
       "",
       1},
      // Options stand anywhere before "--", so a dash name needs it.
      {"a dash name after the first file is an option",
       {"clean.txt", "-dash.txt"},
       "",
       unknown_option("-dash.txt"),
       255},
      {"a dash name after the first file and --",
       {"clean.txt", "--", "-dash.txt"},
       behind("-dash.txt", pair(128, 0, 1, 1)),
       "",
       1},
      // Quoted as a shell would need it, so that the line stays one.
      {"name with a line feed",
       {"new\nline.txt"},
       "'new'$'\\n''line.txt': <file> is NOEOL\n",
       "",
       128},
      {"path with directories",
       {absolute},
       behind(absolute, pair(7, 3, 2, 1)),
       "",
       1},
  });
}

// Here "-" and "--" exist as files. The first "--" ends the options and the second is an ordinary
// name. The empty name is looked up like any other, so its message starts directly with the colon.
TEST_F(EachTest, NamesThatLookSpecial) {
  file("-", "x\001\n");
  file("--", "\002\n");
  run_here({
      {"a dash alone is a file, not standard input",
       {"-"},
       behind("-", pair(1, 1, 1, 2)),
       "",
       1},
      {"a file named --", {"--", "--"}, behind("--", pair(2, 0, 1, 1)), "", 1},
      {"an empty name", {""}, "", ": No such file or directory\n", 255},
  });
}

// Bad bytes are errors and a missing line feed is a warning one column past the last byte, so
// both.txt with two bytes gets 1:3. Under --summary the warning comes before the count, and a
// clean file gets no line, unlike in the default format.
TEST_F(EachTest, GccFormat) {
  run_here({
      {"bad bytes and no final line feed",
       {"--format=gcc", "--maxjunk=0", "bad.txt", "both.txt", "clean.txt",
        "with space.txt"},
       "bad.txt:2:1: error: bad byte 7 at offset 3\n"
       "bad.txt:2:5: error: bad byte 1 at offset 7\n"
       "both.txt:1:1: error: bad byte 27 at offset 0\n"
       "both.txt:1:3: warning: no newline at end of file\n"
       "with space.txt:1:2: error: bad byte 127 at offset 1\n",
       "",
       129},
      {"summary",
       {"--format=gcc", "--summary", "bad.txt", "noeol.txt", "clean.txt",
        "both.txt"},
       "bad.txt: 2 of 9 bytes are bad\n"
       "bad.txt:2:1: error: bad byte 7 at offset 3\n"
       "noeol.txt:1:4: warning: no newline at end of file\n"
       "both.txt:1:3: warning: no newline at end of file\n"
       "both.txt: 1 of 2 bytes are bad\n"
       "both.txt:1:1: error: bad byte 27 at offset 0\n",
       "",
       129},
      {"missing file",
       {"--format=gcc", "missing.txt"},
       "",
       "missing.txt: No such file or directory\n",
       255},
  });
}

// gcc puts "no newline at end of file" on the last line; the column is the
// one past its last byte, where the line feed belongs (clang's
// -Wnewline-eof says the same), in the byte columns of the other lines.
TEST_F(EachTest, GccPutsAMissingLineFeedAtTheEndOfTheLastLine) {
  // The name serves as test label, file name and start of the expected line. These names hold
  // blanks but no control bytes, so they are printed unquoted.
  const struct {
    const char *name;
    std::string bytes;
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {"one line", "abc", {}, "one line:1:4: "},
      {"two lines", "one\ntwo", {}, "two lines:2:4: "},
      {"an empty line before", "one\n\nx", {}, "an empty line before:3:2: "},
      {"carriage returns accepted",
       "one\r\ntwo\r",
       {"--accept=13"},
       "carriage returns accepted:2:5: "},
      {"characters of several bytes count their bytes",
       "\xc3\xa9\xe2\x82\xac",
       {"--accept=130,169,172,195,226"},
       "characters of several bytes count their bytes:1:6: "},
      {"lines past the limit still count",
       "\001\001\n\001xy",
       {"--maxjunk=1"},
       "lines past the limit still count:1:1: error: bad byte 1 at offset "
       "0\nlines past the limit still count:2:4: "},
      {"lines longer than a read",
       std::string(70000, 'a') + "\n" + std::string(140000, 'b'),
       {},
       "lines longer than a read:2:140001: "},
      // Big enough for the scan in parts, which places the end itself.
      {"lines of a file in parts",
       std::string(9 << 20, 'a') + "\n" + std::string(9 << 20, 'b'),
       {"-j4"},
       "lines of a file in parts:2:9437185: "},
      {"bad bytes of a file in parts",
       std::string(9 << 20, 'a') + "\001\n" + std::string(9 << 20, 'b'),
       {"-j4", "--maxjunk=0"},
       "bad bytes of a file in parts:1:9437185: error: bad byte 1 at offset "
       "9437184\nbad bytes of a file in parts:2:9437185: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    file(c.name, c.bytes);
    // The options go before the name, and the exit status is left out on purpose of the
    // comparison: rows with a bad byte end with another status than those with only the warning.
    std::vector<std::string> args = {"--format=gcc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.name);
    const RunResult result = each(args);
    EXPECT_EQ(result.out, c.out + "warning: no newline at end of file\n");
    EXPECT_EQ(result.err, "");
  }
}

// Runs python3 with `args`; 127 when it is not there.
RunResult run_python(const std::vector<std::string> &args) {
  std::vector<std::string> command = {"python3"};
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command);
}

// The gcc lines through the regular expressions that editors and CI read
// gcc's messages with, in Python's re, which reads these as JavaScript (VS
// Code) and .NET (the GitHub runner) do:
// - VS Code's $gcc, from its C/C++ extension: microsoft/vscode-cpptools,
//   Extension/package.json, "problemMatchers", name "gcc";
// - the usual GitHub Actions one, ammaraskar/gcc-problem-matcher,
//   gcc_matcher.json (the pattern that olemorud/gcc-problem-matcher and its
//   forks also publish, behind a build directory).
TEST_F(EachTest, GccLinesMatchTheProblemMatchersOfEditorsAndCi) {
  if (run_python({"-c", "import re"}).status != 0)
    GTEST_SKIP() << "python3 is not installed";
  // The gcc lines arrive as one argument. Splitting at line feeds leaves an empty piece after the
  // last one, which [:-1] drops. Each line is tried with both patterns in the order they are
  // written, and the matched groups are joined with "|": file, line, column, severity and message.
  const char script[] = R"(
import re, sys
MATCHERS = {
    'vscode': r'^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$',
    'github': r'^(.*):(\d+):(\d+):\s+(?:fatal\s+)?(warning|error):\s+(.*)$',
}
for line in sys.argv[1].split('\n')[:-1]:
    for name, pattern in MATCHERS.items():
        m = re.match(pattern, line)
        print(name, '|'.join(m.groups()) if m else 'no match')
)";
  // The last name has a colon of its own. The patterns must still find the whole name, which works
  // because what follows that colon is no number and so cannot be taken for the line.
  const RunResult run = each({"--format=gcc", "--maxjunk=0", "bad.txt",
                              "noeol.txt", "with space.txt", "a,b:c%d.txt"});
  // Adds the one kind of gcc line that has no position, "bad.txt: 2 of 9 bytes are bad". It must
  // match neither pattern, so that tools do not turn the count into a finding.
  const RunResult summary =
      each({"--format=gcc", "--summary", "bad.txt", "clean.txt"});
  const RunResult matched = run_python({"-c", script, run.out + summary.out});
  EXPECT_EQ(matched.err, "");
  // One entry for each gcc line, valid for both matchers. The empty entry stands for the count
  // line of the summary run, which neither of them matches.
  const std::string both[] = {
      "bad.txt|2|1|error|bad byte 7 at offset 3",
      "bad.txt|2|5|error|bad byte 1 at offset 7",
      "noeol.txt|1|4|warning|no newline at end of file",
      "with space.txt|1|2|error|bad byte 127 at offset 1",
      "a,b:c%d.txt|1|2|error|bad byte 1 at offset 1",
      "",
      "bad.txt|2|1|error|bad byte 7 at offset 3",
  };
  // Repeats the order of the script's loops, lines outside and matchers inside, so the two texts
  // can be compared as a whole.
  std::string expected;
  for (const std::string &groups : both)
    for (const char *matcher : {"vscode", "github"})
      expected += std::string(matcher) + " " +
                  (groups.empty() ? "no match" : groups) + "\n";
  EXPECT_EQ(matched.out, expected);
}

// A name that holds a byte below 32 or 127 stands in the line formats and
// on standard error as `LC_ALL=C ls --quoting-style=shell-escape` writes it,
// and bash gives back its bytes; any other name stays as it is.
TEST_F(EachTest, NamesWithControlBytesAreQuotedAsTheShellReadsThem) {
  // Printable stretches go in single quotes and runs of other bytes in $'...', so 1, line feed, 2
  // becomes '1'$'\n''2'. A name that starts with a control byte opens with an empty pair of
  // quotes. Once a name is quoted, its bytes above 127 are written in octal too, although they
  // alone do not cause quoting, as the last row shows.
  const struct {
    std::string name;
    std::string quoted;
    bool as_ls; // ls writes it so too
  } cases[] = {
      {"1\n2", R"('1'$'\n''2')", true},
      {"\n", R"(''$'\n')", true},
      {"\nx", R"(''$'\n''x')", true},
      {"a\n\tb", R"('a'$'\n\t''b')", true},
      {"a\rb", R"('a'$'\r''b')", true},
      {"\a\b\f\v", R"(''$'\a\b\f\v')", true},
      {"\x01\x7f", R"(''$'\001\177')", true},
      {"\x1b[31m", R"(''$'\033''[31m')", true},
      {"a b\n", R"('a b'$'\n')", true},
      {"$x`y`!\n", R"('$x`y`!'$'\n')", true},
      {"back\\slash\n", R"('back\slash'$'\n')", true},
      {"caf\xc3\xa9\n", R"('caf'$'\303\251\n')", true},
      {"\xff\n", R"(''$'\377\n')", true},
      {"-\n", R"('-'$'\n')", true},
      {"'\n'", R"(''\'''$'\n'\''')", true},
      // ls writes a needless '' after the first quote of these, and loses
      // the $ of the second, which bash then reads as a backslash and an n.
      {"it's\n", R"('it'\''s'$'\n')", false},
      {"\n'x\n", R"(''$'\n'\''x'$'\n')", false},
      // Printable names stay as they are, whatever a shell makes of them.
      {"with space.txt", "with space.txt", false},
      {"it's", "it's", false},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff", false},
  };
  // The same names are needed a second time as FIFOs, to draw a message on standard error. They
  // get a directory of their own because a regular file already holds each name in the scratch
  // directory.
  std::filesystem::create_directory(dir.path / "dirs");
  const std::string dirs = (dir.path / "dirs").string();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.quoted);
    file(c.name, "x");
    ASSERT_EQ(mkfifo((dir.path / "dirs" / c.name).c_str(), 0600), 0);
    // The "--" is needed for the name that begins with a dash. The file holds a single x, so the
    // default format reports only the missing line feed and gcc places it at column 2.
    EXPECT_EQ(each({"--", c.name}).out, c.quoted + ": <file> is NOEOL\n");
    EXPECT_EQ(each({"--format=gcc", "--", c.name}).out,
              c.quoted + ":1:2: warning: no newline at end of file\n");
    // Calls run_program_with directly, since each() would put the scratch directory in place of
    // this one and find the regular file of the same name.
    ChildStreams in_dirs;
    in_dirs.directory = dirs.c_str();
    EXPECT_EQ(
        run_program_with(program, {"--format=gcc", "--", c.name}, in_dirs).err,
        c.quoted + ": not a regular file\n");
    // A name left as it is promises nothing about a shell: bash would see an unclosed quote in
    // "it's". Only quoted names go on to the two comparisons below.
    if (c.quoted == c.name)
      continue;
    // The quoted text is pasted into the command unprotected, so bash itself undoes the quoting.
    // printf %s adds no line feed, which makes the output exactly the bytes of the name.
    const RunResult shell = run_in_child([&] {
      return exec_with_streams({"bash", "-c", "printf %s " + c.quoted}, {});
    });
    EXPECT_EQ(shell.out, c.name);
    if (!c.as_ls)
      continue;
    const std::string here = dir.path.string();
    ChildStreams streams;
    streams.directory = here.c_str();
    // The C locale makes ls treat bytes above 127 as unprintable, as the expected text does. -d
    // makes it list the name itself, and "--" protects the name that starts with a dash. The line
    // feed in the comparison is the one ls puts after each name.
    const RunResult ls = run_in_child([&] {
      return exec_with_streams({"env", "LC_ALL=C", "ls",
                                "--quoting-style=shell-escape", "-d", "--",
                                c.name},
                               streams);
    });
    EXPECT_EQ(ls.out, c.quoted + "\n");
  }
}

// In a property a comma becomes %2C, a colon %3A, a percent sign %25 and a line feed %0A, since
// the first two would otherwise separate properties or end the list. A missing line feed is an
// error here and has a line but no column. An unchecked file is reported twice, as a record on
// standard output and as a reason on standard error.
TEST_F(EachTest, GithubFormat) {
  // Two bytes and no line feed, so the finding is the missing one and the status 128.
  file("ends in space ", "ok");
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  run_here({
      {"bad bytes and no final line feed",
       {"--format=github", "--maxjunk=0", "bad.txt", "both.txt"},
       "::error file=bad.txt,line=2,col=1::bad byte 7 at offset 3\n"
       "::error file=bad.txt,line=2,col=5::bad byte 1 at offset 7\n"
       "::error file=both.txt,line=1,col=1::bad byte 27 at offset 0\n"
       "::error file=both.txt,line=1::no line feed at end of file\n",
       "",
       129},
      {"names are escaped",
       {"--format=github", "a,b:c%d.txt", "new\nline.txt"},
       "::error file=a%2Cb%3Ac%25d.txt,line=1,col=2::bad byte 1 at offset 1\n"
       "::error file=new%0Aline.txt,line=1::no line feed at end of file\n",
       "",
       129},
      // The runner trims the property list: a name must not end it.
      {"a name that ends in a space keeps it",
       {"--format=github", "ends in space "},
       "::error file=ends in space ,line=1::no line feed at end of file\n",
       "",
       128},
      {"summary",
       {"--format=github", "--summary", "bad.txt", "clean.txt"},
       "::notice file=bad.txt,line=1::2 of 9 bytes are bad\n"
       "::error file=bad.txt,line=2,col=1::bad byte 7 at offset 3\n",
       "",
       1},
      {"a file not checked gives its reason",
       {"--format=github", "missing.txt", "clean.txt", "fifo"},
       "::error file=missing.txt,line=1::could not be checked: No such file "
       "or directory\n"
       "::error file=fifo,line=1::could not be checked: not a regular file\n",
       "missing.txt: No such file or directory\nfifo: not a regular file\n",
       255},
      {"a leading ./ goes, again and again; an absolute name stays",
       {"--format=github", "./bad.txt", "././noeol.txt", ".//both.txt",
        "/dev/null"},
       "::error file=bad.txt,line=2,col=1::bad byte 7 at offset 3\n"
       "::error file=noeol.txt,line=1::no line feed at end of file\n"
       "::error file=both.txt,line=1,col=1::bad byte 27 at offset 0\n"
       "::error file=both.txt,line=1::no line feed at end of file\n"
       "::error file=/dev/null,line=1::could not be checked: not a regular "
       "file\n",
       "/dev/null: not a regular file\n",
       255},
      {"quiet writes nothing in any format",
       {"--format=github", "--quiet", "missing.txt", "bad.txt"},
       "",
       "missing.txt: No such file or directory\n",
       255},
  });
}

// The log shows each workflow command as written, so a control byte of a
// name must not reach it raw: ESC ]0;title BEL would retitle the terminal
// of whoever reads the log. It goes as %XX, which the runner leaves as it
// stands (it decodes only %25, %0D, %0A, %3A and %2C); characters that are
// no controls stay as they are.
TEST_F(EachTest, GithubFormatShowsControlBytesOfNamesAsText) {
  struct NameCase {
    std::string name;
    std::string shown; // in file=
  };
  // U+009B is stored as the bytes C2 9B and both are shown as %XX. The C1 controls run from C2 80
  // to C2 9F, so C2 A0 is the first character past them and stays raw. A percent sign in the name
  // becomes %25, which keeps a name holding the text "%1B" apart from one holding a real ESC.
  const std::vector<NameCase> cases = {
      {"\033]0;title\007.txt", "%1B]0;title%07.txt"},
      {"bell\007", "bell%07"},
      {"tab\tand\177del", "tab%09and%7Fdel"},
      {"\001\037", "%01%1F"},
      {"csi\xC2\x9B", "csi%C2%9B"}, // U+009B, a C1 control
      {"c1 \xC2\x80 to \xC2\x9F", "c1 %C2%80 to %C2%9F"}, // its ends
      {"nbsp\xC2\xA0\xC3\xA9", "nbsp\xC2\xA0\xC3\xA9"},   // no controls
      {"cr\rlf\n%1B", "cr%0Dlf%0A%251B"},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.shown);
    file(c.name, "x");
    const RunResult result = each({"--format=github", "--", c.name});
    EXPECT_EQ(result.out, "::error file=" + c.shown +
                              ",line=1::no line feed at end of file\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 128);
  }
}

// The startColumn of every SARIF result in the order written.
std::vector<int> sarif_start_columns(const std::string &document) {
  std::vector<int> columns;
  const std::string key = "\"startColumn\":";
  // Searches the text for the key instead of parsing the JSON. atoi stops at the comma or brace
  // behind the number, and each search resumes one character after the last hit. A region without
  // columns adds nothing to the list.
  for (size_t at = document.find(key); at != std::string::npos;
       at = document.find(key, at + 1))
    columns.push_back(std::atoi(document.c_str() + at + key.size()));
  return columns;
}

// SARIF says its columns count code points: a character of several bytes
// before a bad byte on its line counts once, a byte inside a character
// stands at that character's column, and each ill-formed part counts once,
// whether the bytes before it were reported or accepted.
TEST_F(EachTest, SarifColumnsCountCodePoints) {
  // a b EURO-SIGN GRINNING-FACE x, two bytes that start a character and
  // end it too early, y, 1, 255.
  file("utf8.txt", "ab\xe2\x82\xac\xf0\x9f\x98\x80x\xe2\x82y\001\xff\n");
  file("second.txt", "\xc3\xa9\n\xc3\xa9\xc3\001\n");
  // Lists every byte of the euro sign, 226 130 172, and of the emoji, 240 159 152 128. That also
  // accepts the cut part 226 130, so in utf8.txt only the bytes 1 and 255 remain to be reported.
  const std::string every_character = "--accept=128,130,152,159,172,226,240";
  // For utf8.txt: a and b take columns 1 and 2, the euro sign 3, the emoji 4, x 5, the cut part 6,
  // y 7, and the last two bad bytes 8 and 9. With no limit each bad byte is its own result, so
  // column 3 appears three times and column 4 four times.
  const struct {
    std::vector<std::string> args;
    std::vector<int> columns;
  } cases[] = {
      {{"--maxjunk=0", "utf8.txt"}, {3, 3, 3, 4, 4, 4, 4, 6, 6, 8, 9}},
      {{"--maxjunk=0", every_character, "utf8.txt"}, {8, 9}},
      {{"--summary", every_character, "utf8.txt"}, {8}},
      {{"--maxjunk=3", "--accept=128", "utf8.txt"}, {3, 3, 3}},
      {{"--maxjunk=0", "second.txt"}, {1, 1, 1, 1, 2, 3}},
      {{"--maxjunk=0", "--accept=169,195", "second.txt"}, {3}},
      // Under --utf8 only the ill-formed parts are reported.
      {{"--maxjunk=0", "--utf8", "utf8.txt"}, {6, 6, 8, 9}},
      {{"--maxjunk=0", "--utf8", "second.txt"}, {2, 3}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"--format=sarif"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Every row has at least two arguments, which this label relies on.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult result = each(args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sarif_start_columns(result.out), c.columns);
  }
}

// Each SARIF result's region with columns, as "START-END@OFFSET+LENGTH".
std::vector<std::string> sarif_regions(const std::string &document) {
  std::vector<std::string> regions;
  // Reads the number behind the first occurrence of the key after the region's start, so the order
  // of the keys inside a region does not matter. The 3 steps over the two quotes and the colon
  // around the key.
  const auto number = [&](size_t region, const std::string &key) {
    const size_t at = document.find("\"" + key + "\":", region);
    return std::to_string(std::atoll(document.c_str() + at + key.size() + 3));
  };
  const std::string key = "\"region\":{\"startLine\":";
  // A region that gives only a line closes right after the number, while one with columns goes on
  // with a comma and a quote. Comparing these two characters skips the regions of missing line
  // feeds and unchecked files, which have no columns to read.
  for (size_t at = document.find(key); at != std::string::npos;
       at = document.find(key, at + 1))
    if (document.compare(document.find_first_of(",}", at + key.size()), 2,
                         ",\"") == 0)
      regions.push_back(
          number(at, "startColumn") + "-" + number(at, "endColumn") + "@" +
          number(at, "byteOffset") + "+" + number(at, "byteLength"));
  return regions;
}

// A region's text and byte positions cover the same bytes: the whole
// character that holds the bad byte, and a byte order mark at the start of
// the file takes no column.
TEST_F(EachTest, SarifRegionsCoverTheWholeCharacter) {
  // The mark takes three bytes, so byte 7 is at offset 4, while x is column 1 and the bad byte
  // column 2, as in no-bom.txt. When the bytes of the mark are themselves reported, their region
  // is empty in columns, 1 to 1, but still covers bytes 0 to 2.
  file("bom.txt", "\xef\xbb\xbfx\x07\n");
  file("no-bom.txt", "x\x07\n");
  // Byte 195 is accepted in the rows that use this file, which leaves 169, the second byte of the
  // character, as the bad one. Its region still starts at offset 0 and is two bytes long, because
  // it covers the whole character.
  file("e-acute.txt", "\xc3\xa9\x01\n");
  // The two bytes of the cut character form one part in column 3. Accepting 130 removes one of the
  // two results but not a byte from the region of the other, which stays two bytes long.
  file("cut.txt", "ab\xe2\x82y\x01\n");
  file("euro.txt", "\xe2\x82\xac\n");
  // A region is written as first column, end column, offset and length. The end column is the one
  // after the last character, so a single character in column 2 is "2-3".
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> regions;
  } cases[] = {
      {{"--accept=239,187,191", "bom.txt"}, {"2-3@4+1"}},
      {{"no-bom.txt"}, {"2-3@1+1"}},
      {{"--maxjunk=0", "bom.txt"},
       {"1-1@0+3", "1-1@0+3", "1-1@0+3", "2-3@4+1"}},
      {{"--maxjunk=0", "--accept=195", "e-acute.txt"}, {"1-2@0+2", "2-3@2+1"}},
      {{"--summary", "--accept=195", "e-acute.txt"}, {"1-2@0+2"}},
      {{"--maxjunk=0", "cut.txt"}, {"3-4@2+2", "3-4@2+2", "5-6@5+1"}},
      {{"--maxjunk=0", "--accept=130", "cut.txt"}, {"3-4@2+2", "5-6@5+1"}},
      // The rest of the character lies past the limit.
      {{"euro.txt"}, {"1-2@0+3"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"--format=sarif"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Labels a row by its first and last argument, because some rows hold only a file name and
    // have no second argument.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult result = each(args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sarif_regions(result.out), c.regions);
  }
}

// Without arguments the help goes to standard error with status 255; when asked for, it goes to
// standard output with status 0. --help and --version take effect as soon as they are read, so a
// wrong option or a bad file behind them changes nothing. A run with options or "--" but no name
// passes in silence here, since standard error is no terminal.
TEST_F(EachTest, OwnCommandLine) {
  const std::string help = usage();
  ASSERT_EQ(help.substr(0, help.find('\n')),
            "Usage: tidyscan-each [options] [--] FILE...");
  run_here({
      {"no argument at all", {}, "", help, 255},
      {"help", {"--help"}, help, "", 0},
      {"help ends the reading of options", {"--help", "--bogus"}, help, "", 0},
      {"version", {"--version"}, "tidyscan-each 1.0.0\n", "", 0},
      {"-h is --help", {"-h"}, help, "", 0},
      {"-h after options", {"--summary", "-h", "--bogus"}, help, "", 0},
      {"-V is --version", {"-V"}, "tidyscan-each 1.0.0\n", "", 0},
      {"-V before a name", {"-V", "bad.txt"}, "tidyscan-each 1.0.0\n", "", 0},
      {"nothing after --", {"--"}, "", "", 0},
      {"options and no name", {"--summary"}, "", "", 0},
      {"a name after -- and options",
       {"--format=gcc", "--", "bad.txt"},
       "bad.txt:2:1: error: bad byte 7 at offset 3\n",
       "",
       1},
  });
}

TEST_F(EachTest, WrongOptionsCheckNoFile) {
  // A wrong value is quoted alone: "--accept=13,256" names 256. An empty item has nothing to
  // quote, so the whole list is shown, as in "9,,13". An option given twice is named in its second
  // spelling, "--utf-8" after "--utf8". In a pattern a "]" directly behind "[" or "[!" is a member
  // of the set, so "[]" and "[!]" are still unclosed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
      {{"--sumary"}, try_help("--sumary")},
      {{"-x"}, try_help("-x")},
      {{"-help"}, try_help("-help")},
      // What looks like a name: it holds a dot or a slash, or names a file.
      {{"-missing.txt"}, unknown_option("-missing.txt")},
      {{"-a/b"}, unknown_option("-a/b")},
      {{"-dash.txt"}, unknown_option("-dash.txt")},
      {{"-report"}, unknown_option("-report")},
      // Arguments are quoted as names are, so that a message stays one line.
      {{"--a\nb"}, try_help("'--a'$'\\n''b'")},
      {{"-x\033[2J"}, try_help("'-x'$'\\033''[2J'")},
      {{"--accept=1\n"},
       fault("--accept= wants decimal byte values: '1'$'\\n'")},
      {{"--accept=1,\t,2"},
       fault("--accept= wants decimal byte values: ''$'\\t'")},
      {{"--accept=1,,\r"}, fault("--accept= has an empty item: '1,,'$'\\r'")},
      {{"--maxjunk=1\n"},
       fault("--maxjunk= wants a decimal number: '1'$'\\n'")},
      {{"--format=x\ny"},
       fault("unknown format: 'x'$'\\n''y' (known: default, gcc, github, "
             "json, sarif, codeclimate)")},
      {{"-j", "2\n"}, jobs_wanted("'2'$'\\n'")},
      {{"--accept"}, fault("--accept needs a value: --accept=...")},
      {{"--summary=1"}, fault("--summary takes no value")},
      {{"--skip-non-regular=yes"}, fault("--skip-non-regular takes no value")},
      {{"--help=x"}, fault("--help takes no value")},
      {{"--format=xml"},
       fault("unknown format: xml (known: default, gcc, github, json, "
             "sarif, codeclimate)")},
      {{"--format="}, fault("--format= needs a value")},
      {{"--format=gcc", "--format=gcc"},
       fault("--format= may be given only once")},
      {{"--accept="}, fault("--accept= needs a value")},
      {{"--accept=13,"}, fault("--accept= has an empty item: 13,")},
      {{"--accept=,13"}, fault("--accept= has an empty item: ,13")},
      {{"--accept=9,,13"}, fault("--accept= has an empty item: 9,,13")},
      {{"--accept=1x"}, fault("--accept= wants decimal byte values: 1x")},
      {{"--accept=-1"}, fault("--accept= wants decimal byte values: -1")},
      {{"--accept=1=2"}, fault("--accept= wants decimal byte values: 1=2")},
      {{"--accept=300"},
       fault("--accept= wants byte values from 0 to 255: 300")},
      {{"--accept=13,256"},
       fault("--accept= wants byte values from 0 to 255: 256")},
      {{"--utf8", "--utf-8"}, fault("--utf-8 may be given only once")},
      {{"--utf-8", "--latin1"},
       fault("--latin1 and --utf8 exclude each other")},
      {{"-H"}, try_help("-H")},
      {{"-v"}, try_help("-v")},
      {{"--accept=13", "--accept=10"},
       fault("--accept= may be given only once")},
      {{"--maxjunk="}, fault("--maxjunk= needs a value")},
      {{"--maxjunk=+1"}, fault("--maxjunk= wants a decimal number: +1")},
      {{"--maxjunk= 1"}, fault("--maxjunk= wants a decimal number:  1")},
      {{"--maxjunk=12345678901234x"},
       fault("--maxjunk= wants a decimal number: 12345678901234x")},
      {{"--maxjunk=1", "--maxjunk=2"},
       fault("--maxjunk= may be given only once")},
      {{"--maxjunk=1", "--summary"}, EXCLUSIVE},
      {{"--quiet", "--maxjunk=1"}, EXCLUSIVE},
      {{"--summary", "--summary"}, fault("--summary may be given only once")},
      {{"bad.txt", "-j"}, fault("-j needs a number of threads")},
      {{"-j", "x"}, jobs_wanted("x")},
      {{"-j-1"}, jobs_wanted("-1")},
      {{"--jobs=1025"}, jobs_wanted("1025")},
      {{"--jobs=00000"}, jobs_wanted("00000")},
      {{"--jobs="}, jobs_wanted("")},
      {{"--jobs"}, fault("--jobs needs a value: --jobs=...")},
      {{"-j2", "--jobs=2"}, fault("-j/--jobs= may be given only once")},
      {{"--files0-from="}, fault("--files0-from= needs a file name")},
      {{"--files0-from=list", "--files0-from=list"},
       fault("--files0-from= may be given only once")},
      {{"--files0-from=list", "clean.txt"},
       fault("--files0-from= cannot be combined with names on the command "
             "line")},
      {{"--files0-from=missing"}, fault("missing: No such file or directory")},
      {{"--exclude="}, fault("--exclude= needs a value")},
      {{"--exclude"}, fault("--exclude needs a value: --exclude=...")},
      {{"--exclude=*.c", "--exclude=[a-"},
       fault("--exclude= has an unclosed '[': [a-")},
      {{"--exclude=d/[]"}, fault("--exclude= has an unclosed '[': d/[]")},
      {{"--exclude=[!]"}, fault("--exclude= has an unclosed '[': [!]")},
      {{"--exclude=[[:alpha:]"},
       fault("--exclude= has an unclosed '[': [[:alpha:]")},
      {{"--exclude=a\\"}, fault("--exclude= ends with a lone '\\': a\\")},
      {{"--exclude=!keep.txt"},
       fault("--exclude= has no negation (\\! for a name that starts with "
             "'!'): !keep.txt")},
      {{"--exclude=/"}, fault("--exclude= matches no name: /")},
      {{"--exclude=//"}, fault("--exclude= matches no name: //")},
      {{"--exclude=a\nb["},
       fault("--exclude= has an unclosed '[': 'a'$'\\n''b['")},
  };
  // The length of 8 takes in the zero byte that ends the literal, so the list holds one properly
  // ended name.
  file("list", std::string("bad.txt", 8));
  // "-report" has neither dot nor slash. Only because this file exists does the message give the
  // hint about "--" instead of the one about --help.
  file("-report", "x\n");
  // A bad file after the fault shows that no file is read.
  std::vector<CommandCase> cases;
  for (const auto &[args, message] : wrong) {
    std::vector<std::string> with_file = args;
    // The extra name would change the fault in two cases: behind a final "-j" it would be taken as
    // the number, and beside --files0-from= it would be refused as a name on the command line.
    // rfind with position 0 tests whether the argument starts with the text.
    if (args.back() != "-j" && args[0].rfind("--files0-from=", 0) != 0)
      with_file.push_back("bad.txt");
    cases.push_back({args[0], with_file, "", message, 255});
  }
  run_here(cases);
}

// In "--maxjunk=000000000000002x" the x is character 16 and is dropped, which leaves a limit of 2.
// WrongOptionsCheckNoFile has the counterpart, where the x is character 15 and the value is
// refused. The cut applies to each item of an accept list and not to the list as a whole. The
// thread options may change neither the text nor its order.
TEST_F(EachTest, ValuesTidyscanAccepts) {
  // Only the first 15 characters of a value count, as for tidyscan.
  run_here({
      {"16th character of a limit",
       {"--maxjunk=000000000000002x", "bad.txt"},
       behind("bad.txt", pair(7, 3, 2, 1) + pair(1, 7, 2, 5)),
       "",
       1},
      {"16th character of an item",
       {"--accept=000000000000007x,1", "bad.txt"},
       "",
       "",
       0},
      {"a value past 255, which no byte has, is refused",
       {"--accept=263", "bad.txt"},
       "",
       fault("--accept= wants byte values from 0 to 255: 263"),
       255},
      {"255 is the last byte value",
       {"--accept=255,7", "bad.txt"},
       behind("bad.txt", pair(1, 7, 2, 5)),
       "",
       1},
      {"-j attached, apart and long give the same",
       {"-j3", "--maxjunk=0", "bad.txt", "both.txt"},
       behind("bad.txt", pair(7, 3, 2, 1) + pair(1, 7, 2, 5)) + BOTH,
       "",
       129},
      {"-j apart", {"-j", "2", "bad.txt"}, BAD, "", 1},
      {"--jobs=", {"--jobs=1", "bad.txt"}, BAD, "", 1},
      {"-j0: every CPU", {"-j0", "bad.txt", "both.txt"}, BAD + BOTH, "", 129},
      {"-j 0", {"-j", "0", "bad.txt"}, BAD, "", 1},
      {"--jobs=0", {"--jobs=0", "bad.txt"}, BAD, "", 1},
      {"the most threads", {"--jobs=1024", "bad.txt"}, BAD, "", 1},
  });
}

TEST_F(EachTest, NamesFromAList) {
  // Names end with zero bytes, and a string built from a plain literal would stop at the first of
  // them. The length is therefore given: 8 + 10 + 10 = 28 bytes for three names with their zeros.
  file("list", std::string("bad.txt\0clean.txt\0noeol.txt\0", 28));
  file("no-final-zero", std::string("clean.txt\0bad.txt", 17));
  // Three names: an empty one, bad.txt and another empty one. Places count from 1 and include the
  // refused names, so the messages say 1 and 3. The good name between them is still checked.
  file("empty-names", std::string("\0bad.txt\0\0", 10));
  file("empty-list", "");
  file("dash-names", std::string("-dash.txt\0--quiet\0", 18));
  file("e\nmpty", std::string("\0bad.txt", 8));
  // Names one past the path limit and far past it, each refused once by its
  // place, and one at the limit, which is looked for.
  const std::string at_limit(1023, 'y');
  // Five names, of which the first, third and fifth are refused for their length, the fifth
  // without a zero byte behind it. The fourth has 1023 characters and passes the tool's own limit.
  // The system then refuses it, since it is a single path component, and its message has no place
  // number.
  file("long-names", std::string(1024, 'y') + '\0' + "bad.txt" + '\0' +
                         std::string(70000, 'y') + '\0' + at_limit + '\0' +
                         std::string(2000, 'y'));
  // One character too many. The JSON record shows the name cut to 1023 characters, which is
  // at_limit again.
  file("one-long-name", std::string(1024, 'y'));
  // A directory can be opened but not read, so naming it as the list gives a read error and not a
  // missing file. The line feed in its name checks the quoting in that message.
  std::filesystem::create_directory(dir.path / "d\nir");
  const std::string listed = BAD + behind("noeol.txt", NOEOL);
  ChildStreams from_stdin;
  // The path is absolute, so it stays valid although the run starts in another directory than the
  // test. The string must outlive the run, because the streams keep only a pointer to it.
  const std::string list_path = (dir.path / "list").string();
  from_stdin.stdin_path = list_path.c_str();
  run_here({
      {"names", {"--files0-from=list"}, listed, "", 129},
      {"options around it",
       {"--format=gcc", "--files0-from=list", "--maxjunk=0"},
       "bad.txt:2:1: error: bad byte 7 at offset 3\n"
       "bad.txt:2:5: error: bad byte 1 at offset 7\n"
       "noeol.txt:1:4: warning: no newline at end of file\n",
       "",
       129},
      {"a last name without a zero",
       {"--files0-from=no-final-zero"},
       BAD,
       "",
       1},
      {"empty names are reported with their place",
       {"--files0-from=empty-names"},
       BAD,
       "empty-names:1: invalid zero-length file name\n"
       "empty-names:3: invalid zero-length file name\n",
       255},
      {"an empty list", {"--files0-from=empty-list"}, "", "", 0},
      {"names past the path limit",
       {"--files0-from=long-names"},
       BAD,
       "long-names:1: name too long\n"
       "long-names:3: name too long\n" +
           at_limit +
           ": File name too long\n"
           "long-names:5: name too long\n",
       255},
      {"a name past the path limit in json",
       {"--format=json", "--files0-from=one-long-name"},
       "{\"type\":\"error\",\"file\":{\"text\":\"" + at_limit +
           "\"},\"message\":\"name too long\"}\n"
           "{\"type\":\"file\",\"file\":{\"text\":\"" +
           at_limit +
           "\"},\"status\":255}\n"
           "{\"type\":\"end\",\"files\":1,\"checked\":0,\"skipped\":0,"
           "\"status\":255}\n",
       "one-long-name:1: name too long\n",
       255},
      {"listed names are never options",
       {"--files0-from=dash-names"},
       behind("-dash.txt", pair(128, 0, 1, 1)) +
           behind("--quiet", pair(1, 0, 1, 1)),
       "",
       1},
      {"a directory as the list",
       {"--files0-from=dir"},
       "",
       fault("dir: read error: Is a directory"),
       255},
      {"-- is allowed beside it",
       {"--files0-from=list", "--"},
       listed,
       "",
       129},
      // The list's name is quoted in diagnostics as a file's name is.
      {"a missing list named with a line feed",
       {"--files0-from=l\nist"},
       "",
       fault("'l'$'\\n''ist': No such file or directory"),
       255},
      {"empty names in a list named with a line feed",
       {"--files0-from=e\nmpty"},
       BAD,
       "'e'$'\\n''mpty':1: invalid zero-length file name\n",
       255},
      {"a directory named with a line feed as the list",
       {"--files0-from=d\nir"},
       "",
       fault("'d'$'\\n''ir': read error: Is a directory"),
       255},
  });
  // As the value of --files0-from= a dash means standard input. As a file name it does not, which
  // NamesThatLookSpecial checks.
  run_here({{"standard input", {"--files0-from=-"}, listed, "", 129}},
           from_stdin);
}

// A listed name refused for itself gets a record in every format that has
// them, its file the name as kept: nothing for an empty name, the first
// 1023 bytes of a longer one; standard error tells their places.
TEST_F(EachTest, RefusedListedNamesInEveryFormat) {
  // 1020 + 3 = 1023 characters, exactly what is kept. The name in the list goes on with "def", so
  // a record that ends in "abc" proves that the name was cut from its end and at the right
  // character.
  const std::string cut = std::string(1020, 'y') + "abc";
  file("refused", std::string("\0", 1) + cut + "def" + '\0');
  file("no-names", "");
  const std::string err = "refused:1: invalid zero-length file name\n"
                          "refused:2: name too long\n";
  const std::string EMPTY = "invalid zero-length file name";
  const std::string LONG = "name too long";
  // The text before the results is taken from a run over an empty list, so this test does not
  // depend on how the tool and its rules are described there. What follows the opening bracket is
  // then built by hand.
  const std::string sarif_head =
      each({"--format=sarif", "--files0-from=no-names"}).out;
  const std::string sarif_results = "\"results\":[";
  // Without this check a missing key would make find return npos, and substr would then take the
  // whole document as the head and give a confusing difference.
  ASSERT_NE(sarif_head.find(sarif_results), std::string::npos) << sarif_head;
  const auto sarif_result = [](const std::string &uri,
                               const std::string &reason) {
    return "{\"ruleId\":\"not-checked\",\"level\":\"error\",\"message\":{"
           "\"text\":\"could not be checked: " +
           reason +
           "\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{"
           "\"uri\":\"" +
           uri + "\"},\"region\":{\"startLine\":1}}}]}";
  };
  // The fingerprint is passed in as a finished text. The two values below are therefore pinned,
  // and a change in how the tool forms them for the same path and reason fails the test.
  const auto issue = [](const std::string &path, const std::string &reason,
                        const char *fingerprint) {
    return "{\"type\":\"issue\",\"check_name\":\"not-checked\","
           "\"description\":\"could not be checked: " +
           reason +
           "\",\"categories\":[\"Bug Risk\"],\"severity\":\"critical\","
           "\"fingerprint\":\"" +
           fingerprint + "\",\"location\":{\"path\":\"" + path +
           "\",\"lines\":{\"begin\":1}}}";
  };
  run_here({
      {"default", {"--files0-from=refused"}, "", err, 255},
      {"gcc", {"--format=gcc", "--files0-from=refused"}, "", err, 255},
      {"json",
       {"--format=json", "--files0-from=refused"},
       "{\"type\":\"error\",\"file\":{\"text\":\"\"},\"message\":\"" + EMPTY +
           "\"}\n"
           "{\"type\":\"file\",\"file\":{\"text\":\"\"},\"status\":255}\n"
           "{\"type\":\"error\",\"file\":{\"text\":\"" +
           cut + "\"},\"message\":\"" + LONG +
           "\"}\n"
           "{\"type\":\"file\",\"file\":{\"text\":\"" +
           cut +
           "\"},\"status\":255}\n"
           "{\"type\":\"end\",\"files\":2,\"checked\":0,\"skipped\":0,"
           "\"status\":255}\n",
       err,
       255},
      {"sarif",
       {"--format=sarif", "--files0-from=refused"},
       sarif_head.substr(0, sarif_head.find(sarif_results)) + sarif_results +
           "\n" + sarif_result("", EMPTY) + ",\n" + sarif_result(cut, LONG) +
           "\n],\"invocations\":[{\"executionSuccessful\":false,"
           "\"exitCode\":255}]}]}\n",
       err,
       255},
      {"codeclimate",
       {"--format=codeclimate", "--files0-from=refused"},
       "[\n" + issue("", EMPTY, "39b51f7799a8db20") + ",\n" +
           issue(cut, LONG, "6296f1a4331fbc1a") + "\n]\n",
       err,
       255},
      {"github",
       {"--format=github", "--files0-from=refused"},
       "::error file=,line=1::could not be checked: " + EMPTY +
           "\n"
           "::error file=" +
           cut + ",line=1::could not be checked: " + LONG + "\n",
       err,
       255},
  });
}

// The links are followed, so each name is judged by what it leads to. A link to a regular file is
// checked, and a directory or a link to one is walked, here without finding anything. With
// --skip-non-regular a link that leads nowhere is passed over, but a name that does not exist and
// a link that loops still count as errors and give 255.
TEST_F(EachTest, NotRegularFiles) {
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("loop", (dir.path / "loop").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir.path / "dangling").c_str()), 0);
  // Goes through a regular file as if it were a directory, so the system answers "Not a
  // directory".
  ASSERT_EQ(symlink("clean.txt/x", (dir.path / "through-file").c_str()), 0);
  ASSERT_EQ(symlink("dir", (dir.path / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink("bad.txt", (dir.path / "to-bad").c_str()), 0);
  const std::vector<std::string> odd = {
      "fifo", "loop",      "dangling",    "through-file", "to-dir",
      "dir",  "/dev/null", "missing.txt", "to-bad"};
  // Opening the FIFO must not wait for a writer.
  run_here({
      {"each reason", odd, behind("to-bad", pair(7, 3, 2, 1)),
       "fifo: not a regular file\n"
       "loop: Too many levels of symbolic links\n"
       "dangling: No such file or directory\n"
       "through-file: Not a directory\n"
       "/dev/null: not a regular file\n"
       "missing.txt: No such file or directory\n",
       255},
      {"skipped, but for the missing name and the loop",
       [&] {
         // The same names with the option put in front, so that the two runs differ in nothing
         // else.
         std::vector<std::string> args = odd;
         args.insert(args.begin(), "--skip-non-regular");
         return args;
       }(),
       behind("to-bad", pair(7, 3, 2, 1)),
       "loop: Too many levels of symbolic links\n"
       "missing.txt: No such file or directory\n",
       255},
      {"skipped, no missing name",
       {"--skip-non-regular", "fifo", "dangling", "through-file", "to-dir",
        "dir", "clean.txt"},
       "",
       "",
       0},
      {"the fifo in the github format",
       {"--format=github", "fifo"},
       "::error file=fifo,line=1::could not be checked: not a regular file\n",
       "fifo: not a regular file\n",
       255},
  });
}

// A skipped name is no finding: the line formats and Code Climate write
// for it nothing at all, JSON records it as skipped and counts it in its
// end, and SARIF notes it in its invocation.
TEST_F(EachTest, SkippedNamesInEveryFormat) {
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // The walk of dir meets a link to a directory, which it skips.
  ASSERT_EQ(symlink(".", (dir.path / "dir" / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir.path / "dangling").c_str()), 0);
  // The four operands lead to three skipped names and one checked file. The operand dir is not
  // itself a name that is counted; the link found below it is.
  const auto with_skipped = [](const std::string &format) {
    return std::vector<std::string>{"--skip-non-regular",
                                    "--format=" + format,
                                    "dir",
                                    "fifo",
                                    "dangling",
                                    "bad.txt"};
  };
  for (const char *format : {"default", "gcc", "github", "codeclimate"}) {
    SCOPED_TRACE(format);
    // The run with bad.txt alone is the model: the skipped names may add nothing to standard
    // output, standard error or the status.
    const RunResult alone =
        each({std::string("--format=") + format, "bad.txt"});
    const RunResult skipped = each(with_skipped(format));
    EXPECT_EQ(skipped.out, alone.out);
    EXPECT_EQ(skipped.err, "");
    EXPECT_EQ(skipped.status, 1);
  }
  // The count of files is the sum of checked and skipped, 1 + 3 = 4. A dangling link given as an
  // operand has the reason "not-regular"; one met during a walk has "dangling-link", as
  // DirectoryOperandsAreWalked shows.
  run_here({{"json", with_skipped("json"),
             "{\"type\":\"skipped\",\"file\":{\"text\":\"dir/to-dir\"},"
             "\"reason\":\"directory\"}\n"
             "{\"type\":\"skipped\",\"file\":{\"text\":\"fifo\"},\"reason\":"
             "\"not-regular\"}\n"
             "{\"type\":\"skipped\",\"file\":{\"text\":\"dangling\"},"
             "\"reason\":\"not-regular\"}\n"
             "{\"type\":\"bad_byte\",\"file\":{\"text\":\"bad.txt\"},"
             "\"value\":7,\"offset\":3,\"line\":2,\"column\":1}\n"
             "{\"type\":\"file\",\"file\":{\"text\":\"bad.txt\"},"
             "\"status\":1}\n"
             "{\"type\":\"end\",\"files\":4,\"checked\":1,\"skipped\":3,"
             "\"status\":1}\n",
             "", 1}});
  const RunResult sarif = each(with_skipped("sarif"));
  EXPECT_EQ(sarif.err, "");
  EXPECT_EQ(sarif.status, 1);
  // Divides the document into results and invocation. The first part is compared with a run
  // without skipped names, the second with the expected notes.
  const size_t invocations = sarif.out.find("],\"invocations\":");
  ASSERT_NE(invocations, std::string::npos) << sarif.out;
  const auto note = [](const std::string &uri, const std::string &reason) {
    return "{\"level\":\"note\",\"message\":{\"text\":\"skipped: " + reason +
           "\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{"
           "\"uri\":\"" +
           uri + "\"}}}]}";
  };
  // executionSuccessful is true although the exit code is 1: bad bytes are a finding and not a
  // failure of the run. With names that could not be checked it is false, as
  // RefusedListedNamesInEveryFormat expects.
  EXPECT_EQ(sarif.out.substr(invocations),
            "],\"invocations\":[{\"executionSuccessful\":true,\"exitCode\":1,"
            "\"toolExecutionNotifications\":[\n" +
                note("dir/to-dir",
                     "directory (a directory, or a symbolic link to one)") +
                ",\n" + note("fifo", "not-regular (not a regular file)") +
                ",\n" + note("dangling", "not-regular (not a regular file)") +
                "\n]}]}]}\n");
  // The notes go nowhere but the invocation: the results are those of the
  // run without the skipped names.
  const RunResult alone = each({"--format=sarif", "bad.txt"});
  EXPECT_EQ(sarif.out.substr(0, invocations),
            alone.out.substr(0, alone.out.find("],\"invocations\":")));
}

// A directory operand is walked: each directory's entries in the byte order
// of their names, depth first, .git left out; a link to a regular file is
// checked through it, and what is no file to check is skipped, never opened
// or entered. The names are the operand joined with the path below it.
TEST_F(EachTest, DirectoryOperandsAreWalked) {
  // In byte order the entries are B, a.c, dang, fifo, link, sub, tosub and the accented name:
  // capitals sort before small letters and bytes above 127 last. Inside sub the directory deep
  // comes before z, so sub/deep/x is reported before sub/z.
  const std::filesystem::path tree = dir.path / "tree";
  std::filesystem::create_directories(tree / "sub" / "deep");
  std::filesystem::create_directory(tree / ".git");
  file("tree/B", "B\n");
  file("tree/a.c", "x\001\n");
  file("tree/sub/z", "z");
  file("tree/sub/deep/x", "ok\n");
  // Holds a bad byte, so entering .git would show up as an extra finding.
  file("tree/.git/HEAD", "\001");
  // A .git file as a copied tree keeps a submodule's: it names a
  // repository no longer there, and git finds none.
  file("tree/sub/.git", "gitdir: ../gone\001\n");
  file("tree/\xc3\xa9", "\177\n");
  ASSERT_EQ(mkfifo((tree / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("a.c", (tree / "link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tree / "dang").c_str()), 0);
  ASSERT_EQ(symlink("sub", (tree / "tosub").c_str()), 0);
  ASSERT_EQ(symlink("tree", (dir.path / "to-tree").c_str()), 0);
  // The expected gcc lines for the whole tree, with what stands before each name left open.
  // "tree//" and "./tree" both give "tree/", an absolute operand keeps its full path, and the walk
  // of "." gives an empty prefix.
  const auto found = [](const std::string &prefix) {
    return prefix + "a.c:1:2: error: bad byte 1 at offset 1\n" + prefix +
           "link:1:2: error: bad byte 1 at offset 1\n" + prefix +
           "sub/z:1:2: warning: no newline at end of file\n" + prefix +
           "\xc3\xa9:1:1: error: bad byte 127 at offset 0\n";
  };
  const std::string absolute = tree.string();
  // The end of the JSON row counts 9 entries: 6 checked, the link to a.c among them, and 3
  // skipped, namely dang, fifo and tosub. Directories that the walk enters are not counted. The
  // status is 129, from the bad bytes and from sub/z, which has no final line feed.
  const std::vector<CommandCase> cases = {
      {"every kind of entry, in json",
       {"--format=json", "tree"},
       "{\"type\":\"file\",\"file\":{\"text\":\"tree/B\"},\"status\":0}\n"
       "{\"type\":\"bad_byte\",\"file\":{\"text\":\"tree/a.c\"},\"value\":1,"
       "\"offset\":1,\"line\":1,\"column\":2}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"tree/a.c\"},\"status\":1}\n"
       "{\"type\":\"skipped\",\"file\":{\"text\":\"tree/dang\"},\"reason\":"
       "\"dangling-link\"}\n"
       "{\"type\":\"skipped\",\"file\":{\"text\":\"tree/fifo\"},\"reason\":"
       "\"not-regular\"}\n"
       "{\"type\":\"bad_byte\",\"file\":{\"text\":\"tree/link\"},\"value\":1,"
       "\"offset\":1,\"line\":1,\"column\":2}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"tree/link\"},\"status\":1}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"tree/sub/deep/x\"},"
       "\"status\":0}\n"
       "{\"type\":\"no_final_line_feed\",\"file\":{\"text\":\"tree/sub/z\"}}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"tree/sub/z\"},\"status\":128}\n"
       "{\"type\":\"skipped\",\"file\":{\"text\":\"tree/tosub\"},\"reason\":"
       "\"directory\"}\n"
       "{\"type\":\"bad_byte\",\"file\":{\"text\":\"tree/\xc3\xa9\"},"
       "\"value\":127,\"offset\":0,\"line\":1,\"column\":1}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"tree/"
       "\xc3\xa9\"},\"status\":1}\n"
       "{\"type\":\"end\",\"files\":9,\"checked\":6,\"skipped\":3,"
       "\"status\":129}\n",
       "",
       129},
      {"a trailing slash", {"--format=gcc", "tree//"}, found("tree/"), "", 129},
      {"a leading ./", {"--format=gcc", "./tree"}, found("tree/"), "", 129},
      {"an absolute name",
       {"--format=gcc", absolute},
       found(absolute + "/"),
       "",
       129},
      {"a link to a directory as the operand",
       {"--format=gcc", "to-tree"},
       found("to-tree/"),
       "",
       129},
      {"among files, in the order of the operands",
       {"--format=gcc", "bad.txt", "tree/sub", "noeol.txt"},
       "bad.txt:2:1: error: bad byte 7 at offset 3\n"
       "tree/sub/z:1:2: warning: no newline at end of file\n"
       "noeol.txt:1:4: warning: no newline at end of file\n",
       "",
       129},
      {"an excluded directory below the operand",
       {"--format=gcc", "--exclude=sub", "tree"},
       "tree/a.c:1:2: error: bad byte 1 at offset 1\n"
       "tree/link:1:2: error: bad byte 1 at offset 1\n"
       "tree/\xc3\xa9:1:1: error: bad byte 127 at offset 0\n",
       "",
       1},
      {"skipped entries stay skipped under --skip-non-regular",
       {"--format=gcc", "--skip-non-regular", "tree"},
       found("tree/"),
       "",
       129},
  };
  // The same expectations hold for one thread and for four, so the files may be scanned in
  // parallel but must be reported in the order of the walk.
  for (const char *jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::vector<CommandCase> with_jobs = cases;
    for (CommandCase &c : with_jobs)
      c.args.insert(c.args.begin(), jobs);
    run_here(with_jobs);
    // The walk of `.` writes its names as git ls-files does.
    ChildStreams in_tree;
    const std::string inside = tree.string();
    in_tree.directory = inside.c_str();
    for (const char *operand : {".", "./", ".//."}) {
      SCOPED_TRACE(operand);
      // Started directly because each() and run_here would set the starting directory back to the
      // scratch directory.
      const RunResult result =
          run_program_with(program, {jobs, "--format=gcc", operand}, in_tree);
      EXPECT_EQ(result.out, found(""));
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 129);
    }
  }
}

// An excluded name leaves no trace in any format, whether it names a file,
// a missing file or a directory, and whether it is an operand or listed:
// the run writes what it writes without it, and JSON's end does not count
// it among the names.
TEST_F(EachTest, ExcludedNamesLeaveNoRecord) {
  std::filesystem::create_directory(dir.path / "dir" / "vendor");
  file("dir/vendor/bad.txt", "\001\n");
  file("dir/bad.txt", "\001\n");
  // Names the same six operands as the command line form below, each with its zero byte: 11 + 19 +
  // 8 + 12 + 12 + 4 = 66 bytes.
  file("list", std::string("./both.txt\0dir/vendor/bad.txt\0bad.txt\0"
                           "dir/bad.txt\0missing.txt\0dir\0",
                           66));
  // Together the patterns cover every operand but bad.txt. The one for both.txt has to match
  // although the operand is written with "./". The leading slash ties "/dir/b?d.txt" to the top,
  // and a trailing slash matches directories only, along with what lies below them.
  const std::vector<std::string> patterns = {
      "--exclude=both.*", "--exclude=vendor/", "--exclude=/dir/b?d.txt",
      "--exclude=missing.txt", "--exclude=dir/"};
  const std::vector<std::vector<std::string>> named = {
      {"--", "./both.txt", "dir/vendor/bad.txt", "bad.txt", "dir/bad.txt",
       "missing.txt", "dir"},
      {"--files0-from=list"}};
  for (const char *format :
       {"default", "gcc", "github", "json", "sarif", "codeclimate"}) {
    SCOPED_TRACE(format);
    // The run with bad.txt alone shows what must remain, so this loop works for every format
    // without any expected text.
    const RunResult alone =
        each({std::string("--format=") + format, "bad.txt"});
    for (const std::vector<std::string> &names : named) {
      SCOPED_TRACE(names[0]);
      std::vector<std::string> args = patterns;
      args.push_back(std::string("--format=") + format);
      args.insert(args.end(), names.begin(), names.end());
      const RunResult excluded = each(args);
      EXPECT_EQ(excluded.out, alone.out);
      EXPECT_EQ(excluded.err, "");
      EXPECT_EQ(excluded.status, 1);
    }
  }
  // In the last row "noeol.txt/" does not exclude the file of that name, because the slash asks
  // for a directory. The pattern "bad.txt" has no slash and so matches both at the top and in dir.
  run_here(
      {{"json end",
        {"--format=json", "--exclude=*.txt", "bad.txt", "clean.txt"},
        "{\"type\":\"end\",\"files\":0,\"checked\":0,\"skipped\":0,"
        "\"status\":0}\n",
        "",
        0},
       {"repeated, with the directory seen through its own status",
        {"--exclude=*.c", "--exclude=dir/", "--exclude=bad.txt",
         "--exclude=noeol.txt/", "noeol.txt", "dir", "bad.txt", "dir/bad.txt"},
        "noeol.txt: <file> is NOEOL\n",
        "",
        128}});
}

// Under --skip-binary a file with a zero byte in its first 8000 bytes is
// skipped: a skipped record where the format has them, nothing in the
// others; a zero byte past them is a bad byte.
TEST_F(EachTest, BinaryFilesAreSkipped) {
  // The zero byte is the second of four, so the file counts as binary and its bad byte 1 is not
  // reported. Without the option the first finding is the zero byte itself, at offset 1.
  file("zero.bin", std::string("a\0\001\n", 4));
  // The zero byte lands at offset 8000, which is byte 8001 and just outside the part that is
  // looked at. The file is therefore checked, and the zero byte is a bad byte in column 8001.
  std::string late(8000, 'a');
  late += std::string("\0\n", 2);
  file("late.txt", late);
  const std::vector<std::string> names = {"zero.bin", "late.txt", "bad.txt"};
  // Puts the options before the three names, so each format is tested on the same files in the
  // same order.
  const auto with = [&](const std::vector<std::string> &options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), names.begin(), names.end());
    return args;
  };
  const std::string late_bad = "late.txt: Bad ASCII (decimal 0) at offset "
                               "8000\nlate.txt: <Coordinates : line 1 ; "
                               "column 8001>\n";
  // The closing message names the skip options that were given, one or both. Having skipped every
  // name is no failure, so the status stays 0. In the JSON end the binary file counts among the 3
  // files but not among the 2 checked.
  run_here({
      {"default", with({"--skip-binary"}), late_bad + BAD, "", 1},
      {"json", with({"--skip-binary", "--format=json"}),
       "{\"type\":\"skipped\",\"file\":{\"text\":\"zero.bin\"},"
       "\"reason\":\"binary\"}\n"
       "{\"type\":\"bad_byte\",\"file\":{\"text\":\"late.txt\"},"
       "\"value\":0,\"offset\":8000,\"line\":1,\"column\":8001}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"late.txt\"},"
       "\"status\":1}\n"
       "{\"type\":\"bad_byte\",\"file\":{\"text\":\"bad.txt\"},"
       "\"value\":7,\"offset\":3,\"line\":2,\"column\":1}\n"
       "{\"type\":\"file\",\"file\":{\"text\":\"bad.txt\"},"
       "\"status\":1}\n"
       "{\"type\":\"end\",\"files\":3,\"checked\":2,\"skipped\":1,"
       "\"status\":1}\n",
       "", 1},
      {"without it, checked",
       {"zero.bin"},
       "zero.bin: Bad ASCII (decimal 0) at offset 1\nzero.bin: <Coordinates : "
       "line 1 ; column 2>\n",
       "",
       1},
      {"every name binary",
       {"--skip-binary", "zero.bin"},
       "",
       fault("no file checked: every name was skipped by --skip-binary"),
       0},
      {"both skips",
       {"--skip-binary", "--skip-non-regular", "zero.bin", "dir"},
       "",
       fault("no file checked: every name was skipped by --skip-non-regular "
             "or --skip-binary"),
       0},
      {"once",
       {"--skip-binary", "--skip-binary", "bad.txt"},
       "",
       fault("--skip-binary may be given only once"),
       255},
  });
  const RunResult sarif = each(with({"--skip-binary", "--format=sarif"}));
  EXPECT_NE(sarif.out.find("\"toolExecutionNotifications\":[\n{\"level\":"
                           "\"note\",\"message\":{\"text\":\"skipped: "
                           "binary (a zero byte in its first 8000 "
                           "bytes)\"},\"locations\":[{"
                           "\"physicalLocation\":{\"artifactLocation\":{"
                           "\"uri\":\"zero.bin\"}}}]}\n]"),
            std::string::npos)
      << sarif.out;
  EXPECT_EQ(sarif.status, 1);
}

// A run that checked no file passes, since nothing failed, and says so on
// standard error when names were given; with no name at all it says so only
// to a terminal, so that an empty xargs list passes quietly.
TEST_F(EachTest, RunThatChecksNoFileSaysSo) {
  ASSERT_EQ(symlink("nowhere", (dir.path / "dangling").c_str()), 0);
  std::filesystem::create_directory(dir.path / "links");
  // A link back up to the scratch directory. The walk skips it, as it does any link to a
  // directory; following it would lead back into links again.
  ASSERT_EQ(symlink("..", (dir.path / "links" / "up").c_str()), 0);
  file("empty-list", "");
  file("dirs-list", std::string("dir\0dangling\0", 13));
  // Names the option, since it was the one that caused the skipping. When a walk passes over an
  // entry by itself, the message ends after "skipped", and when the walk met nothing at all it
  // speaks of the directories named.
  const std::string none = fault("no file checked: every name was skipped by "
                                 "--skip-non-regular");
  // The message appears only if no file was checked and nothing failed. One clean file is enough
  // to silence it, and a missing name does so too, because its own reason is already on standard
  // error and the status is 255. --quiet does not hold it back.
  run_here({
      {"a skipped name", {"--skip-non-regular", "dangling"}, "", none, 0},
      {"under --quiet too",
       {"--quiet", "--skip-non-regular", "dangling", "dangling"},
       "",
       none,
       0},
      {"from a list",
       {"--skip-non-regular", "--files0-from=dirs-list", "-j4"},
       "",
       none,
       0},
      {"in json, after the end",
       {"--skip-non-regular", "--format=json", "dangling"},
       "{\"type\":\"skipped\",\"file\":{\"text\":\"dangling\"},\"reason\":"
       "\"not-regular\"}\n"
       "{\"type\":\"end\",\"files\":1,\"checked\":0,\"skipped\":1,"
       "\"status\":0}\n",
       none,
       0},
      {"the walk of an empty directory",
       {"dir"},
       "",
       fault("no file checked: no file below the directories named"),
       0},
      {"a walk that meets nothing to check",
       {"--format=json", "links", "dir"},
       "{\"type\":\"skipped\",\"file\":{\"text\":\"links/up\"},"
       "\"reason\":\"directory\"}\n"
       "{\"type\":\"end\",\"files\":1,\"checked\":0,\"skipped\":1,"
       "\"status\":0}\n",
       fault("no file checked: every name was skipped"),
       0},
      {"one file checked, clean",
       {"--skip-non-regular", "dir", "clean.txt"},
       "",
       "",
       0},
      {"a name that could not be checked says enough",
       {"--skip-non-regular", "dir", "missing.txt"},
       "",
       "missing.txt: No such file or directory\n",
       255},
      {"no name, standard error not a terminal", {"--accept=13"}, "", "", 0},
      {"an empty list, standard error not a terminal",
       {"--files0-from=empty-list"},
       "",
       "",
       0},
  });
}

// With standard error on a terminal, a run given no name says so. A chroot
// or a build sandbox may have no pseudo-terminals (no devpts): the test
// then reports itself skipped.
TEST_F(EachTest, NoNameOnATerminalSaysSo) {
  if (!pseudo_terminal_opens())
    GTEST_SKIP() << "no pseudo-terminal can be opened here";
  file("empty-list", "");
  // Three ways to give no name: only an option, only "--", and a list without entries. Each must
  // give the same message and still pass with status 0.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--accept=13"}, std::vector<std::string>{"--"},
        std::vector<std::string>{"--files0-from=empty-list"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = each_with_terminal_stderr(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, fault("no file checked: no name given"));
    EXPECT_EQ(result.status, 0);
  }
}

// A missing name says what was likely meant: "-" is no standard input, and
// a listed name that holds line feeds came from a list of lines.
TEST_F(EachTest, MissingNamesThatWereMeantOtherwise) {
  // There is no zero byte in it, so the two lines with both line feeds are read as a single name.
  // That name does not exist, though both files do.
  file("lines-list", "bad.txt\nclean.txt\n");
  // The length of 2 includes the zero byte that ends the literal, so the list holds the single
  // name "-".
  file("dash-list", std::string("-", 2));
  file("mixed-list", std::string("bad.txt\0no\nsuch\0", 16));
  // The hint about zero bytes needs two things, a line feed in the missing name and a list as its
  // source; an operand with a line feed gets the plain message. The hint about standard input goes
  // with "-" from either source, and only if no file of that name exists.
  run_here({
      {"a dash alone, no such file",
       {"-"},
       "",
       "-: No such file or directory (standard input is not read; "
       "--files0-from=- reads names from it)\n",
       255},
      {"a dash in a list",
       {"--files0-from=dash-list"},
       "",
       "-: No such file or directory (standard input is not read; "
       "--files0-from=- reads names from it)\n",
       255},
      {"a list of lines",
       {"--files0-from=lines-list"},
       "",
       "'bad.txt'$'\\n''clean.txt'$'\\n': No such file or directory (names "
       "in a list end with a zero byte: git ls-files -z, find -print0)\n",
       255},
      {"a listed name with a line feed among others",
       {"--files0-from=mixed-list"},
       BAD,
       "'no'$'\\n''such': No such file or directory (names in a list end "
       "with a zero byte: git ls-files -z, find -print0)\n",
       255},
      {"an operand with a line feed gets no word about lists",
       {"no\nsuch"},
       "",
       "'no'$'\\n''such': No such file or directory\n",
       255},
  });
}

// Directories deep enough for a relative path of `length` characters that
// starts with `first`, ending in a file.
std::string long_path(const ScratchDir &dir, char first, size_t length,
                      const std::string &bytes) {
  std::string path(1, first);
  // Each round adds 200 characters, and the loop stops once at most 201 remain for the file name.
  // That keeps every component below the 255 bytes that file systems usually allow. For a length
  // of 1023 the path grows 1, 201, 401, 601, 801, 1001, and the file name gets the last 22
  // characters.
  while (path.size() + 201 < length) {
    path += std::string(199, 'd') + "/";
    std::filesystem::create_directories(dir.path / path);
  }
  path += std::string(length - path.size(), 'f');
  write_file(dir, path, bytes);
  return path;
}

TEST_F(EachTest, PathLimitOfTidyscan) {
  // The different first characters keep the three directory trees apart. The two names of 1023
  // characters hold a bad byte, so a finding proves that they were opened. The longer one is clean
  // and must be refused by its length alone.
  const std::string longest = long_path(dir, 'a', 1023, "x\001\n");
  const std::string dash = long_path(dir, '-', 1023, "x\001\n");
  const std::string too_long = long_path(dir, 'b', 1024, "clean\n");
  // Checks the helper itself, since a path one character off would test the wrong side of the
  // limit.
  ASSERT_EQ(longest.size(), 1023u);
  ASSERT_EQ(too_long.size(), 1024u);
  // The limit is checked by the tool before the system could complain, and the message gives the
  // number. A refused name does not stop the run, but it sets the status to 255.
  run_here({
      {"1023 characters", {longest}, behind(longest, pair(1, 1, 1, 2)), "", 1},
      {"a leading dash costs nothing",
       {"--", dash},
       behind(dash, pair(1, 1, 1, 2)),
       "",
       1},
      {"1024 characters",
       {too_long, "clean.txt"},
       "",
       too_long + ": name longer than 1023 characters\n",
       255},
  });
}

// Large amounts of output and many names. The status for 3000 bad bytes and a missing line feed is
// still 129, because it is made of bits and does not count findings.
TEST_F(EachTest, Volume) {
  std::string many_bad(3000, '\001');
  file("many-bad.txt", many_bad);
  const RunResult result =
      each({"--format=gcc", "--maxjunk=0", "many-bad.txt"});
  EXPECT_EQ(result.status, 129);
  std::string expected;
  // All the bytes are on one line, so byte i stands at offset i and column i + 1. The missing line
  // feed belongs one past the last byte, at column 3001.
  for (int i = 0; i < 3000; ++i)
    expected += "many-bad.txt:1:" + std::to_string(i + 1) +
                ": error: bad byte 1 at offset " + std::to_string(i) + "\n";
  EXPECT_EQ(result.out,
            expected +
                "many-bad.txt:1:3001: warning: no newline at end of file\n");

  std::filesystem::create_directory(dir.path / "many");
  std::vector<std::string> args;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "many/f" + std::to_string(i) + ".txt";
    // Only file 150 is bad, so its finding must appear alone and under the right name among 299
    // clean files.
    file(name, i == 150 ? "x\001\n" : "line " + std::to_string(i) + "\n");
    args.push_back(name);
  }
  run_here({{"three hundred files", args,
             behind("many/f150.txt", pair(1, 1, 1, 2)), "", 1}});
}

TEST_F(EachTest, NoScratchFiles) {
  std::filesystem::create_directory(dir.path / "tmp");
  const std::string tmp = (dir.path / "tmp").string();
  // Set in the test process, from which the started program inherits it, and removed right after
  // the run so that later tests do not point to a deleted directory. The run includes findings and
  // a missing file, so that both ways through the program are covered.
  setenv("TMPDIR", tmp.c_str(), 1);
  each({"--maxjunk=0", "bad.txt", "both.txt", "missing.txt"});
  unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// --- standard output that cannot take the text ------------------------------

TEST_F(EachTest, FullOrClosedStandardOutput) {
  // Every write to /dev/full fails with "No space left on device". A run with nothing to write
  // never meets the error and passes, while the help text does meet it and gives 255.
  ChildStreams full;
  full.stdout_path = "/dev/full";
  ChildStreams closed;
  // Here the failure is a bad file descriptor and not a full device. Under --quiet nothing is
  // written, so the closed stream goes unnoticed and the status is that of the findings.
  closed.close_stdout = true;
  closed.allow_valgrind = false;
  const std::string no_space = fault("write error: No space left on device");
  // With eight threads and four files that all have findings the error must still be reported once
  // and not once for each file.
  run_here({{"full", {"bad.txt", "clean.txt"}, "", no_space, 255},
            {"full, many threads",
             {"-j8", "bad.txt", "both.txt", "bad.txt", "bad.txt"},
             "",
             no_space,
             255},
            {"full, nothing to write", {"clean.txt"}, "", "", 0},
            {"full, help", {"--help"}, "", no_space, 255}},
           full);
  run_here({{"closed",
             {"bad.txt"},
             "",
             fault("write error: Bad file descriptor"),
             255},
            {"closed, quiet", {"--quiet", "bad.txt"}, "", "", 1}},
           closed);
}

// Runs tidyscan-each with standard output a pipe whose reading end is
// already closed.
RunResult into_closed_pipe(const std::string &here,
                           const std::vector<std::string> &args,
                           bool ignore_sigpipe) {
  // The pipe is made inside the child, so no other process holds its reading end open. Otherwise
  // the writes would succeed as long as that end was open somewhere.
  return run_in_child([&] {
    int ends[2];
    // The status 126 is one that neither caller expects, so a failed pipe call shows up as a
    // failed test.
    if (pipe(ends) != 0)
      return 126;
    close(ends[0]);
    // Makes the writing end standard output. The original descriptor is then closed, so the
    // program starts with only the usual streams open on this pipe.
    dup2(ends[1], 1);
    close(ends[1]);
    // An ignored signal stays ignored across exec, so setting it here is enough to make the
    // program see a failed write instead of being killed.
    if (ignore_sigpipe)
      signal(SIGPIPE, SIG_IGN);
    ChildStreams streams;
    streams.directory = here.c_str();
    streams.allow_valgrind = false;
    std::vector<std::string> command = {TIDYSCAN_EACH_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return exec_with_streams(command, streams);
  });
}

TEST_F(EachTest, BrokenPipeEndsTheRunQuietly) {
  const std::string here = dir.path.string();
  for (const char *jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    // missing.txt comes second so that its reason on standard error would betray a run that went
    // on after the failed write for bad.txt.
    const std::vector<std::string> args = {jobs, "bad.txt", "missing.txt"};
    // As for cat or grep: SIGPIPE ends it before the next file.
    const RunResult killed = into_closed_pipe(here, args, false);
    // run_in_child reports death by a signal as 1000 plus the signal's number, which keeps it
    // apart from any exit status.
    EXPECT_EQ(killed.status, 1000 + SIGPIPE);
    EXPECT_EQ(killed.err, "");
    // With SIGPIPE ignored, the failed write ends it, without a word.
    const RunResult ignored = into_closed_pipe(here, args, true);
    // Without the signal the program ends by itself with 255. Unlike a full device, a broken pipe
    // gets no message, since the reader left on its own.
    EXPECT_EQ(ignored.status, 255);
    EXPECT_EQ(ignored.err, "");
  }
}

} // namespace
