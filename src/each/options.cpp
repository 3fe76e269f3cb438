/*
 * Turns the command line into an EachOptions: defaults are set, the arguments are read from left
 * to right, and rules between options are checked once the reading has ended. A long option is
 * looked up in a table and handed to one switch, which stores a flag or passes the value to a
 * reader for it; -j joins the same switch. A Reading travels through these steps with the options,
 * the fault text and a record of which options were given. That record lets the later checks tell
 * an option that was given from a setting that another option or a default made. A step that fails
 * writes the fault and returns false, which ends the reading with the options partly filled.
 */
#include "options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "accept_list.h"
#include "editorconfig_library.h"
#include "file_names.h"
#include "option_values.h"

namespace {

// The values index Reading::seen, so they must stay consecutive from 0 with COUNT last, which
// gives the array its size. A new option needs an entry in OPTION_NAMES and a case in take_option
// as well.
enum class Option {
  ACCEPT,
  MAXJUNK,
  SUMMARY,
  QUIET,
  FORMAT,
  SKIP_NON_REGULAR,
  NO_GIT,
  EXCLUDE,
  SKIP_BINARY,
  UTF8,
  HIDDEN_UNICODE,
  CRLF,
  EDITORCONFIG,
  EDITORCONFIG_ABOVE,
  TRAILING_WHITESPACE,
  BLANK_AT_EOF,
  EOL,
  FINAL_NEWLINE,
  BOM,
  LATIN1,
  MAX_LINE_LENGTH,
  INDENT,
  TAB_WIDTH,
  GITATTRIBUTES,
  NO_GITATTRIBUTES,
  SKIP_GENERATED,
  STAGED,
  CHANGED_SINCE,
  MERGE_BASE,
  CHANGED_LINES,
  VERBOSE,
  DECLARED,
  STATS,
  FIX,
  DRY_RUN,
  FIX_THROUGH_LINKS,
  FIX_PATCHES,
  FIX_MAX_SIZE,
  JOBS,
  FILES0_FROM,
  HELP,
  VERSION,
  COUNT,
};

// The trailing '=' is part of the stored name, so that messages can print it as the user would
// write it; the lookup compares only what comes before it.
struct OptionName {
  Option option;
  const char *name; // a trailing '=' means the option takes a value
};

// Two spellings may share one Option, as --utf8 and --utf-8 do: they then share one seen flag, so
// giving both is refused as a repetition. Where an option is turned back into a name, the first
// entry for it wins.
const OptionName OPTION_NAMES[] = {
    {Option::ACCEPT, "--accept="},
    {Option::MAXJUNK, "--maxjunk="},
    {Option::SUMMARY, "--summary"},
    {Option::QUIET, "--quiet"},
    {Option::FORMAT, "--format="},
    {Option::SKIP_NON_REGULAR, "--skip-non-regular"},
    {Option::NO_GIT, "--no-git"},
    {Option::EXCLUDE, "--exclude="},
    {Option::SKIP_BINARY, "--skip-binary"},
    {Option::UTF8, "--utf8"},
    {Option::HIDDEN_UNICODE, "--hidden-unicode"},
    {Option::UTF8, "--utf-8"},
    {Option::CRLF, "--crlf"},
    {Option::EDITORCONFIG, "--editorconfig"},
    {Option::EDITORCONFIG_ABOVE, "--editorconfig-above"},
    {Option::TRAILING_WHITESPACE, "--trailing-whitespace"},
    {Option::BLANK_AT_EOF, "--blank-at-eof"},
    {Option::EOL, "--eol="},
    {Option::FINAL_NEWLINE, "--final-newline="},
    {Option::BOM, "--bom="},
    {Option::LATIN1, "--latin1"},
    {Option::MAX_LINE_LENGTH, "--max-line-length="},
    {Option::INDENT, "--indent="},
    {Option::TAB_WIDTH, "--tab-width="},
    {Option::GITATTRIBUTES, "--gitattributes"},
    {Option::NO_GITATTRIBUTES, "--no-gitattributes"},
    {Option::SKIP_GENERATED, "--skip-generated"},
    {Option::STAGED, "--staged"},
    {Option::CHANGED_SINCE, "--changed-since="},
    {Option::MERGE_BASE, "--merge-base"},
    {Option::CHANGED_LINES, "--changed-lines"},
    {Option::VERBOSE, "--verbose"},
    {Option::DECLARED, "--declared"},
    {Option::STATS, "--stats"},
    {Option::FIX, "--fix"},
    {Option::DRY_RUN, "--dry-run"},
    {Option::FIX_THROUGH_LINKS, "--fix-through-links"},
    {Option::FIX_PATCHES, "--fix-patches"},
    {Option::FIX_MAX_SIZE, "--fix-max-size="},
    {Option::JOBS, "--jobs="},
    {Option::FILES0_FROM, "--files0-from="},
    {Option::HELP, "--help"},
    {Option::VERSION, "--version"},
};

// What the steps of one reading share. The options and the fault belong to the caller; seen starts
// all false and is set by take_option alone, so the settings that --declared makes leave no mark
// in it.
struct Reading {
  EachOptions *options;
  std::string *fault;
  bool seen[static_cast<int>(Option::COUNT)];
};

// The name must not be empty, since its last character is looked at.
bool takes_value(const char *name) {
  return name[std::strlen(name) - 1] == '=';
}

// An argument in a message is shown as names are (shown_name), so that a
// line feed in it cannot split the message.
bool refuse(Reading *reading, std::string message) {
  *reading->fault = std::move(message);
  // The constant false lets a caller set the fault and fail in one statement, `return
  // refuse(...)`.
  return false;
}

// A file's name rather than a mistyped option: it names something, or it
// holds what option names never do.
bool looks_like_a_name(const char *argument) {
  // lstat and not stat, so that a dangling link still counts as something that exists. A name such
  // as -a.txt gets the hint even where no such file exists, for its dot.
  struct stat status;
  return lstat(argument, &status) == 0 ||
         std::strpbrk(argument, "./") != nullptr;
}

// Serves both unknown long options and unknown short ones, so the hint must fit either.
bool refuse_unknown(Reading *reading, const char *argument) {
  const char *hint = looks_like_a_name(argument)
                         ? " (put \"--\" before names that start with \"-\")"
                         : " (try --help)";
  return refuse(reading, "unknown option: " + shown_name(argument) + hint);
}

bool read_accept(Reading *reading, std::string_view value) {
  if (value.empty())
    return refuse(reading, "--accept= needs a value");
  // The list's own faults are written by read_accept_list straight into the reading's fault, hence
  // the option's name passed for the message.
  return read_accept_list(value, "--accept=", &reading->options->accepted,
                          reading->fault);
}

bool read_maxjunk(Reading *reading, std::string_view value) {
  if (value.empty())
    return refuse(reading, "--maxjunk= needs a value");
  // The copy is there for its terminating zero, which a string_view does not promise; it lives
  // until the end of this statement, and only the result is kept.
  const DecimalValue limit = read_decimal_value(std::string(value).c_str());
  if (!limit.valid)
    return refuse(reading,
                  "--maxjunk= wants a decimal number: " + shown_name(value));
  // 0 on the command line means no limit: --maxjunk=0 stores NO_LIMIT, --maxjunk=5 stores 5.
  reading->options->max_junk = limit.value == 0 ? NO_LIMIT : limit.value;
  return true;
}

// Reads the digits by hand: "12" goes 0, 1, 12. Leading zeros count toward the four characters
// allowed, so "0012" is 12 too. 0 is accepted and stored as it is, for every CPU; a sign or a
// space is refused.
bool read_jobs(Reading *reading, std::string_view value) {
  int32_t jobs = 0;
  bool valid = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    valid = valid && c >= '0' && c <= '9';
    jobs = jobs * 10 + (c - '0');
  }
  if (!valid || jobs > MOST_JOBS)
    return refuse(reading, "-j/--jobs= wants a number of threads from 1 to " +
                               std::to_string(MOST_JOBS) +
                               ", or 0 for every CPU: " + shown_name(value));
  reading->options->jobs = jobs;
  return true;
}

bool read_format(Reading *reading, std::string_view value) {
  if (value.empty())
    return refuse(reading, "--format= needs a value");
  // The lookup gives null for a name it does not know. The null is stored before the test, which
  // does no harm as the refusal ends the reading.
  reading->options->format = output_format_named(value);
  if (reading->options->format == nullptr)
    return refuse(reading, "unknown format: " + shown_name(value) +
                               " (known: " + output_format_names() + ")");
  return true;
}

bool read_files0_from(Reading *reading, std::string_view value) {
  if (value.empty())
    return refuse(reading, "--files0-from= needs a file name");
  // Only the pointer is kept, not a copy. This holds because the value is the tail of an argv
  // string, so it ends with a zero and outlives the reading; a view into a temporary string or the
  // middle of one must not be passed here.
  reading->options->files0_from = value.data();
  return true;
}

// One of the words `words` (null-ended) names the value: its index, or -1
// with the fault set, which lists them.
int read_word(Reading *reading, const char *option, std::string_view value,
              const char *const *words) {
  // Collects the words passed on the way, so that after the last one the message can list them:
  // for --eol=x it names lf, crlf, same and then the value. An empty value matches no word and
  // gets the shorter "needs a value".
  std::string known;
  for (int i = 0; words[i] != nullptr; ++i) {
    if (value == words[i])
      return i;
    known += (i == 0 ? "" : ", ") + std::string(words[i]);
  }
  refuse(reading, std::string(option) +
                      (value.empty() ? " needs a value" : " wants one of ") +
                      (value.empty() ? "" : known + ": " + shown_name(value)));
  return -1;
}

// lf is the byte rule of today (13 is bad); crlf and same judge line ends
// and accept the CR of a CR LF.
bool read_eol(Reading *reading, std::string_view value) {
  // The order of the words fixes the meaning of the index below: 0 is lf, 1 crlf, 2 same.
  // Reordering them means changing the tests on word too.
  static const char *const WORDS[] = {"lf", "crlf", "same", nullptr};
  const int word = read_word(reading, "--eol=", value, WORDS);
  if (word < 0)
    return false;
  TextRules *text = &reading->options->text;
  text->layout.line_ends = word == 0   ? LineEndRule::ANY
                           : word == 1 ? LineEndRule::CRLF
                                       : LineEndRule::SAME;
  // Also switches crlf off for lf, whatever came before. A --crlf given on either side of --eol=lf
  // is caught later through the seen flags, not through this field.
  text->crlf = word != 0;
  // Records that lf was asked for by name, which the rule ANY stored above does not say by itself.
  text->layout.lf_declared = word == 0;
  return true;
}

bool read_final_newline(Reading *reading, std::string_view value) {
  // Index 0 requires, 1 forbids, and the last word falls to the final branch of the choice below.
  static const char *const WORDS[] = {"require", "forbid", "ignore", nullptr};
  const int word = read_word(reading, "--final-newline=", value, WORDS);
  if (word < 0)
    return false;
  reading->options->text.layout.final_line_feed =
      word == 0   ? FinalLineFeed::REQUIRE
      : word == 1 ? FinalLineFeed::FORBID
                  : FinalLineFeed::IGNORE;
  return true;
}

bool read_bom(Reading *reading, std::string_view value) {
  // Here forbid comes first, unlike the words of --final-newline=, so index 0 means FORBID.
  static const char *const WORDS[] = {"forbid", "require", nullptr};
  const int word = read_word(reading, "--bom=", value, WORDS);
  if (word < 0)
    return false;
  reading->options->text.layout.bom =
      word == 0 ? ByteOrderMark::FORBID : ByteOrderMark::REQUIRE;
  return true;
}

bool read_indent(Reading *reading, std::string_view value) {
  // Index 0 is tab and 1 space; a word added here would fall into SPACES unless the choice below
  // grows with it.
  static const char *const WORDS[] = {"tab", "space", nullptr};
  const int word = read_word(reading, "--indent=", value, WORDS);
  if (word < 0)
    return false;
  reading->options->text.layout.indent =
      word == 0 ? IndentRule::TABS : IndentRule::SPACES;
  return true;
}

// A number of columns from 1.
bool read_width(Reading *reading, const char *option, std::string_view value,
                int64_t *width) {
  if (value.empty())
    return refuse(reading, std::string(option) + " needs a value");
  // The parser writes through width, a field of the caller's options. The upper bound in the
  // message is built as a row of nines, so three digits would show as 999, and it follows
  // MOST_WIDTH_DIGITS by itself.
  if (!read_width_value(value, width))
    return refuse(reading, std::string(option) +
                               " wants a number of columns from 1 to " +
                               std::string(MOST_WIDTH_DIGITS, '9') + ": " +
                               shown_name(value));
  return true;
}

// A size in bytes; 0: any size.
bool read_fix_max_size(Reading *reading, std::string_view value) {
  if (value.empty())
    return refuse(reading, "--fix-max-size= needs a value");
  const DecimalValue size = read_decimal_value(std::string(value).c_str());
  if (!size.valid)
    return refuse(reading, "--fix-max-size= wants a number of bytes: " +
                               shown_name(value));
  // 0 becomes the largest int64_t, so that code comparing a size with the limit needs no special
  // case for "any size".
  reading->options->fix_max_size = size.value == 0 ? INT64_MAX : size.value;
  return true;
}

// The options that shape --fix want it.
bool check_fix_options(Reading *reading) {
  // Runs after the whole command line is read, so --dry-run may stand before --fix.
  const EachOptions *options = reading->options;
  static const Option NEEDS_FIX[] = {Option::DRY_RUN, Option::FIX_THROUGH_LINKS,
                                     Option::FIX_PATCHES, Option::FIX_MAX_SIZE};
  // Tests the seen flags and not the settings: fix_max_size has a default, so its value cannot
  // tell whether the option was given. The table is searched to get the name for the message.
  for (const Option option : NEEDS_FIX)
    if (reading->seen[static_cast<int>(option)] && !options->fix)
      for (const OptionName &entry : OPTION_NAMES)
        if (entry.option == option)
          return refuse(reading, std::string(entry.name) + " needs --fix");
  return true;
}

// --maxjunk=, --summary and --quiet settle the same thing three ways.
bool is_exclusive(Option option) {
  // Used before the option is marked as seen, so any of the three flags already set means that
  // another one came earlier; the same option twice is refused before that.
  return option == Option::MAXJUNK || option == Option::SUMMARY ||
         option == Option::QUIET;
}

// Takes one recognised option: refuses repetitions and clashes, marks it seen, then stores it.
// `shown` is the name for messages. `value` is empty for an option without one, and must be the
// zero-terminated tail of an argument, as some cases keep its pointer.
bool take_option(Reading *reading, Option option, const char *shown,
                 std::string_view value) {
  bool *seen = reading->seen;
  // --exclude= is the one option that may be repeated; each use is passed on to add_exclusion.
  if (seen[static_cast<int>(option)] && option != Option::EXCLUDE)
    return refuse(reading, std::string(shown) + " may be given only once");
  if (is_exclusive(option) && (seen[static_cast<int>(Option::MAXJUNK)] ||
                               seen[static_cast<int>(Option::SUMMARY)] ||
                               seen[static_cast<int>(Option::QUIET)]))
    return refuse(reading, "--maxjunk=, --summary and --quiet exclude each "
                           "other");
  // Marked before the value is read. A bad value leaves the mark behind, but the reading ends
  // there anyway.
  seen[static_cast<int>(option)] = true;
  EachOptions *options = reading->options;
  switch (option) {
  case Option::ACCEPT:
    return read_accept(reading, value);
  case Option::MAXJUNK:
    return read_maxjunk(reading, value);
  case Option::SUMMARY:
    options->summary = true;
    // Sets the limit that --maxjunk= would set, which is why the two may not be given together:
    // the later one would silently win.
    options->max_junk = NO_LIMIT;
    return true;
  case Option::QUIET:
    options->quiet = true;
    return true;
  case Option::FORMAT:
    return read_format(reading, value);
  case Option::SKIP_NON_REGULAR:
    options->skip_non_regular = true;
    return true;
  case Option::NO_GIT:
    options->no_git = true;
    return true;
  case Option::SKIP_BINARY:
    options->skip_binary = true;
    return true;
  case Option::EXCLUDE:
    return add_exclusion(&options->exclusions, value, reading->fault);
  case Option::UTF8:
    options->text.utf8 = true;
    return true;
  case Option::HIDDEN_UNICODE:
    // UTF-8 too, which stays on where a file's properties turn the hidden
    // characters off.
    options->text.hidden.on = true;
    options->text.utf8 = true;
    return true;
  case Option::CRLF:
    options->text.crlf = true;
    return true;
  case Option::EDITORCONFIG:
  case Option::EDITORCONFIG_ABOVE:
    if (!EDITORCONFIG_BUILT_IN)
      return refuse(reading, std::string(shown) +
                                 " is not built in: this tidyscan-each was "
                                 "built without libeditorconfig");
    options->editorconfig = true;
    // Or-ed with the earlier value, so that --editorconfig after --editorconfig-above does not
    // take the wider setting back. The two have separate seen flags and may be given together.
    options->editorconfig_above =
        options->editorconfig_above || option == Option::EDITORCONFIG_ABOVE;
    return true;
  case Option::TRAILING_WHITESPACE:
    options->text.layout.trailing_whitespace = true;
    return true;
  case Option::BLANK_AT_EOF:
    options->text.layout.blank_at_eof = true;
    return true;
  case Option::EOL:
    return read_eol(reading, value);
  case Option::FINAL_NEWLINE:
    return read_final_newline(reading, value);
  case Option::BOM:
    return read_bom(reading, value);
  case Option::LATIN1:
    options->latin1 = true;
    return true;
  case Option::MAX_LINE_LENGTH:
    return read_width(reading, "--max-line-length=", value,
                      &options->text.layout.max_line_length);
  case Option::INDENT:
    return read_indent(reading, value);
  case Option::TAB_WIDTH:
    return read_width(reading, "--tab-width=", value,
                      &options->text.layout.tab_width);
  case Option::GITATTRIBUTES:
  case Option::NO_GITATTRIBUTES:
  case Option::SKIP_GENERATED:
    // Only the seen flag matters here. Whether .gitattributes count depends on --editorconfig and
    // --declared, which may still follow on the command line.
    return true; // settled once every option is read
  case Option::STAGED:
    options->staged = true;
    return true;
  case Option::CHANGED_SINCE:
    // A revision that starts with "-" would be one of git's options.
    if (value.empty() || value[0] == '-')
      return refuse(reading,
                    "--changed-since= wants a commit: " + shown_name(value));
    // Keeps the pointer into argv, as --files0-from= does; null then means that no commit was
    // given.
    options->changed_since = value.data();
    return true;
  case Option::MERGE_BASE:
    options->merge_base = true;
    return true;
  case Option::CHANGED_LINES:
    options->changed_lines = true;
    return true;
  case Option::VERBOSE:
    options->verbose = true;
    return true;
  case Option::DECLARED:
    if (!EDITORCONFIG_BUILT_IN)
      return refuse(reading, "--declared is not built in: this tidyscan-each "
                             "was built without libeditorconfig");
    // Apart from the seen flag nothing is stored: what the preset turns on depends on --eol=,
    // which may come later.
    return true; // settled once every option is read
  case Option::STATS:
    options->stats = true;
    return true;
  case Option::FIX:
    options->fix = true;
    return true;
  case Option::DRY_RUN:
    options->dry_run = true;
    return true;
  case Option::FIX_THROUGH_LINKS:
    options->fix_through_links = true;
    return true;
  case Option::FIX_PATCHES:
    options->fix_patches = true;
    return true;
  case Option::FIX_MAX_SIZE:
    return read_fix_max_size(reading, value);
  case Option::JOBS:
    return read_jobs(reading, value);
  case Option::FILES0_FROM:
    return read_files0_from(reading, value);
  case Option::HELP:
    // Leaves the switch like any other option; the argument loop sees that the action is no longer
    // RUN and stops there.
    options->action = EachAction::HELP;
    return true;
  case Option::VERSION:
    options->action = EachAction::VERSION;
    return true;
  case Option::COUNT:
    // COUNT stands in no table entry, so no argument leads here.
    break;
  }
  return false;
}

// A long option: "--name", "--name=value". Returns false on a fault.
bool take_long_option(Reading *reading, const char *argument) {
  // The first '=' ends the name, so a value may hold others: --exclude=a=b has the value "a=b".
  const char *equals = std::strchr(argument, '=');
  const size_t name_length = equals != nullptr
                                 ? static_cast<size_t>(equals - argument)
                                 : std::strlen(argument);
  for (const OptionName &entry : OPTION_NAMES) {
    const size_t length = std::strcspn(entry.name, "=");
    // The lengths must agree before the text is compared, so --fix does not match --fix-patches
    // and shortened names are not accepted. For --jobs=4 both lengths are 6, the '=' left out on
    // each side.
    if (length != name_length ||
        std::strncmp(entry.name, argument, length) != 0)
      continue;
    const std::string bare(entry.name, length);
    // --eol alone gives "--eol needs a value: --eol=...". An empty value, as in --eol=, passes
    // here and is left to the option's own reader.
    if (takes_value(entry.name) && equals == nullptr)
      return refuse(reading, bare + " needs a value: " + entry.name + "...");
    if (!takes_value(entry.name) && equals != nullptr)
      return refuse(reading, bare + " takes no value");
    // Both spellings of the option report under one name, so that -j4 --jobs=4 is refused in the
    // same words whichever comes second.
    const char *shown =
        entry.option == Option::JOBS ? "-j/--jobs=" : entry.name;
    return take_option(reading, entry.option, shown,
                       equals != nullptr ? equals + 1 : "");
  }
  return refuse_unknown(reading, argument);
}

// --eol=lf is the byte rule, which --crlf would undo; Latin-1's bytes from
// 160 up are no UTF-8. --eol=crlf and --eol=same turn --crlf on.
bool check_combinations(Reading *reading) {
  const bool *seen = reading->seen;
  EachOptions *options = reading->options;
  // ANY alone would not do, since the test must hold only for a given --eol=; among its three
  // words, lf is the one that stores ANY.
  const bool eol_lf = seen[static_cast<int>(Option::EOL)] &&
                      options->text.layout.line_ends == LineEndRule::ANY;
  if (eol_lf && seen[static_cast<int>(Option::CRLF)])
    return refuse(reading, "--eol=lf and --crlf exclude each other");
  // Takes the CR out of the accepted bytes even where --accept= named it, and because it runs
  // after the loop the order of the two options makes no difference.
  if (eol_lf)
    std::erase(options->accepted, 13);
  // Tested before UTF-8, because --hidden-unicode turns UTF-8 on too: the other order would blame
  // --utf8, which the user may not have written.
  if (options->latin1 && options->text.hidden.on)
    return refuse(reading, "--latin1 and --hidden-unicode exclude each other");
  if (options->latin1 && options->text.utf8)
    return refuse(reading, "--latin1 and --utf8 exclude each other");
  return true;
}

// True only for what the command line itself named, not for what a preset switched on.
bool given(const Reading *reading, Option option) {
  return reading->seen[static_cast<int>(option)];
}

// --declared: the files' own declarations over a base of UTF-8 text, CR
// only in CR LF, no hidden character, binary files passed over. The base
// is the command line's settings, which the properties of each file
// override; an option given beside it says what the preset would.
bool apply_declared(Reading *reading) {
  if (!given(reading, Option::DECLARED))
    return true;
  EachOptions *options = reading->options;
  // Must be tested here, since the earlier check of combinations ran before the preset turned
  // UTF-8 on and so let --latin1 with --declared through.
  if (options->latin1)
    return refuse(reading, "--latin1 and --declared exclude each other "
                           "(charset = latin1 declares it for a file)");
  // Set before .gitattributes are settled, so that --declared brings them in as --editorconfig
  // does.
  options->editorconfig = true;
  options->skip_binary = true;
  options->text.utf8 = true;
  options->text.hidden.on = true;
  // crlf comes on unless --eol=lf was given. With --eol=crlf or --eol=same it is on already and
  // setting it again changes nothing.
  if (!given(reading, Option::EOL) ||
      options->text.layout.line_ends != LineEndRule::ANY)
    options->text.crlf = true;
  return true;
}

// .gitattributes count with --gitattributes, and with --editorconfig
// unless --no-gitattributes says not.
bool settle_gitattributes(Reading *reading) {
  EachOptions *options = reading->options;
  if (given(reading, Option::GITATTRIBUTES) &&
      given(reading, Option::NO_GITATTRIBUTES))
    return refuse(reading,
                  "--gitattributes and --no-gitattributes exclude each other");
  // So --editorconfig alone turns them on, --editorconfig --no-gitattributes leaves them off, and
  // neither option leaves them off as well.
  options->gitattributes =
      given(reading, Option::GITATTRIBUTES) ||
      (options->editorconfig && !given(reading, Option::NO_GITATTRIBUTES));
  options->skip_generated = given(reading, Option::SKIP_GENERATED);
  // Judged on the settled value, not on the option, so --declared --skip-generated passes while
  // adding --no-gitattributes makes it fail.
  if (options->skip_generated && !options->gitattributes)
    return refuse(reading, "--skip-generated needs --gitattributes (or "
                           "--editorconfig)");
  return true;
}

} // namespace

// Fills options from argv[1] on. True means that they can be acted on, or that help or the version
// is wanted; false means that fault says why and the options are not to be used.
bool read_each_options(int argc, char **argv, EachOptions *options,
                       std::string *fault) {
  *options = {};
  options->action = EachAction::RUN;
  // -1 stands for "not given", which differs from a given 0, every CPU; the reader of the option
  // stores no negative number.
  options->jobs = -1;
  options->max_junk = 1;
  options->fix_max_size = DEFAULT_FIX_MAX_SIZE;
  options->format = output_format_named("default");
  Reading reading = {options, fault, {}};
  bool options_ended = false;
  for (int index = 1; index < argc; ++index) {
    const char *argument = argv[index];
    // A lone "-" is a name, and so is an empty argument, whose first character is not '-'. After
    // "--" everything is a name, a second "--" included.
    if (options_ended || argument[0] != '-' || argument[1] == '\0') {
      options->names.push_back(argument);
    } else if (std::strcmp(argument, "--") == 0) {
      options_ended = true;
    } else if (std::strncmp(argument, "-j", 2) == 0) {
      // The value is either attached or the next argument: -j8 and -j 8 are the same. Whatever
      // begins with -j comes here, so -jobs=4 is refused for the value "obs=4".
      const char *value = argument + 2;
      if (*value == '\0') {
        if (index + 1 == argc)
          return refuse(&reading, "-j needs a number of threads");
        // Steps over the argument used as the value, so that the loop does not read it again. It
        // is taken even if it looks like an option: -j --fix is refused as a bad number.
        value = argv[++index];
      }
      if (!take_option(&reading, Option::JOBS, "-j/--jobs=", value))
        return false;
    } else if (std::strcmp(argument, "-h") == 0) {
      // Returns at once: later arguments are not read and the checks between options are skipped,
      // though a fault in an earlier argument has already ended the reading.
      options->action = EachAction::HELP;
      return true;
    } else if (std::strcmp(argument, "-V") == 0) {
      options->action = EachAction::VERSION;
      return true;
    } else if (argument[1] != '-') {
      // Short options cannot be joined: -hV is unknown, as -h and -V are matched whole.
      return refuse_unknown(&reading, argument);
    } else if (!take_long_option(&reading, argument)) {
      return false;
    }
    // The long --help and --version end the reading here, as -h and -V do above.
    if (options->action != EachAction::RUN)
      return true;
  }
  if (options->files0_from != nullptr && !options->names.empty())
    return refuse(&reading, "--files0-from= cannot be combined with names "
                            "on the command line");
  // The order counts: explicit clashes are judged first, on what the user wrote, and only then
  // does the preset change the settings they look at.
  if (!check_combinations(&reading) || !apply_declared(&reading) ||
      !check_fix_options(&reading))
    return false;
  if (options->staged && options->no_git)
    return refuse(&reading, "--staged and --no-git exclude each other");
  if (options->changed_since != nullptr && options->no_git)
    return refuse(&reading, "--changed-since= and --no-git exclude each other");
  if (options->fix && options->changed_lines)
    return refuse(&reading, "--fix and --changed-lines exclude each other: "
                            "--fix rewrites whole files");
  if (options->fix && options->staged)
    return refuse(&reading, "--fix and --staged exclude each other: --fix "
                            "rewrites the work tree's files");
  // The seen flag is needed because format already holds the default and is not null. --dry-run
  // without --fix was refused above, so --fix is on whenever this test can hold.
  if (options->dry_run && reading.seen[static_cast<int>(Option::FORMAT)])
    return refuse(&reading, "--dry-run writes a diff: --format= does not go "
                            "with it");
  if (options->merge_base && options->changed_since == nullptr)
    return refuse(&reading, "--merge-base needs --changed-since=");
  if (options->changed_lines && options->changed_since == nullptr)
    return refuse(&reading, "--changed-lines needs --changed-since=");
  // Comes last because it needs editorconfig in its final state, after the preset; its answer is
  // that of the whole reading.
  return settle_gitattributes(&reading);
}
