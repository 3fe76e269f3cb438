#include "program.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "cli_limits.h"
#include "descriptor_table.h"
#include "editorconfig.h"
#include "file_names.h"
#include "format.h"
#include "options.h"
#include "output.h"
#include "rule_texts.h"
#include "run.h"
#include "scan.h"
#include "stats.h"
#include "stop_signals.h"
#include "version.h"

namespace {

void write_text(int fd, const std::string &text) {
  write_all(fd, text.data(), text.size());
}

int complain(const std::string &message) {
  write_text(STDERR_FILENO, "tidyscan-each: " + message + "\n");
  return STATUS_NOT_CHECKED;
}

int show(const std::string &text) {
  const int error = write_all(STDOUT_FILENO, text.data(), text.size());
  if (error == 0)
    return 0;
  return complain(std::string("write error: ") + std::strerror(error));
}

// A closed standard descriptor gets a stand-in that fails every use in its
// direction, so that no checked file takes its number and output to it
// still fails.
void fill_closed_standard_descriptors() {
  const int unusable_modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      open("/dev/null", unusable_modes[fd]);
}

int32_t cpus_available() {
  return static_cast<int32_t>(
      std::min<unsigned>(usable_cpu_count(), static_cast<unsigned>(MOST_JOBS)));
}

// The default -j is every CPU the process may use while each worker may
// open its files in a descriptor table of its own (run.cpp): over 100,000
// one-line files -j8 then took 126 ms, -j10 119, -j12 125 and -j15 131
// (AMD EPYC, 15 cores, shared virtual machine under a load of 8-13 from
// other work, Linux 6.18, 2026-12-18, medians of 80 alternating runs), and
// every CPU is fastest on big files. Where a seccomp filter refuses unshare,
// the workers share one table, whose lock every open and close takes, and
// more threads made the same run slower: -j6 231 ms, -j8 247, -j10 276,
// -j15 301 (48 runs); 8 of them lose 5-25% against 15 on 1 GiB, 48 files
// of 16 MiB and 1000 of 1 MiB.
constexpr int32_t MOST_DEFAULT_JOBS_ON_ONE_TABLE = 8;

int32_t default_jobs() {
  const int32_t cpus = cpus_available();
  if (own_descriptor_tables_allowed())
    return cpus;
  return std::min(cpus, MOST_DEFAULT_JOBS_ON_ONE_TABLE);
}

// The figures in it are those of the constants they tell of.
std::string usage() {
  return "Usage: tidyscan-each [options] [--] FILE...\n"
         "       tidyscan-each [options] --files0-from=F\n"
         "Checks every FILE as tidyscan does, each line behind its name. A "
         "directory's\n"
         "files are those git ls-files lists inside a git work tree, in its "
         "order;\n"
         "elsewhere, in the byte order of their names, .git left out.\n"
         "  --accept=N[,N...]   accept these byte values too\n"
         "  --utf8              accept well-formed UTF-8 characters, but no "
         "C1 control\n"
         "                      (U+0080..U+009F)\n"
         "  --hidden-unicode    find hidden characters: bidirectional "
         "controls, invisible\n"
         "                      format characters, tags (implies --utf8)\n"
         "  --crlf              accept a carriage return just before a line "
         "feed\n"
         "  --latin1            accept bytes 160..255 (Latin-1's letters and "
         "signs)\n"
         "  --trailing-whitespace  find spaces and tabs before a line end\n"
         "  --blank-at-eof      find blank lines at the end of a file\n"
         "  --eol=lf|crlf|same  lf: a CR is bad; crlf: find a line feed "
         "without a CR\n"
         "                      before it; same: find line ends unlike the "
         "first (both\n"
         "                      accept CR LF)\n"
         "  --final-newline=require|forbid|ignore\n"
         "                      what a non-empty file's last byte must be "
         "(default\n"
         "                      require: a line feed)\n"
         "  --bom=forbid|require  find a UTF-8 byte order mark, or its "
         "lack\n"
         "  --max-line-length=N find lines longer than N columns\n"
         "  --indent=tab|space  find spaces in an indent (tab) or tabs "
         "(space)\n"
         "  --tab-width=N       the spaces --indent=tab takes for a tab "
         "(default 8)\n"
         "  --editorconfig      each file's rules from its .editorconfig "
         "properties\n"
         "                      (charset, end_of_line, insert_final_newline, "
         "indent_size,\n"
         "                      indent_style, max_line_length, tab_width,\n"
         "                      trim_trailing_whitespace, tidyscan, "
         "tidyscan_accept,\n"
         "                      tidyscan_blank_at_eof), read no higher than "
         "the tree's top\n"
         "  --editorconfig-above\n"
         "                      --editorconfig, with the .editorconfig files "
         "above the\n"
         "                      tree's top too\n"
         "  --gitattributes     what .gitattributes say of the files of git's "
         "list counts:\n"
         "                      binary, -text, eol, whitespace, "
         "working-tree-encoding\n"
         "                      (on with --editorconfig)\n"
         "  --no-gitattributes  not with --editorconfig either\n"
         "  --skip-generated    pass over linguist-generated and "
         "linguist-vendored files\n"
         "  --staged            check the content the index holds, as a "
         "commit records it\n"
         "  --changed-since=REV only the files of git's list that differ "
         "from REV\n"
         "  --merge-base        --changed-since= from the merge base of REV "
         "and HEAD\n"
         "  --changed-lines     with --changed-since=, only the findings on "
         "lines it changed\n"
         "  --verbose           say where .gitattributes' line ends win over "
         ".editorconfig's\n"
         "  --declared          check each file by what .editorconfig and "
         ".gitattributes\n"
         "                      declare, else as UTF-8 text with CR LF or LF, "
         "a final line\n"
         "                      feed and no hidden character; binary files "
         "skipped\n"
         "  --stats             end with the counts by rule and hints on "
         "standard error\n"
         "                      (also when it is a terminal)\n"
         "  --fix               rewrite what a machine can mend: trailing "
         "white space,\n"
         "                      blank lines at the end, a missing final line "
         "feed, line\n"
         "                      ends, a byte order mark (status 16 for a "
         "changed file)\n"
         "  --dry-run           with --fix: change nothing, write the diff "
         "instead\n"
         "  --fix-through-links with --fix: fix a symbolic link's target\n"
         "  --fix-patches       with --fix: fix *.patch, *.diff and diffs "
         "too\n"
         "  --fix-max-size=N    with --fix: the largest file fixed, in bytes "
         "(0: any;\n"
         "                      default " +
         std::to_string(DEFAULT_FIX_MAX_SIZE) +
         ")\n"
         "  --maxjunk=N         report at most N findings a file (0: all; "
         "default 1)\n"
         "  --summary           count the findings of each file, by rule\n"
         "  --quiet             write nothing; the exit status tells\n"
         "  --format=NAME       " +
         output_format_names() +
         "\n"
         "  --skip-non-regular  pass over directories, FIFOs, devices and "
         "dangling\n"
         "                      symlinks\n"
         "  --skip-binary       pass over files with a zero byte in their "
         "first " +
         std::to_string(BINARY_WINDOW) +
         " bytes\n"
         "  --exclude=GLOB      pass over names that match GLOB, a .gitignore "
         "pattern\n"
         "                      without negation; given again, any of them\n"
         "  --no-git            walk directories inside a git work tree too\n"
         "  -j N, --jobs=N      threads, at most " +
         std::to_string(MOST_JOBS) +
         "; 0: the CPUs it may run on (the\n"
         "                      default, but at most " +
         std::to_string(MOST_DEFAULT_JOBS_ON_ONE_TABLE) +
         " where threads may not have\n"
         "                      descriptor tables of their own)\n"
         "  --files0-from=F     the names, each ended by a zero byte, from F "
         "(-: standard\n"
         "                      input)\n"
         "  -h, --help, -V, --version\n"
         "Options stand anywhere before \"--\", each but --exclude= at most "
         "once;\n"
         "--maxjunk=, --summary and --quiet exclude each other.\n"
         "Exit status: bitwise OR of the files' statuses (1: a bad byte, 2: "
         "a layout\n"
         "finding, 16: fixed, 128: no final line feed; 255 when a file could "
         "not be\n"
         "checked or fixed).\n";
}

int open_list(const char *name) {
  if (std::strcmp(name, "-") == 0)
    return STDIN_FILENO;
  return open(name, O_RDONLY | O_CLOEXEC);
}

// -j caps all threads: a big file gets the share of them that the files
// checked at the same time leave, so one big operand gets them all and a
// list, which keeps every worker busy, gets one each.
unsigned scan_threads_per_file(const NameSource *names, int32_t jobs) {
  const int32_t workers = worker_count(jobs, known_name_count(names));
  return static_cast<unsigned>(jobs / std::max(1, workers));
}

// A run that checked nothing passes, since nothing failed, but a CI job that
// passes on it should hear that it proved nothing. No name at all is what
// an empty xargs list gives, and said only to a person at a terminal.
// Whether there is a file (of any kind but a directory) below `directory`,
// .git left out, as a walk would find it.
bool holds_a_file(const std::string &directory, int depth) {
  DIR *stream = opendir(directory.c_str());
  if (stream == nullptr)
    return false;
  bool found = false;
  while (const dirent *entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git")
      continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
      continue;
    found = !S_ISDIR(status.st_mode) ||
            (depth < 64 && holds_a_file(path, depth + 1));
    if (found)
      break;
  }
  closedir(stream);
  return found;
}

// A run that met no name below its directories, in a git work tree, may
// have met untracked files only: says so of each directory that holds one.
bool warn_of_untracked_files(const EachOptions *options,
                             const NameSource *names) {
  if (options->no_git || !options->exclusions.patterns.empty() ||
      names->git_not_found)
    return false;
  bool warned = false;
  for (size_t i = 0; i < names->walked.size(); ++i)
    if (names->walked[i] && holds_a_file(options->names[i], 0)) {
      complain("no tracked file below " + shown_name(options->names[i]) +
               "; --no-git checks every file");
      warned = true;
    }
  return warned;
}

// Whether `directory` or one above it holds a .git, as a work tree's top
// does.
bool below_a_git_directory(const char *directory) {
  char *resolved = realpath(directory, nullptr);
  if (resolved == nullptr)
    return false;
  std::string path = resolved;
  std::free(resolved);
  while (true) {
    struct stat status;
    if (lstat((path + "/.git").c_str(), &status) == 0)
      return true;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
      return false;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

// Directories walked, not listed by git, for want of git, where a .git
// says a work tree was meant: once for the run.
void warn_if_git_not_found(const EachOptions *options,
                           const NameSource *names) {
  if (!names->git_not_found)
    return;
  for (size_t i = 0; i < names->walked.size(); ++i)
    if (names->walked[i] && below_a_git_directory(options->names[i])) {
      complain("git was not found: the directories named were walked, "
               "every file below them checked, as under --no-git");
      return;
    }
}

void warn_if_nothing_checked(const EachOptions *options,
                             const NameSource *names, const RunTally *tally,
                             uint8_t status) {
  if (tally->checked != 0 || status != 0)
    return;
  const bool walked = std::find(names->walked.begin(), names->walked.end(),
                                true) != names->walked.end();
  if (tally->files == 0) {
    if (walked && options->changed_since != nullptr)
      complain(std::string("no file checked: none below the directories "
                           "named changed since ") +
               options->changed_since);
    else if (walked && !warn_of_untracked_files(options, names))
      complain("no file checked: no file below the directories named");
    else if (isatty(STDERR_FILENO) == 1)
      complain("no file checked: no name given");
    return;
  }
  if ((walked && !options->skip_binary) || options->editorconfig) {
    complain("no file checked: every name was skipped");
    return;
  }
  const char *by = !options->skip_binary ? "--skip-non-regular"
                   : options->skip_non_regular
                       ? "--skip-non-regular or --skip-binary"
                       : "--skip-binary";
  complain(std::string("no file checked: every name was skipped by ") + by);
}

// Under --changed-lines the run says how many findings it left out as
// older than the change, on standard error after everything else.
void tell_left_out(const EachOptions *options, int64_t left_out) {
  if (!options->changed_lines || left_out == 0)
    return;
  complain(std::to_string(left_out) +
           (left_out == 1 ? " finding" : " findings") +
           " on lines the change did not touch left out");
}

// With --stats, and at a terminal for a run that met a name, the run ends
// with its counts and hints; never under --quiet.
bool stats_wanted(const EachOptions *options) {
  return !options->quiet && (options->stats || isatty(STDERR_FILENO) == 1);
}

// A run that a stop signal cut short has no counts to tell.
void tell_stats(const EachOptions *options, const RunTally *tally,
                const StopSignals *stop) {
  if (stats_wanted(options) && (options->stats || tally->files != 0) &&
      !stop->requested.load())
    write_text(STDERR_FILENO, run_stats_text(tally));
}

// The working directory, which the library needs to make names absolute.
bool read_working_directory(std::string *cwd) {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return false;
    buffer.resize(buffer.size() * 2);
  }
  *cwd = buffer.c_str();
  return true;
}

// The rules whose findings the run may write: those the command line turns
// on, and under --editorconfig any, since a file's properties may.
RuleSet rules_of_run(const EachOptions *options) {
  RuleSet rules =
      rule_bit(Rule::BAD_BYTE) | layout_rule_set(options->text.layout);
  if (options->text.hidden.on)
    rules |= rule_bit(Rule::HIDDEN_UNICODE);
  if (options->editorconfig)
    rules |= every_layout_rule() | rule_bit(Rule::HIDDEN_UNICODE);
  return rules;
}

// GitHub Actions names the file of a step's Markdown summary: the github
// format adds its summary there, since a step shows only its first ten
// error annotations.
const char *step_summary_file(const EachOptions *options) {
  const char *path = std::getenv("GITHUB_STEP_SUMMARY");
  const bool github = !options->quiet && options->format != nullptr &&
                      std::string_view(options->format->name) == "github";
  return github && path != nullptr && path[0] != '\0' ? path : nullptr;
}

int run(EachOptions *options) {
  EditorConfigBase editorconfig = {options->accepted,
                                   options->max_junk,
                                   !options->summary && !options->quiet,
                                   options->text,
                                   {},
                                   options->editorconfig_above};
  editorconfig.latin1 = options->latin1;
  editorconfig.summary = options->summary;
  if (options->editorconfig && !read_working_directory(&editorconfig.cwd))
    return complain(
        std::string("--editorconfig needs the working directory: ") +
        std::strerror(errno));
  NameList list;
  // The list's name as the diagnostics about it show it.
  std::string list_label;
  if (options->files0_from != nullptr) {
    list_label = shown_name(options->files0_from);
    const int fd = open_list(options->files0_from);
    if (fd < 0)
      return complain(list_label + ": " + std::strerror(errno));
    start_name_list(&list, fd);
  }
  // Caught once the list is open: the open of a FIFO waits for its writer,
  // and SA_RESTART would have it go on waiting after a stop signal. Until
  // then nothing has gone out, and the signal's own action ends the process.
  const StopSignals *stop = catch_stop_signals();
  options->exclusions.stop = &stop->requested;
  if (options->files0_from != nullptr)
    list.stop_fd = stop->wake_fd;
  const ScanRules rules = rules_from_settings(&editorconfig);
  // Under --dry-run standard output is the diff alone.
  const OutputFormat *format =
      options->quiet || options->dry_run ? &QUIET_FORMAT : options->format;
  DirectoryFlushes directories;
  const FixSettings fix = {options->dry_run, options->fix_through_links,
                           options->fix_patches, options->fix_max_size,
                           &directories};
  const int32_t jobs = options->jobs > 0    ? options->jobs
                       : options->jobs == 0 ? cpus_available()
                                            : default_jobs();
  // On one thread, with nothing asked of an operand before its open, each
  // is told from a directory by the descriptor its check takes.
  const bool one_at_a_time =
      jobs == 1 && options->exclusions.patterns.empty() &&
      !options->editorconfig && !options->gitattributes && !options->staged &&
      options->changed_since == nullptr && !options->changed_lines;
  const WalkSettings walks = {&options->exclusions,   !options->no_git,
                              stop->wake_fd,          options->gitattributes,
                              options->staged,        options->staged,
                              options->changed_since, options->merge_base,
                              options->changed_lines, one_at_a_time};
  NameSource names = options->files0_from != nullptr
                         ? listed_names(&list)
                         : operand_names(&options->names, &walks);
  names.staged = options->staged;
  names.attribute_gits = attribute_git_count(jobs);
  // git cat-file, as check-attr, is the slower side on one CPU.
  names.blob_gits = attribute_git_count(jobs);
  names.stop_fd = stop->wake_fd;
  if (options->staged)
    start_index_readers(&names);
  // --changed-lines: the findings on lines the change did not touch.
  std::atomic<int64_t> left_out = 0;
  // One cache for the run, which its threads share.
  EditorConfigCachePointer editorconfig_cache;
  if (options->editorconfig) {
    for (size_t i = 0; i < names.walked.size(); ++i)
      if (names.walked[i])
        editorconfig.operand_directories.push_back(options->names[i]);
    editorconfig_cache = make_editorconfig_cache(editorconfig);
  }
  const CheckSettings check = {&rules,
                               format,
                               options->summary,
                               options->skip_non_regular,
                               options->files0_from != nullptr,
                               scan_threads_per_file(&names, jobs),
                               &stop->requested,
                               &options->exclusions,
                               options->skip_binary,
                               editorconfig_cache.get(),
                               options->skip_generated,
                               options->staged,
                               options->changed_since != nullptr,
                               options->verbose,
                               &left_out,
                               stats_wanted(options),
                               options->fix ? &fix : nullptr,
                               &fix};
  const RunPlan plan = {&check,
                        format,
                        jobs,
                        cpus_available(),
                        &names,
                        list_label.c_str(),
                        isatty(STDERR_FILENO) == 1,
                        stop,
                        rules_of_run(options),
                        step_summary_file(options),
                        options->stats && !options->quiet};
  RunTally tally = {};
  const uint8_t status = run_checks(&plan, &tally);
  tell_left_out(options, left_out.load());
  if (options->files0_from != nullptr && list.fd != STDIN_FILENO)
    close(list.fd);
  warn_if_git_not_found(options, &names);
  warn_if_nothing_checked(options, &names, &tally, status);
  tell_stats(options, &tally, stop);
  return status;
}

int run_command_line(int argc, char **argv) {
  if (argc < 2) {
    write_text(STDERR_FILENO, usage());
    return STATUS_NOT_CHECKED;
  }
  EachOptions options;
  std::string fault;
  if (!read_each_options(argc, argv, &options, &fault))
    return complain(fault);
  if (options.action == EachAction::HELP)
    return show(usage());
  if (options.action == EachAction::VERSION)
    return show("tidyscan-each " TIDYSCAN_VERSION "\n");
  const int status = run(&options);
  end_by_stop_signal();
  return status;
}

} // namespace

int tidyscan_each_main(int argc, char **argv) {
  fill_closed_standard_descriptors();
  // Memory that runs short anywhere but in the check of a file (which
  // reports it as the file's reason) ends the run with one line.
  try {
    return run_command_line(argc, argv);
  } catch (const std::bad_alloc &) {
    write_all(STDERR_FILENO, MEMORY_SHORT_LINE, sizeof MEMORY_SHORT_LINE - 1);
    return STATUS_NOT_CHECKED;
  }
}
