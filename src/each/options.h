// tidyscan-each's command line: options anywhere before "--", each at most
// once, and the names to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exclude.h"
#include "format.h"
#include "scan.h"

constexpr int32_t MOST_JOBS = 1024;

// The largest file --fix rewrites unless --fix-max-size= says otherwise.
constexpr int64_t DEFAULT_FIX_MAX_SIZE = 64 << 20;

enum class EachAction { RUN, HELP, VERSION };

struct EachOptions {
  EachAction action;
  int64_t max_junk; // NO_LIMIT for --maxjunk=0 and --summary
  bool summary;
  bool quiet;
  std::vector<int64_t> accepted; // in command-line order
  // --utf8, --crlf and the layout rules (--trailing-whitespace, --eol=...)
  TextRules text;
  bool latin1;       // bytes 160 to 255 are acceptable
  bool editorconfig; // each file's rules from its EditorConfig properties
  // --editorconfig-above: .editorconfig files above the tree's top count too
  bool editorconfig_above;
  const OutputFormat *format;
  bool skip_non_regular;
  bool no_git; // walk directory operands even inside a git work tree
  // What .gitattributes say of the files of git's list counts: asked for
  // with --gitattributes, and with --editorconfig unless --no-gitattributes.
  bool gitattributes;
  bool skip_generated;       // linguist-generated and linguist-vendored skip
  bool staged;               // the index's content, not the work tree's
  const char *changed_since; // null without --changed-since=
  bool merge_base;           // from the merge base with it
  bool changed_lines;        // only the findings on changed lines
  bool verbose;              // where .gitattributes and .editorconfig disagree
  bool stats;                // --stats: the run's counts at its end
  bool skip_binary;
  // --fix, and what shapes it.
  bool fix;
  bool dry_run;           // a diff on standard output, no file changed
  bool fix_through_links; // a symbolic link's target is fixed
  bool fix_patches;       // *.patch, *.diff and diffs are fixed too
  int64_t fix_max_size;   // the largest file fixed, in bytes
  Exclusions exclusions;  // --exclude=, which may be given many times
  // -1 until chosen (the default); 0: every CPU the process may use, at
  // most MOST_JOBS.
  int32_t jobs;
  const char *files0_from; // null without --files0-from=
  std::vector<const char *> names;
};

// Reads argv[1..argc). On a fault returns false with `fault` set to a
// one-line message (without the program's name and the line end).
bool read_each_options(int argc, char **argv, EachOptions *options,
                       std::string *fault);
