// The glob library alone: both dialects on a table of patterns and texts,
// the malformed patterns, patterns that made a backtracking matcher run for
// ever, and the stop flag.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "glob.h"

namespace {

constexpr GlobDialect GIT = GlobDialect::GITIGNORE;
constexpr GlobDialect EC = GlobDialect::EDITORCONFIG;

struct MatchCase {
  GlobDialect dialect;
  std::string pattern;
  std::string text;
  bool matches;
};

// A small glob is matched by its steps as bit sets; the answer is the same
// from its steps one by one, as a big glob is matched.
GlobAnswer answer(GlobDialect dialect, const std::string &pattern,
                  const std::string &text,
                  const std::atomic<bool> *stop = nullptr) {
  Glob glob;
  std::string fault;
  EXPECT_TRUE(compile_glob(pattern, dialect, &glob, &fault))
      << pattern << ": " << fault;
  const GlobAnswer first = glob_match(glob, text, stop);
  glob.words = 0;
  EXPECT_EQ(glob_match(glob, text, stop), first) << "step by step";
  return first;
}

void expect_cases(const std::vector<MatchCase> &cases) {
  for (const MatchCase &c : cases) {
    SCOPED_TRACE((c.dialect == GIT ? "gitignore [" : "editorconfig [") +
                 c.pattern + "] against [" + c.text + "]");
    EXPECT_EQ(answer(c.dialect, c.pattern, c.text),
              c.matches ? GlobAnswer::MATCH : GlobAnswer::NO_MATCH);
  }
}

TEST(GlobTest, GitignoreStarsAndSegments) {
  expect_cases({
      {GIT, "foo", "foo", true},
      {GIT, "foo", "foobar", false},
      {GIT, "", "", true},
      {GIT, "*", "", true},
      {GIT, "?", "", false},
      {GIT, "*.c", "a.c", true},
      {GIT, "*.c", "d/a.c", false}, // "*" stops at "/"
      {GIT, "?", "/", false},
      {GIT, "a?c", "abc", true},
      {GIT, "*/*", "a/b", true},
      {GIT, "*/*", "a/b/c", false},
      {GIT, "A", "a", false},
      // The bytes a pattern starts and ends with are looked at first.
      {GIT, "a*a", "a", false},
      {GIT, "a*a", "aa", true},
      {GIT, "ab*ba", "aba", false},
      {GIT, "ab*ba", "abba", true},
      {GIT, "ab*ba", "ab/ba", false},
      {GIT, "a?b*", "axb/c", false},
      {GIT, "a/**", "a/", true},
      // "**" as a whole segment runs across directories.
      {GIT, "**", "a/b/c", true},
      {GIT, "**", "", true},
      {GIT, "**/foo", "foo", true},
      {GIT, "**/foo", "a/b/foo", true},
      {GIT, "**/foo", "afoo", false},
      {GIT, "a/**", "a/b", true},
      {GIT, "a/**", "a/b/c", true},
      {GIT, "a/**", "a", false},
      {GIT, "a/**/b", "a/b", true},
      {GIT, "a/**/b", "a/x/y/b", true},
      {GIT, "a/**/b", "ab", false},
      {GIT, "a/**/b", "a/xb", false},
      {GIT, "a/***/b", "a/x/y/b", true},
      // Elsewhere it is a "*".
      {GIT, "a**b", "axyb", true},
      {GIT, "a**b", "a/b", false},
      {GIT, "**a", "xa", true},
      {GIT, "**a", "x/a", false},
      {GIT, "a/**b", "a/xb", true},
      {GIT, "a/**b", "a/x/b", false},
      {GIT, "a**/b", "ax/b", true},
      {GIT, "a**/b", "a/x/b", false},
      // Backslash escapes, "**" before an escaped "/" included.
      {GIT, "\\*", "*", true},
      {GIT, "\\*", "a", false},
      {GIT, "a\\?", "a?", true},
      {GIT, "a\\?", "ab", false},
      {GIT, "\\a", "a", true},
      {GIT, "**\\/b", "x/y/b", true},
      {GIT, "**\\/b", "b", false},
  });
}

TEST(GlobTest, GitignoreBrackets) {
  expect_cases({
      {GIT, "[abc]", "b", true},
      {GIT, "[abc]", "d", false},
      {GIT, "[!abc]", "d", true},
      {GIT, "[^abc]", "a", false},
      {GIT, "[a-c]x", "bx", true},
      {GIT, "[a-c]x", "dx", false},
      {GIT, "[c-a]", "b", false}, // a range backwards holds nothing
      {GIT, "[]]", "]", true},
      {GIT, "[]a]", "a", true},
      {GIT, "[!]]", "]", false},
      {GIT, "[!]]", "a", true},
      {GIT, "[a-]", "-", true},
      {GIT, "[-a]", "-", true},
      {GIT, "[\\]]", "]", true},
      {GIT, "[a\\-z]", "-", true},
      {GIT, "[a\\-z]", "b", false},
      {GIT, "[\\a-c]", "b", true},
      {GIT, "[[:alpha:]]", "q", true},
      {GIT, "[[:digit:]]", "q", false},
      {GIT, "[[:upper:][:digit:]]", "7", true},
      {GIT, "[[:upper:][:digit:]]", "a", false},
      {GIT, "[[:space:]]", "\t", true},
      {GIT, "[![:space:]]", " ", false},
      {GIT, "[[:punct:]]", "~", true},
      {GIT, "[[:alnum:]]", "\xc3", false}, // the classes are ASCII
      // A "[:" without ":]" is a "[", and the ":" after it a member.
      {GIT, "[[:]", "[", true},
      {GIT, "[[:]", ":", true},
      {GIT, "[[:a]", "a", true},
      // An unknown class makes git's whole pattern match nothing.
      {GIT, "[[:foo:]]", "a", false},
      {GIT, "[![:foo:]]", "a", false},
      {GIT, "*[[:foo:]]", "a", false},
      // No bracket matches "/".
      {GIT, "a[/]b", "a/b", false},
      {GIT, "a[!x]b", "a/b", false},
  });
}

TEST(GlobTest, EditorConfigWildcards) {
  expect_cases({
      {EC, "*.c", "a.c", true},
      {EC, "*.c", "d/a.c", false},
      {EC, "**.c", "d/a.c", true},
      {EC, "?", "/", false},
      {EC, "a?c", "abc", true},
      {EC, "a**z.c", "a/mn/z.c", true},
      {EC, "b/**z.c", "b/z.c", true},
      {EC, "b/**z.c", "bmnz.c", false},
      {EC, "c**/z.c", "cmn/z.c", true},
      {EC, "c**/z.c", "cmnz.c", false},
      {EC, "d/**/z.c", "d/z.c", true},
      {EC, "d/**/z.c", "d/mn/z.c", true},
      {EC, "d/**/z.c", "d/mnz.c", false},
      {EC, "d/**/z.c", "dmn/z.c", false},
      {EC, "\\*", "*", true},
      {EC, "a**", "a/b", true},
      {EC, "x{1..3}", "x2", true},
      {EC, "{1..3}x", "2x", true},
      {EC, "{1..3}x", "x", false},
      {EC, "\\*", "a", false},
      {EC, "a\\", "a\\", true}, // a "\" last is itself
  });
}

TEST(GlobTest, EditorConfigBrackets) {
  expect_cases({
      {EC, "[ab].a", "a.a", true},
      {EC, "[ab].a", "c.a", false},
      {EC, "[!ab].b", "c.b", true},
      {EC, "[!ab].b", "a.b", false},
      {EC, "[d-g].c", "f.c", true},
      {EC, "[!d-g].d", "f.d", false},
      {EC, "[abd-g].e", "e.e", true},
      {EC, "[-ab].f", "-.f", true},
      {EC, "[\\]ab].g", "].g", true},
      {EC, "[ab]].g", "b].g", true},
      {EC, "[!\\]ab].g", "c.g", true},
      {EC, "[!\\]ab].g", "].g", false},
      {EC, "[!ab]].g", "c].g", true},
      // A "/" inside makes the brackets themselves.
      {EC, "ab[e/]cd.i", "ab[e/]cd.i", true},
      {EC, "ab[e/]cd.i", "ab/cd.i", false},
      {EC, "ab[e/]cd.i", "abecd.i", false},
      {EC, "ab[/c", "ab[/c", true},
      {EC, "[ab", "[ab", true}, // nothing closes it: itself
      // The library's negated class is a regular expression's: it takes "/".
      {EC, "a[!x]b", "a/b", true},
  });
}

TEST(GlobTest, EditorConfigBraces) {
  expect_cases({
      {EC, "*.{py,js,html}", "test.js", true},
      {EC, "*.{py,js,html}", "test.pyc", false},
      {EC, "{single}.b", "{single}.b", true},
      {EC, "{single}.b", "single.b", false},
      {EC, "{}.c", "{}.c", true},
      {EC, "a{b,c,}.d", "a.d", true},
      {EC, "a{b,c,}.d", "a,.d", false},
      {EC, "a{,b,,c,}.e", "ac.e", true},
      {EC, "{.f", "{.f", true},
      {EC, "{},b}.h", "{},b}.h", true},
      {EC, "{{,b,c{d}.i", "{{,b,c{d}.i", true},
      {EC, "{{,b,c{d}.i", "b.i", false},
      {EC, "{a\\,b,cd}.txt", "a,b.txt", true},
      {EC, "{a\\,b,cd}.txt", "a.txt", false},
      {EC, "{e,\\},f}.txt", "}.txt", true},
      {EC, "{g,\\\\,i}.txt", "\\.txt", true},
      {EC, "a,b", "a,b", true}, // a comma outside braces is itself
      // Nested to any depth.
      {EC, "{word,{also},this}.g", "{also}.g", true},
      {EC, "{word,{also},this}.g", "also.g", false},
      {EC, "{word,{also},this}.g", "word,this}.g", false},
      {EC, "{{a,b},c}.k", "b.k", true},
      {EC, "{{a,b},c}.k", "{a,b}.k", false},
      {EC, "{a,{b,c}}.l", "c.l", true},
      {EC, "{some,a{*c,b}[ef]}.j", "abce.j", true},
      {EC, "{some,a{*c,b}[ef]}.j", "acg.j", false},
      {EC, "{some,a{*c,b}[ef]}.j", "ae.j", false},
      {EC, "{*.{c,h,sh},config.mak.*,Makefile}", "x.h", true},
      {EC, "{*.{c,h,sh},config.mak.*,Makefile}", "config.mak.in", true},
      {EC, "{*.{c,h,sh},config.mak.*,Makefile}", "Makefile", true},
      {EC, "{*.{c,h,sh},config.mak.*,Makefile}", "x.py", false},
      {EC, "{*.{c,h,sh},config.mak.*,Makefile}", "d/x.c", false},
      {EC, "{a,{b,{c,{d,e}}}}", "e", true},
      // Number ranges: a sign, digits, no leading zero.
      {EC, "{3..120}", "3", true},
      {EC, "{3..120}", "120", true},
      {EC, "{3..120}", "121", false},
      {EC, "{3..120}", "1", false},
      {EC, "{3..120}", "060", false},
      {EC, "{3..120}", "5a", false},
      {EC, "{-5..5}", "-3", true},
      {EC, "{-5..5}", "+3", true},
      {EC, "{-5..5}", "-6", false},
      {EC, "x{1..3}y{1..3}", "x2y3", true},
      {EC, "x{1..3}y{1..3}", "x2y4", false},
      {EC, "{1..3}{1..3}", "12", true}, // any split of the digits
      {EC, "{1..3}*", "3abc", true},
      {EC, "{1..99999999999999999999}", "5", false}, // past 64 bits: itself
      {EC, "{aardvark..antelope}", "{aardvark..antelope}", true},
      {EC, "{aardvark..antelope}", "aardvark", false},
      {EC, "{1\\..3}", "{1..3}", true}, // an escaped dot is no range
  });
}

// What a caller that must agree with the library's own reading looks at.
TEST(GlobTest, EditorConfigNotesWhatItReadAsItself) {
  struct NoteCase {
    std::string pattern;
    bool literal_braces;
    bool number_ranges;
  };
  const std::vector<NoteCase> cases = {
      {"*.{c,h}", false, false}, {"{a,{b,c}}", false, false},
      {"{single}", true, false}, {"{}", true, false},
      {"{a,b", true, false},     {"a}", true, false},
      {"{1..3}", false, true},   {"{a,{b}}", true, false},
      {"[{]x", false, false},
  };
  for (const NoteCase &c : cases) {
    SCOPED_TRACE(c.pattern);
    Glob glob;
    std::string fault;
    ASSERT_TRUE(compile_glob(c.pattern, EC, &glob, &fault));
    EXPECT_EQ(glob.literal_braces, c.literal_braces);
    EXPECT_EQ(glob.number_ranges, c.number_ranges);
  }
}

TEST(GlobTest, MalformedGitignorePatternsAreFaults) {
  struct FaultCase {
    std::string pattern;
    std::string fault;
  };
  const std::vector<FaultCase> cases = {
      {"a\\", "ends with a lone '\\'"}, {"[a", "has an unclosed '['"},
      {"[]", "has an unclosed '['"},    {"[!]", "has an unclosed '['"},
      {"d/[]", "has an unclosed '['"},  {"[[:alpha:]", "has an unclosed '['"},
      {"[a\\", "has an unclosed '['"},  {"[a-\\", "has an unclosed '['"},
      {"[[:al", "has an unclosed '['"}, {"x[a]\\", "ends with a lone '\\'"},
  };
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.pattern);
    Glob glob;
    std::string fault;
    EXPECT_FALSE(compile_glob(c.pattern, GIT, &glob, &fault));
    EXPECT_EQ(fault, c.fault);
  }
  // The same texts are no fault in EditorConfig's reading.
  for (const FaultCase &c : cases) {
    Glob glob;
    std::string fault;
    EXPECT_TRUE(compile_glob(c.pattern, EC, &glob, &fault)) << c.pattern;
  }
}

std::string stars(size_t count, const std::string &between,
                  const std::string &last) {
  std::string pattern;
  for (size_t i = 0; i < count; ++i)
    pattern += "*" + between;
  return pattern + last;
}

// Each of these took a backtracking matcher time exponential in the number
// of stars (eight stars against 60 bytes ran for 30 s); they answer at
// once here, and the test's timeout catches a return of the old way. Each
// text starts and ends as its pattern does, so that the answer takes the
// whole match and no shortcut.
TEST(GlobTest, PathologicalPatternsAnswerAtOnce) {
  const std::string many_a(1000, 'a');
  std::string path;
  for (int i = 0; i < 200; ++i)
    path += "a/";
  path += "b";
  std::string nested = "a";
  for (int i = 0; i < 30; ++i)
    nested = "{a," + nested + "a}";
  expect_cases({
      {GIT, stars(30, "a", "c*b"), many_a + "b", false},
      {GIT, stars(30, "a", "b"), many_a + "b", true},
      {GIT, "**/" + stars(30, "a", "c*b"), path, false},
      {GIT, stars(20, "a/**/", "?c*b"), path, false},
      {GIT, stars(30, "[a]", "[b]"), many_a, false},
      {EC, stars(30, "a", "c*b"), many_a + "b", false},
      {EC, stars(30, "*a", "c*b"), many_a + "b", false},
      {EC, stars(20, "{a,aa,*a}", "c*b"), many_a + "b", false},
      {EC, nested + "c*b", many_a + "b", false},
      {EC, stars(10, "{1..999}", "c*x"), std::string(300, '1') + "x", false},
  });
}

// A match that a stop cuts short says so; the same match without the flag
// set answers.
TEST(GlobTest, StopFlagEndsALongMatch) {
  const std::string text = std::string(3000, 'a') + "b";
  const std::string pattern = stars(30, "a", "c*b");
  std::atomic<bool> stop{true};
  EXPECT_EQ(answer(GIT, pattern, text, &stop), GlobAnswer::STOPPED);
  EXPECT_EQ(answer(EC, "{" + pattern + ",{1..9}}", text, &stop),
            GlobAnswer::STOPPED);
  stop = false;
  EXPECT_EQ(answer(GIT, pattern, text, &stop), GlobAnswer::NO_MATCH);
  EXPECT_EQ(answer(GIT, pattern, text.substr(0, 3000) + "cb", &stop),
            GlobAnswer::MATCH);
  // The ends of numbers a stop left pending do not leak into the next.
  stop = true;
  EXPECT_EQ(answer(EC, "{1..9}" + pattern, "5" + text, &stop),
            GlobAnswer::STOPPED);
  EXPECT_EQ(answer(EC, "{1..9}*", "5" + text, nullptr), GlobAnswer::MATCH);
  EXPECT_EQ(answer(EC, "{1..9}", "5", nullptr), GlobAnswer::MATCH);
}

// A compiled glob is plain data: copied, it matches as the original, and
// one thread's matches of many globs of many sizes keep apart.
TEST(GlobTest, GlobsOfManySizesMatchInTurn) {
  Glob small;
  Glob big;
  std::string fault;
  ASSERT_TRUE(compile_glob("*.c", GIT, &small, &fault));
  std::string choices = "{";
  for (int i = 0; i < 300; ++i)
    choices += "n" + std::to_string(i) + ",";
  ASSERT_TRUE(compile_glob(choices + "xy}.c", EC, &big, &fault));
  const Glob copy = small;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(glob_match(big, "xy.c", nullptr), GlobAnswer::MATCH);
    EXPECT_EQ(glob_match(copy, "a.c", nullptr), GlobAnswer::MATCH);
    EXPECT_EQ(glob_match(small, "a.h", nullptr), GlobAnswer::NO_MATCH);
    EXPECT_EQ(glob_match(big, "xz.c", nullptr), GlobAnswer::NO_MATCH);
  }
}

} // namespace
