// tidyscan-each --declared, --stats and the hints through the built binary:
// the preset's defaults and each declaration that overrides one, in
// .editorconfig, .gitattributes and on the command line; the project's own
// tree checked by what it declares; the line that ends a run, at a
// terminal and with --stats, JSON's end record and the hints; exact
// standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "each_scratch.h"

namespace {

// Checks tidyscan-each from the outside: a test writes files, runs the binary on them and compares
// its output and status with text spelled out here. A row of DeclaredCase goes through run_cases,
// which turns it into a .editorconfig and an f.txt and runs the binary on the latter; tests that
// need several files write them first and call each() or each_at_terminal(). Expected lines,
// columns, offsets and counts follow from the bytes written, so a change to a file's content
// changes them too. The tests that pass --declared are skipped without libeditorconfig, while
// those of statistics, JSON and the terminal do not pass it and run in such a build as well.
struct DeclaredCase {
  std::string name;
  std::string editorconfig;      // under the root = true line; empty: no file
  std::vector<std::string> args; // before f.txt, after --format=gcc
  std::string content;           // of f.txt
  std::string out;
  std::string err;
  // Bad bytes and hidden characters give 1, layout findings such as a wrong line end give 2, and a
  // missing final line feed gives 128; a run with several kinds combines them, as the 131 of the
  // JSON test shows. Options that exclude each other give 255.
  int status;
};

class DeclaredTest : public EachScratchTest {
protected:
  void run_cases(const std::vector<DeclaredCase> &cases) {
    for (const DeclaredCase &c : cases) {
      SCOPED_TRACE(c.name);
      // The cases of a table share one scratch directory, so the file of the case before must go:
      // a case with an empty editorconfig would otherwise run under its predecessor's
      // declarations.
      std::filesystem::remove(dir.path / ".editorconfig");
      if (!c.editorconfig.empty())
        file(".editorconfig", "root = true\n[*]\n" + c.editorconfig);
      file("f.txt", c.content);
      expect_gcc_run(c.args, "f.txt", c.out, c.err, c.status);
    }
  }

  // The binary with its standard error on a raw pseudo-terminal, whose
  // other end goes on to the captured standard error once it has ended;
  // status 77 when no pseudo-terminal can be opened.
  RunResult each_at_terminal(const std::vector<std::string> &args) {
    return run_with_terminal_stderr(command_for(args, TIDYSCAN_EACH_BINARY),
                                    dir.path.string(), 77);
  }
};

const std::vector<std::string> DECLARED = {"--declared"};
// Fits a file holding the single byte x: the place named is one past the last byte, hence column
// 2.
const std::string NOEOL = "f.txt:1:2: warning: no newline at end of file\n";

std::string bad(int line, int column, int value, int offset) {
  return "f.txt:" + std::to_string(line) + ":" + std::to_string(column) +
         ": error: bad byte " + std::to_string(value) + " at offset " +
         std::to_string(offset) + "\n";
}

TEST_F(DeclaredTest, ThePresetWhereNothingIsDeclared) {
  if (!TIDYSCAN_EDITORCONFIG_BUILT)
    GTEST_SKIP() << "built without libeditorconfig";
  // A bad character of several bytes is reported once, by its first byte: C2 85 gives 194 at
  // offset 1. The literal with the hidden character is split before the b, which would otherwise
  // be read as one more hex digit of \xAE. The binary content is given its length, 6, because a
  // string made from a plain literal would end at the first zero byte.
  run_cases({
      {"UTF-8 text passes", "", DECLARED, "caf\xC3\xA9\n", "", "", 0},
      {"a C1 control is bad, as UTF-8 too", "", DECLARED, "x\xC2\x85\n",
       bad(1, 2, 194, 1), "", 1},
      {"another control byte is bad", "", DECLARED, "a\x01\n", bad(1, 2, 1, 1),
       "", 1},
      {"CR only in CR LF", "", DECLARED, "a\r\nb\rc\n", bad(2, 2, 13, 4), "",
       1},
      {"a final line feed is required", "", DECLARED, "x", NOEOL, "", 128},
      {"a hidden character is found", "", DECLARED,
       "a\xE2\x80\xAE"
       "b\n",
       "f.txt:1:2: error: hidden character U+202E RIGHT-TO-LEFT OVERRIDE at "
       "offset 1\n",
       "", 1},
      {"white space, indentation and length only where declared", "", DECLARED,
       "\t  x \n" + std::string(300, 'y') + "\n", "", "", 0},
      {"a binary file is passed over", "", DECLARED,
       std::string("\x89PNG\0\0", 6), "",
       "tidyscan-each: no file checked: every name was skipped\n", 0},
  });
}

TEST_F(DeclaredTest, WhatADeclarationChanges) {
  if (!TIDYSCAN_EDITORCONFIG_BUILT)
    GTEST_SKIP() << "built without libeditorconfig";
  // Contents are chosen so that the result shows which rule won. In "a\r\nb\n" --eol=lf would
  // report the CR at offset 1, while end_of_line = crlf reports the bare line feed at offset 4;
  // only the latter is expected, so the declaration beats the option. Likewise the lone E9 would
  // be malformed as UTF-8, and passes only because latin1 replaces that check.
  run_cases({
      {"charset = latin1 turns UTF-8 off", "charset = latin1\n", DECLARED,
       "caf\xE9 \xC3\xA9\n", "", "", 0},
      {"charset = latin1 keeps the C1 controls bad", "charset = latin1\n",
       DECLARED, "x\x85\n", bad(1, 2, 133, 1), "", 1},
      {"tidyscan_hidden_unicode = false", "tidyscan_hidden_unicode = false\n",
       DECLARED,
       "a\xE2\x80\xAE"
       "b\n",
       "", "", 0},
      {"tidyscan_hidden_unicode = false keeps UTF-8",
       "tidyscan_hidden_unicode = false\n", DECLARED, "a\xFF\n",
       bad(1, 2, 255, 1), "", 1},
      {"end_of_line = lf: every CR is bad", "end_of_line = lf\n", DECLARED,
       "a\r\n", bad(1, 2, 13, 1), "", 1},
      {"insert_final_newline = false", "insert_final_newline = false\n",
       DECLARED, "x", "", "", 0},
      {"trim_trailing_whitespace = true", "trim_trailing_whitespace = true\n",
       DECLARED, "x \n", "f.txt:1:2: error: trailing white space at offset 1\n",
       "", 2},
      {"tidyscan_accept = 1", "tidyscan_accept = 1\n", DECLARED, "a\x01\n", "",
       "", 0},
      {"an option beside the preset: --eol=lf",
       "",
       {"--declared", "--eol=lf"},
       "a\r\n",
       bad(1, 2, 13, 1),
       "",
       1},
      {"a declaration over an option beside the preset",
       "end_of_line = crlf\n",
       {"--declared", "--eol=lf"},
       "a\r\nb\n",
       "f.txt:2:2: error: line end of the wrong kind at offset 4\n",
       "",
       2},
      {"--declared and --latin1",
       "",
       {"--declared", "--latin1"},
       "a\n",
       "",
       "tidyscan-each: --latin1 and --declared exclude each other (charset = "
       "latin1 declares it for a file)\n",
       255},
  });
}

TEST_F(DeclaredTest, GitAttributesDeclareFilesToo) {
  if (!TIDYSCAN_EDITORCONFIG_BUILT)
    GTEST_SKIP() << "built without libeditorconfig";
  if (!git_installed())
    GTEST_SKIP() << "git is not installed";
  ASSERT_EQ(git({"init", "-q"}).status, 0);
  // -text takes seed out of the run although both its bytes are control characters, and eol=crlf
  // makes the bare line feed of run.bat a finding.
  file(".gitattributes", "seed -text\n*.bat eol=crlf\n");
  file("seed", std::string("\x01\x02", 2));
  file("run.bat", "a\r\nb\n");
  file("ok.txt", "fine\n");
  ASSERT_EQ(git({"add", "."}).status, 0);
  const RunResult result = each({"--declared", "--format=gcc", "--stats", "."});
  EXPECT_EQ(result.out,
            "run.bat:2:2: error: line end of the wrong kind at offset 4\n");
  // The .gitattributes file is itself checked: with run.bat and ok.txt it makes 3, and seed is the
  // one skipped.
  EXPECT_EQ(result.err, "tidyscan-each: 3 files checked, 1 with findings, 1 "
                        "skipped (gitattributes 1); findings: line-end 1\n");
  EXPECT_EQ(result.status, 2);
}

// The project's own tracked files pass as they declare themselves.
TEST_F(DeclaredTest, TheProjectsOwnTreePasses) {
  if (!TIDYSCAN_EDITORCONFIG_BUILT)
    GTEST_SKIP() << "built without libeditorconfig";
  if (!git_installed())
    GTEST_SKIP() << "git is not installed";
  const RunResult inside = run_in_child([] {
    return exec_with_streams({"git", "-C", TIDYSCAN_SOURCE_DIR, "rev-parse",
                              "--is-inside-work-tree"},
                             {});
  });
  // Both conditions are needed: outside a repository git fails, but inside a .git directory it
  // succeeds and prints false.
  if (inside.status != 0 || inside.out != "true\n")
    GTEST_SKIP() << "the source tree is no git work tree";
  // A finding in the project's own files fails this test, so a file that needs an exception has to
  // declare it in the tree.
  const RunResult result =
      run_program_with(TIDYSCAN_EACH_BINARY,
                       {"--declared", "--format=gcc", TIDYSCAN_SOURCE_DIR}, {});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Files whose bad bytes another option would accept, each named by the hint
// that follows the line that ends the run.
const std::string HINT_UTF8 =
    " are well-formed UTF-8 (or the CR of a CR LF): --utf8 (or charset = "
    "utf-8 in .editorconfig) accepts it\n";
// Like HINT_UTF8, it starts after the noun, so that the test can put its own count in front, "2
// files" or "1 file".
const std::string HINT_CRLF =
    " are the CR of a CR LF (or well-formed UTF-8): --crlf (or end_of_line = "
    "crlf in .editorconfig) accepts them\n";

TEST_F(DeclaredTest, StatsAndHints) {
  file("utf8.txt", "caf\xC3\xA9\n");
  file("crlf.txt", "a\r\nb\r\n");
  file("both.txt", "caf\xC3\xA9\r\n");
  file("png", std::string("\x89PNG\0\0x\n", 8));
  file("mixed.txt", "caf\xC3\xA9\x01\n");
  file("ok.txt", "ok\n");
  file("noeol.txt", "x");
  const std::vector<std::string> all = {"both.txt",  "crlf.txt", "mixed.txt",
                                        "noeol.txt", "ok.txt",   "png",
                                        "utf8.txt"};
  struct StatsCase {
    std::string name;
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<StatsCase> cases = {
      {"every hint",
       {},
       "tidyscan-each: 7 files checked, 6 with findings, 0 skipped; "
       "findings: bad-byte 5, no-final-line-feed 1\n"
       "tidyscan-each: hint: the bad bytes of 2 files" +
           HINT_UTF8 +
           "tidyscan-each: hint: 1 binary file checked (a zero byte near the "
           "start): --skip-binary passes over them\n"
           "tidyscan-each: hint: the bad bytes of 2 files" +
           HINT_CRLF},
      {"--utf8 leaves the CR LF hint",
       {"--utf8", "--skip-binary"},
       "tidyscan-each: 6 files checked, 4 with findings, 1 skipped (binary "
       "1); findings: bad-byte 3, no-final-line-feed 1\n"
       "tidyscan-each: hint: the bad bytes of 2 files" +
           HINT_CRLF},
      {"--crlf leaves the UTF-8 hint",
       {"--crlf", "--skip-binary"},
       "tidyscan-each: 6 files checked, 4 with findings, 1 skipped (binary "
       "1); findings: bad-byte 3, no-final-line-feed 1\n"
       "tidyscan-each: hint: the bad bytes of 2 files" +
           HINT_UTF8},
      {"--maxjunk=0 counts every finding",
       {"--maxjunk=0", "--utf8", "--crlf", "--skip-binary"},
       "tidyscan-each: 6 files checked, 2 with findings, 1 skipped (binary "
       "1); findings: bad-byte 1, no-final-line-feed 1\n"},
  };
  for (const StatsCase &c : cases) {
    SCOPED_TRACE(c.name);
    // --stats has to stay first, because the plain run below is made by dropping the first
    // argument.
    std::vector<std::string> args = {"--stats", "--format=gcc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), all.begin(), all.end());
    const RunResult result = each(args);
    EXPECT_EQ(result.err, c.err);
    std::vector<std::string> without(args.begin() + 1, args.end());
    const RunResult plain = each(without);
    // --stats may add to standard error only: findings and status must match the run without it,
    // which also prints no hints.
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(result.status, plain.status);
  }
  // --quiet wins over --stats, and leaves the status as the only sign of the finding.
  const RunResult quiet = each({"--stats", "--quiet", "mixed.txt"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 1);
}

TEST_F(DeclaredTest, JsonEndCarriesTheCountsWithStats) {
  // With --maxjunk=0 both control bytes are counted, and the space before the line feed is the
  // trailing white space. This file gives 1 and 2 and b.txt gives 128, together 131.
  file("a.txt", "a\x01\x02 \n");
  file("b.txt", "x");
  // The length is needed: without it the string would be empty and the file would have no zero
  // byte to be skipped for.
  file("c.bin", std::string("\0", 1));
  const std::vector<std::string> names = {
      "--skip-binary", "--maxjunk=0", "--trailing-whitespace",
      "a.txt",         "b.txt",       "c.bin"};
  std::vector<std::string> args = {"--format=json"};
  args.insert(args.end(), names.begin(), names.end());
  const std::string plain_end =
      "{\"type\":\"end\",\"files\":3,\"checked\":2,\"skipped\":1,"
      "\"status\":131}\n";
  const RunResult plain = each(args);
  // Stops the test when the output is shorter than the end record, since the subtraction in the
  // next line would wrap around and substr would throw.
  ASSERT_GE(plain.out.size(), plain_end.size());
  EXPECT_EQ(plain.out.substr(plain.out.size() - plain_end.size()), plain_end);
  args.insert(args.begin(), "--stats");
  const RunResult stats = each(args);
  const std::string end =
      "{\"type\":\"end\",\"files\":3,\"checked\":2,\"skipped\":1,"
      "\"status\":131,\"with_findings\":2,\"skipped_by\":{\"binary\":1},"
      "\"findings\":{\"bad-byte\":2,\"trailing-whitespace\":1,"
      "\"no-final-line-feed\":1}}\n";
  // The records before the last must be the same bytes in both runs; --stats only adds members to
  // the end record.
  EXPECT_EQ(stats.out,
            plain.out.substr(0, plain.out.size() - plain_end.size()) + end);
  // The counts go to standard error as well, even when JSON already carries them.
  EXPECT_EQ(stats.err,
            "tidyscan-each: 2 files checked, 2 with findings, 1 skipped "
            "(binary 1); findings: bad-byte 2, trailing-whitespace 1, "
            "no-final-line-feed 1\n");
  EXPECT_EQ(stats.status, 131);
}

TEST_F(DeclaredTest, AtATerminalTheRunEndsWithItsCounts) {
  file("utf8.txt", "caf\xC3\xA9\n");
  file("ok.txt", "ok\n");
  // No --stats is given: the terminal on standard error is enough to bring the counts and the
  // hint.
  const RunResult result = each_at_terminal({"ok.txt", "utf8.txt"});
  if (result.status == 77)
    GTEST_SKIP() << "no pseudo-terminal can be opened";
  // The default format uses two lines for a finding. Only the first byte of C3 A9 is shown, 195 at
  // offset 3, which is column 4.
  EXPECT_EQ(result.out, "utf8.txt: Bad ASCII (decimal 195) at offset 3\n"
                        "utf8.txt: <Coordinates : line 1 ; column 4>\n");
  EXPECT_EQ(result.err,
            "tidyscan-each: 2 files checked, 1 with findings, 0 skipped; "
            "findings: bad-byte 1\ntidyscan-each: hint: the bad bytes of 1 "
            "file" +
                HINT_UTF8);
  EXPECT_EQ(result.status, 1);
  // --quiet also silences the counts that a terminal would bring, and the status still tells of
  // the finding.
  const RunResult quiet = each_at_terminal({"--quiet", "utf8.txt"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 1);
}

} // namespace
