// Glob patterns of two dialects compiled into one form and matched by one
// matcher, in time polynomial in the lengths of the pattern and the text:
//   GITIGNORE     git's wildmatch as .gitignore uses it (WM_PATHNAME): "*",
//                 "?" and "[...]" never match "/"; "**" as a whole segment
//                 ("**/" first, "/**" last, "/**/" between) runs across
//                 directories and elsewhere is a "*"; "[...]" with "!" or
//                 "^", ranges and "[:alpha:]" classes; "\" escapes.
//   EDITORCONFIG  an EditorConfig section's glob, read as the EditorConfig
//                 project's C library reads it: "*" (not across "/"), "**"
//                 (across), "/**/" (one "/" or a run between two), "?" (not
//                 "/"), "[name]" and "[!name]", "{s1,s2}" nested to any
//                 depth, "{num1..num2}", "\" escapes. Where the library's
//                 translation into a regular expression leaks (a "?" or "*"
//                 inside brackets, "\d", the first split of the digits tried
//                 alone against a range, nested braces round a "{single}")
//                 this reads the glob as a glob.
// Depends on the standard library alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class GlobDialect { GITIGNORE, EDITORCONFIG };

// The compiled form is a small automaton: each step consumes one byte of a
// set, or an integer of a range, or leads on to one or two other steps
// without consuming anything.
enum class GlobStepKind : uint8_t { BYTE, SPLIT, NUMBER, MATCH };

struct GlobStep {
  GlobStepKind kind;
  uint32_t next;  // where a step goes on (all kinds but MATCH)
  uint32_t other; // SPLIT: its second way; BYTE: its set; NUMBER: its range
};

struct GlobByteSet {
  uint64_t bits[4]; // bit b % 64 of bits[b / 64]: byte b is in the set
};

// An integer written with an optional sign and no leading zero (as the
// EditorConfig library reads "{num1..num2}"), between low and high.
struct GlobNumberRange {
  int64_t low;
  int64_t high;
};

struct Glob {
  std::vector<GlobStep> steps; // the first step is where a match starts
  std::vector<GlobByteSet> sets;
  std::vector<GlobNumberRange> ranges;
  // What a caller that must agree with another reader of the pattern may
  // want to know: an EDITORCONFIG brace read as itself (unpaired, or a pair
  // without a comma of its own, as "{single}"), and a number range.
  bool literal_braces = false;
  bool number_ranges = false;
  // Shortcuts read from the pattern, as git's own for "*.o" or a plain
  // name: the bytes every match starts with (the first steps, one a byte)
  // and ends with, and what lies between them where that is simple.
  std::string prefix;
  std::string suffix;
  enum class Middle : uint8_t { STEPS, NOTHING, NO_SLASH_RUN, ANY_RUN };
  Middle middle = Middle::STEPS;
  // A glob of at most MOST_SET_STEPS steps and no number has its steps as
  // bit sets too, which a match runs with a few word operations a byte
  // (0 words: it has none). Bit s of a set is step s.
  size_t words = 0;
  std::vector<uint64_t> taking; // of each byte: the steps that take it
  std::vector<uint64_t> after;  // of each step: the steps live once it took
  std::vector<uint64_t> start;  // the steps live after the prefix
};

constexpr size_t MOST_SET_STEPS = 256;

// Compiles `pattern` into `glob`. False for a malformed pattern, with
// `fault` set to a one-line phrase that follows the pattern's owner, as in
// "--exclude= " + fault: "has an unclosed '['", "ends with a lone '\\'".
// An EDITORCONFIG pattern is never malformed: what does not pair up is
// read as itself.
bool compile_glob(std::string_view pattern, GlobDialect dialect, Glob *glob,
                  std::string *fault);

enum class GlobAnswer { NO_MATCH, MATCH, STOPPED };

// Whether `text` as a whole matches `glob`. `stop` (null for none) is looked
// at every few thousand steps of work: once it is set the match gives up
// with STOPPED, so that a run told to stop is never held by a match.
GlobAnswer glob_match(const Glob &glob, std::string_view text,
                      const std::atomic<bool> *stop);
