// The fixer's rewrite to the exact bytes, and what the scan finds in its
// output: nothing it could fix, and a second rewrite changes nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "directory_flushes.h"
#include "rewrite.h"
#include "scan.h"
#include "unified_diff.h"

namespace {

// A table of small inputs, each with its rules, exact output and counts, drives three tests: the
// rewrite in one call, the rewrite fed in pieces, and a second rewrite with a scan before and
// after. The piecewise tests follow one order: start_fix with a source over the whole input,
// fix_take for each piece, then fix_end, after which the output is complete. Larger inputs built
// in the tests reach held runs and read-sized pieces that the table is too small for. The last
// tests compare unified diffs to the byte and follow the list of directories waiting for a flush.
struct Case {
  const char *label;
  std::string in;
  FixRules rules;
  std::string out;
  FixCounts counts;
};

// Line ends and the byte order mark stay at the defaults of FixRules, under which the cases expect
// CR LF and a leading mark to come through unchanged.
FixRules all_but_line_ends() {
  FixRules rules;
  rules.trailing_whitespace = true;
  rules.blank_at_eof = true;
  rules.final_line_feed = true;
  return rules;
}

// Built on the full set, so a case for line ends also shows how the conversion meets trailing
// blanks, blank last lines and an added final line end.
FixRules with_line_ends(LineEndFix fix) {
  FixRules rules = all_but_line_ends();
  rules.line_ends = fix;
  return rules;
}

FixRules with_bom(ByteOrderMark bom) {
  FixRules rules = all_but_line_ends();
  rules.bom = bom;
  return rules;
}

FixRules only_final_line_feed() {
  FixRules rules;
  rules.final_line_feed = true;
  return rules;
}

// With the white space rule off, a white line inside the text keeps its blanks, while a white line
// at the end still counts as blank and goes.
FixRules only_blank_at_eof() {
  FixRules rules;
  rules.blank_at_eof = true;
  return rules;
}

// Kept as a string of its own and joined with +, since a hex escape takes in every hex digit after
// it: an "a" in the same literal would become part of the last byte.
const std::string BOM = "\xEF\xBB\xBF";

// The counts stand in the order trailing whitespace, blank lines, line ends, final line feed,
// mark; {} means no change. One line may count twice: in "a\n\n \n\t\n" three blank lines go, and
// two of them also had white space, so {2, 3, 0, 0, 0}. An added line feed may complete a pair: "a
// \r" under LF loses its space, gains a line feed, and the CR LF so made becomes LF, so {1, 0, 1,
// 1, 0}.
std::vector<Case> cases() {
  return {
      {"clean", "a\nb\n", all_but_line_ends(), "a\nb\n", {}},
      {"empty file", "", with_bom(ByteOrderMark::REQUIRE), "", {}},
      {"trailing blanks",
       "a \t\nb  \n",
       all_but_line_ends(),
       "a\nb\n",
       {2, 0, 0, 0, 0}},
      {"blanks before CR LF keep the CR",
       "a \r\nb\t\r\n",
       all_but_line_ends(),
       "a\r\nb\r\n",
       {2, 0, 0, 0, 0}},
      {"a lone CR is text",
       "a \rb \n",
       all_but_line_ends(),
       "a \rb\n",
       {1, 0, 0, 0, 0}},
      {"blank lines at the end",
       "a\n\n \n\t\n",
       all_but_line_ends(),
       "a\n",
       {2, 3, 0, 0, 0}},
      {"blank lines inside stay",
       "a\n\n\nb\n",
       all_but_line_ends(),
       "a\n\n\nb\n",
       {}},
      {"blank lines kept white without the white space rule",
       "a\n \nb\n\n",
       only_blank_at_eof(),
       "a\n \nb\n",
       {0, 1, 0, 0, 0}},
      {"only blank lines", "\n\n \n", all_but_line_ends(), "", {1, 3, 0, 0, 0}},
      {"only blank CR LF lines",
       "\r\n \r\n",
       all_but_line_ends(),
       "",
       {1, 2, 0, 0, 0}},
      {"no final line feed",
       "a\nb",
       all_but_line_ends(),
       "a\nb\n",
       {0, 0, 0, 1, 0}},
      {"no final line feed, trailing blanks on the last line",
       "a\nb  ",
       all_but_line_ends(),
       "a\nb\n",
       {1, 0, 0, 1, 0}},
      {"a last line of white space only",
       "a\n  ",
       all_but_line_ends(),
       "a\n",
       {1, 0, 0, 0, 0}},
      {"blank last line without the white space rule",
       "a\n\n  ",
       only_blank_at_eof(),
       "a\n",
       {0, 2, 0, 0, 0}},
      {"final line feed alone",
       "a",
       only_final_line_feed(),
       "a\n",
       {0, 0, 0, 1, 0}},
      {"final line end of the file's kind",
       "a\r\nb",
       only_final_line_feed(),
       "a\r\nb\r\n",
       {0, 0, 0, 1, 0}},
      {"final lone CR under CR line ends",
       "a\rb",
       [] {
         // Here a lone CR ends a line, so the line end added to "a\rb" is a CR, not a line feed.
         FixRules rules = only_final_line_feed();
         rules.cr_line_ends = true;
         return rules;
       }(),
       "a\rb\r",
       {0, 0, 0, 1, 0}},
      {"nothing asked", "a \n\n", FixRules{}, "a \n\n", {}},
      {"a last CR and the line feed added are a line end",
       "a\r",
       all_but_line_ends(),
       "a\r\n",
       {0, 0, 0, 1, 0}},
      {"a last CR and the line feed added, to LF",
       "a \r",
       with_line_ends(LineEndFix::LF),
       "a\n",
       {1, 0, 1, 1, 0}},
      {"a last CR alone on its line is a blank line then",
       "a\n\r",
       all_but_line_ends(),
       "a\n",
       {0, 1, 0, 1, 0}},
      {"to LF",
       "a\r\nb\nc\r\n",
       with_line_ends(LineEndFix::LF),
       "a\nb\nc\n",
       {0, 0, 2, 0, 0}},
      {"to CR LF",
       "a\nb\r\nc\n",
       with_line_ends(LineEndFix::CRLF),
       "a\r\nb\r\nc\r\n",
       {0, 0, 2, 0, 0}},
      {"to CR LF with trailing blanks",
       "a \nb\t\r\n",
       with_line_ends(LineEndFix::CRLF),
       "a\r\nb\r\n",
       {2, 0, 1, 0, 0}},
      {"to CR LF, final line end added as CR LF",
       "a\nb",
       with_line_ends(LineEndFix::CRLF),
       "a\r\nb\r\n",
       {0, 0, 1, 1, 0}},
      {"same as the first: CR LF",
       "a\r\nb\nc\n",
       with_line_ends(LineEndFix::SAME),
       "a\r\nb\r\nc\r\n",
       {0, 0, 2, 0, 0}},
      {"same as the first: LF",
       "a\nb\r\n",
       with_line_ends(LineEndFix::SAME),
       "a\nb\n",
       {0, 0, 1, 0, 0}},
      {"a lone CR stays under LF",
       "a\rb\r\n",
       with_line_ends(LineEndFix::LF),
       "a\rb\n",
       {0, 0, 1, 0, 0}},
      {"mark removed",
       BOM + "a\n",
       with_bom(ByteOrderMark::FORBID),
       "a\n",
       {0, 0, 0, 0, 1}},
      {"mark added",
       "a\n",
       with_bom(ByteOrderMark::REQUIRE),
       BOM + "a\n",
       {0, 0, 0, 0, 1}},
      {"mark kept",
       BOM + "a\n",
       with_bom(ByteOrderMark::REQUIRE),
       BOM + "a\n",
       {}},
      {"a mark's first bytes are no mark",
       "\xEF\xBB"
       "a\n",
       with_bom(ByteOrderMark::REQUIRE),
       BOM + "\xEF\xBB"
             "a\n",
       {0, 0, 0, 0, 1}},
      {"mark only, forbidden",
       BOM,
       with_bom(ByteOrderMark::FORBID),
       "",
       {0, 0, 0, 0, 1}},
      {"mark only, required",
       BOM,
       with_bom(ByteOrderMark::REQUIRE),
       BOM + "\n",
       {0, 0, 0, 1, 0}},
      {"mark only, either",
       BOM,
       all_but_line_ends(),
       BOM + "\n",
       {0, 0, 0, 1, 0}},
      {"mark then blank lines, forbidden",
       BOM + "\n\n",
       with_bom(ByteOrderMark::FORBID),
       "",
       {0, 2, 0, 0, 1}},
      {"mark added to blank lines is text of the first",
       "\n\n",
       with_bom(ByteOrderMark::REQUIRE),
       BOM + "\n",
       {0, 1, 0, 0, 1}},
      {"all at once",
       BOM + "a \r\nb\n\t\n\n",
       [] {
         // Line ends are counted on dropped lines too: of the four, those after b, after the tab
         // and on the empty line lack a CR, which gives 3, though the last two lines are then
         // removed as blank.
         FixRules rules = with_line_ends(LineEndFix::CRLF);
         rules.bom = ByteOrderMark::FORBID;
         return rules;
       }(),
       "a\r\nb\r\n",
       {2, 2, 3, 0, 1}},
  };
}

// Compared field by field, so that a failure names the count that differs; EXPECT lets the
// remaining fields be compared as well.
void expect_counts(const FixCounts &want, const FixCounts &got) {
  EXPECT_EQ(want.trailing_whitespace, got.trailing_whitespace);
  EXPECT_EQ(want.blank_lines, got.blank_lines);
  EXPECT_EQ(want.line_ends, got.line_ends);
  EXPECT_EQ(want.final_line_feed, got.final_line_feed);
  EXPECT_EQ(want.bom, got.bom);
}

TEST(FixRewrite, ExactBytes) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.label);
    FixCounts counts;
    EXPECT_EQ(c.out, fixed_bytes(c.in, c.rules, &counts));
    expect_counts(c.counts, counts);
  }
}

// The rewrite in pieces of every size gives the same bytes.
TEST(FixRewrite, StreamedInPieces) {
  for (const Case &c : cases()) {
    // Pieces of one byte part every CR from its LF and split the three-byte mark; pieces of two
    // and three move the cuts to other places in the same text.
    for (size_t piece = 1; piece <= 3; ++piece) {
      SCOPED_TRACE(std::string(c.label) + " in pieces of " +
                   std::to_string(piece));
      FixStream stream;
      const std::string_view input = c.in;
      // The source covers the whole input, not just the piece at hand, so that the stream can go
      // back to bytes it was given earlier.
      start_fix(&stream, c.rules, memory_source(&input));
      std::string out;
      for (size_t at = 0; at < c.in.size(); at += piece)
        fix_take(&stream,
                 reinterpret_cast<const unsigned char *>(c.in.data()) + at,
                 std::min(piece, c.in.size() - at), &out);
      // What depends on the end is settled here: whether held blanks or blank lines go, and
      // whether a line end is added. For empty input this is the only call after the start, and it
      // must add neither mark nor line feed.
      fix_end(&stream, &out);
      EXPECT_EQ(c.out, out);
    }
  }
}

// The scan rules a check would have for the fix rules.
ScanRules scan_rules_for(const FixRules &fix) {
  TextRules text;
  // Under LF a carriage return is not acceptable even before a line feed, so the scan reports it
  // as a bad byte and the line end rule below can stay ANY.
  text.crlf = fix.line_ends != LineEndFix::LF;
  text.layout.trailing_whitespace = fix.trailing_whitespace;
  text.layout.blank_at_eof = fix.blank_at_eof;
  text.layout.line_ends = fix.line_ends == LineEndFix::CRLF ? LineEndRule::CRLF
                          : fix.line_ends == LineEndFix::SAME
                              ? LineEndRule::SAME
                              : LineEndRule::ANY;
  // Without the fix a missing final line feed must not be reported, or outputs that rightly lack
  // one would not scan as expected.
  text.layout.final_line_feed =
      fix.final_line_feed ? FinalLineFeed::REQUIRE : FinalLineFeed::IGNORE;
  text.layout.cr_line_ends = fix.cr_line_ends;
  text.layout.bom = fix.bom;
  return make_text_scan_rules({}, NO_LIMIT, false, text);
}

ScanOutcome scan_bytes(const std::string &bytes, const ScanRules &rules) {
  const int fd = memfd_create("fixed", MFD_CLOEXEC);
  // EXPECT rather than ASSERT, which returns without a value and so cannot stand in a function
  // that returns one.
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
            write(fd, bytes.data(), bytes.size()));
  // The write left the offset at the end of the file; a read from there would find nothing.
  EXPECT_EQ(0, lseek(fd, 0, SEEK_SET));
  auto buffers = std::make_unique<ScanBuffers>();
  // Empty bytes are not scanned: the outcome keeps its initial value, with status and counts zero.
  // Cases whose rewrite leaves nothing rely on this.
  ScanOutcome outcome = {};
  if (!bytes.empty())
    outcome = scan_open_file(fd, static_cast<int64_t>(bytes.size()), &rules,
                             buffers.get(), {nullptr, nullptr}, {});
  close(fd);
  return outcome;
}

// Fixing the fixed bytes changes nothing, and the scan finds nothing in
// them that the fixer could mend (nor a missing final line feed); the scan
// of the input found something wherever the rewrite changed it.
TEST(FixRewrite, IdempotentAndCleanForTheScan) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.label);
    const std::string once = fixed_bytes(c.in, c.rules, nullptr);
    FixCounts again;
    EXPECT_EQ(once, fixed_bytes(once, c.rules, &again));
    // Equal bytes are not enough: a rewrite that counted a change it did not make would be caught
    // only here.
    EXPECT_FALSE(changed_anything(again));
    const ScanRules rules = scan_rules_for(c.rules);
    const ScanOutcome after = scan_bytes(once, rules);
    EXPECT_EQ(
        0, after.rule_counts[static_cast<size_t>(Rule::TRAILING_WHITESPACE)]);
    EXPECT_EQ(0, after.rule_counts[static_cast<size_t>(Rule::BLANK_AT_EOF)]);
    EXPECT_EQ(0, after.rule_counts[static_cast<size_t>(Rule::LINE_END)]);
    EXPECT_EQ(0, after.rule_counts[static_cast<size_t>(Rule::BOM)]);
    if (c.rules.final_line_feed) {
      EXPECT_EQ(0, after.status & STATUS_NOEOL);
    }
    // Under LF a carriage return left is a lone one, a bad byte that no
    // fix mends.
    if (c.rules.line_ends == LineEndFix::LF) {
      // For example "a\rb\r\n" becomes "a\rb\n": one carriage return is left, and the scan must
      // count exactly one bad byte.
      EXPECT_EQ(std::count(once.begin(), once.end(), '\r'),
                after.rule_counts[static_cast<size_t>(Rule::BAD_BYTE)]);
    }
    const ScanOutcome before = scan_bytes(c.in, rules);
    // Checked one way only: an input the rewrite leaves alone is not required to scan with status
    // 0. Cases under LF are left out.
    if (once != c.in && c.rules.line_ends != LineEndFix::LF) {
      EXPECT_NE(0, before.status);
    }
  }
}

// Held runs longer than what is kept in memory are read again from the
// input when they stay, in pieces of any size: spaces before text, blank
// lines that text follows (made CR LF by the way), and both at the end,
// where they go.
TEST(FixRewrite, LongHeldRunsAreReadAgain) {
  const std::string spaces(3 * FIX_KEPT_SIZE + 5, ' ');
  std::string blank_lines, crlf_blank_lines;
  // Each line has two or three bytes, so the run is at least twice FIX_KEPT_SIZE and cannot be
  // held whole. The second string is the same run after conversion: only the lines without a CR
  // gain one.
  for (size_t i = 0; i < FIX_KEPT_SIZE; ++i) {
    blank_lines += i % 2 == 0 ? " \t\n" : "\r\n";
    crlf_blank_lines += i % 2 == 0 ? " \t\r\n" : "\r\n";
  }
  // The same blank lines stand twice: text follows the first run, so it must come out again in
  // full, while the second reaches the end and must vanish.
  const std::string in =
      "a" + spaces + "b\n" + blank_lines + "c" + spaces + "\n" + blank_lines;
  FixRules rules = with_line_ends(LineEndFix::CRLF);
  // With this rule off the spaces after "c" stay as well, so that run too has to be brought back
  // once its line end is seen.
  rules.trailing_whitespace = false;
  const std::string want =
      "a" + spaces + "b\r\n" + crlf_blank_lines + "c" + spaces + "\r\n";
  // Compared through EXPECT_TRUE, as EXPECT_EQ would print both long strings on a failure.
  EXPECT_TRUE(want == fixed_bytes(in, rules, nullptr));
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FixStream stream;
    const std::string_view input = in;
    start_fix(&stream, rules, memory_source(&input));
    std::string out;
    for (size_t at = 0; at < in.size(); at += piece)
      fix_take(&stream, reinterpret_cast<const unsigned char *>(in.data()) + at,
               std::min(piece, in.size() - at), &out);
    fix_end(&stream, &out);
    EXPECT_FALSE(stream.failed);
    EXPECT_TRUE(want == out);
  }
}

// A big file in parts of the reads' size comes out as the whole does.
TEST(FixRewrite, BigFileInReadSizedPieces) {
  std::string in;
  // Every third line needs both its blanks and its CR removed, and the growing numbers vary the
  // line lengths, so piece boundaries fall at different places within a line.
  for (int i = 0; in.size() < 3 * READ_BUFFER_SIZE; ++i)
    in += "line " + std::to_string(i) + (i % 3 == 0 ? " \t\r\n" : "\n");
  in += "\n\n  \n";
  const FixRules rules = with_line_ends(LineEndFix::LF);
  const std::string whole = fixed_bytes(in, rules, nullptr);
  FixStream stream;
  const std::string_view input = in;
  start_fix(&stream, rules, memory_source(&input));
  std::string out;
  for (size_t at = 0; at < in.size(); at += READ_BUFFER_SIZE)
    fix_take(&stream, reinterpret_cast<const unsigned char *>(in.data()) + at,
             std::min(READ_BUFFER_SIZE, in.size() - at), &out);
  fix_end(&stream, &out);
  EXPECT_EQ(whole, out);
  // These checks look at the output itself, since the rewrite in one call could be wrong in the
  // same way and still compare equal.
  EXPECT_EQ(std::string::npos, out.find(" \n"));
  EXPECT_EQ(std::string::npos, out.find('\r'));
  EXPECT_TRUE(out.ends_with("\n") && !out.ends_with("\n\n"));
  // Equal bounds are an empty range: the blank lines at the end are no longer held once the stream
  // has ended.
  EXPECT_EQ(stream.blank_start, stream.blank_end);
}

TEST(FixDiff, HunksWithContextAndMissingLineFeeds) {
  std::string out;
  append_fix_diff(&out, "f.txt", "1\n2\n3\n4 \n5\n6\n7\n8\n9\n10\n11\n12\n13",
                  "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n");
  EXPECT_EQ("--- a/f.txt\n+++ b/f.txt\n"
            "@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4 \n+4\n 5\n 6\n 7\n"
            "@@ -10,4 +10,4 @@\n 10\n 11\n 12\n-13\n\\ No newline at end of "
            "file\n+13\n",
            out);
  // The diff is appended to what the string holds, so it is emptied before each comparison.
  out.clear();
  append_fix_diff(&out, "g", "a\n\n\n", "a\n");
  // A count of one is left out of the header, hence "+1" rather than "+1,1"; when no line remains,
  // as in the next diff, the range is "+0,0".
  EXPECT_EQ("--- a/g\n+++ b/g\n@@ -1,3 +1 @@\n a\n-\n-\n", out);
  out.clear();
  append_fix_diff(&out, "h", "\n \n", "");
  EXPECT_EQ("--- a/h\n+++ b/h\n@@ -1,2 +0,0 @@\n-\n- \n", out);
  out.clear();
  // Equal texts give no output at all, not even the two header lines.
  append_fix_diff(&out, "same", "a\n", "a\n");
  EXPECT_EQ("", out);
}

} // namespace

// No more than the bound of directories wait for their flush: one more
// flushes those first, and a failure among them is kept for the run's end;
// a directory noted twice waits once.
TEST(DirectoryFlushes, AtMostTheBoundWaitAndFailuresAreKept) {
  DirectoryFlushes flushes;
  note_renamed_into(&flushes, "/nonexistent-tidyscan-directory");
  note_renamed_into(&flushes, "/nonexistent-tidyscan-directory");
  // Repeats of two names however often add two entries, three in all with the missing directory.
  // Nothing is flushed yet, so its failure is not recorded either.
  for (size_t i = 1; i < MOST_PENDING_DIRECTORIES; ++i)
    note_renamed_into(&flushes, i % 2 == 0 ? "/" : ".");
  EXPECT_EQ(3u, flushes.pending.size());
  EXPECT_EQ("", flushes.failures);
  // Each name is new, so after step i there are i + 1 waiting. The step before last fills the
  // bound; the last one flushes all of those and then waits alone, which leaves one.
  for (size_t i = 3; i <= MOST_PENDING_DIRECTORIES; ++i)
    note_renamed_into(&flushes, "/tmp/../" + std::to_string(i));
  EXPECT_EQ(1u, flushes.pending.size());
  const std::string missing =
      "tidyscan-each: /nonexistent-tidyscan-directory: cannot flush the "
      "directory: No such file or directory; what was fixed in it may not "
      "outlast a crash\n";
  // Position 0, as the missing directory was noted first and flushes keep that order; messages for
  // the made-up names may follow it.
  EXPECT_EQ(0u, flushes.failures.find(missing));
  EXPECT_EQ(std::string::npos, flushes.failures.find("tidyscan-each: /:"));
  // The final flush returns the failures kept from the earlier one ahead of any new ones.
  const std::string at_end = flush_pending_directories(&flushes);
  EXPECT_EQ(0u, at_end.find(missing));
  EXPECT_TRUE(flushes.pending.empty());
  // The messages were handed over by the call before, so a second flush with nothing waiting must
  // not repeat them.
  EXPECT_EQ("", flush_pending_directories(&flushes));
}
