// The names of a directory operand inside a git work tree: the files
// `git ls-files -z` lists below it, tracked files only, in git's order,
// read from its output as it comes, on the main thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format.h"
#include "git_child.h"
#include "name_list.h"

// The environment git runs in: ours, with the repository that GIT_DIR or
// GIT_WORK_TREE name fixed as git finds it from where we run (git exports
// GIT_DIR to the hooks of a linked work tree). Run with -C in a directory,
// git would read a relative GIT_DIR or GIT_WORK_TREE from there, and
// without GIT_WORK_TREE take that directory for the work tree's top: below
// the top it would list the whole index as if it lay there.
struct GitEnvironment {
  bool ready = false;
  GitProgram git;                 // found once for every git of the run
  int stop_fd = -1;               // ends a wait for git (see NameList)
  std::vector<std::string> fixed; // GIT_DIR=..., GIT_WORK_TREE=..., or none
  std::string c_locale = "LC_ALL=C";
  std::vector<char *> entries; // ours, with `fixed` in place
  std::vector<char *> asking;  // those, in the C locale
};

// Makes it once, before git is first asked about a directory: when GIT_DIR
// or GIT_WORK_TREE is set, `git rev-parse --absolute-git-dir
// --show-toplevel` here gives both, absolute. When that fails (a bare
// repository, or none), the environment stays ours, and git answers from
// it as it would.
void prepare_git_environment(GitEnvironment *environment, int stop_fd);

// git ls-files under way. Its end (and a stopped run's end) closes the
// output and waits for git, which is ended first when it has not ended, so
// that no child outlives the list.
struct GitList {
  GitChild child;      // git ls-files
  GitChild question;   // git rev-parse --is-inside-work-tree, until answered
  bool asking = false; // its answer is still to be read
  int start_error = 0; // errno of a git that could not be started; or 0
  GitEnvironment environment;
  NameList list = {};
  std::string prefix;        // the operand as the walk's names begin
  std::string directory;     // the operand, where git runs
  std::string listed;        // the name git wrote, below the operand
  std::string previous;      // the one before it
  bool listed_cut = false;   // `listed` is the start of a longer name
  bool previous_cut = false; // and so was `previous`
  std::string path;          // the joined name of the latest step
  // --staged: git ls-files --stage, whose entries give each name's mode and
  // object before it; those of the latest step.
  bool staged = false;
  uint32_t mode = 0;
  std::string object;
  // --changed-since=: the files that differ from this commit, from git
  // diff-index (against the index under --staged), the merge base with it
  // under --merge-base. Null: every file of the index.
  const char *changed_since = nullptr;
  bool merge_base = false;
  std::vector<std::string> settings; // of git diff-index's command line
  std::string meta;                  // the raw entry before a name
  // Against the work tree, a file whose stat data differ from the index's
  // is listed by diff-index whatever its content: git hash-object
  // --stdin-paths, started at the first such file, tells whether it holds
  // REV's object after all. Its names are from the work tree's top.
  GitChild hasher;
  int hasher_in = -1;         // its input, non-blocking
  bool hasher_failed = false; // it could not be started: not asked again
  bool top_known = false;
  std::string top_prefix; // the operand below the top, as git spells it
  // Against the work tree, diff-index reads the content of a racily clean
  // file (one whose stat data match the index's but are not older than
  // it), and with it the attributes git would read for it, which may wait
  // on a FIFO. git ls-files, started beside it, lists the index, whose
  // directories are looked at before diff-index's list is read; those
  // below a .gitattributes that is no regular file are left out of it
  // (`guarded`, pathspecs), and what changed there is told here (`own`,
  // names below the operand, in the index's order), then handed out in
  // diff-index's order among its names (`held`: its next one, read
  // ahead).
  GitChild index_list;
  bool index_pending = false; // its list is still to be looked at
  std::vector<std::string> guarded;
  std::deque<std::string> own;
  bool held = false;
  NameRead held_got = NameRead::END;
  std::string held_listed;
  bool held_cut = false;
};

// Lines, from 1, first to last.
struct LineRange {
  int64_t first;
  int64_t last;
};

// The lines a change added or modified, by name below the operand.
using ChangedLines = std::unordered_map<std::string, std::vector<LineRange>>;

// --changed-lines: git diff -U0 of what the list holds, in `directory`,
// read whole into `lines`; false when git failed. git reads the attributes
// of each name it compares, and the content of each from the work tree:
// `left_out` are pathspecs (see excluded_literally, excluded_by_start) of
// what it must not, below a .gitattributes that is no regular file, or no
// regular file itself.
bool read_changed_lines(GitList *git, const char *directory,
                        const std::vector<std::string> &left_out,
                        ChangedLines *lines);

// A pathspec that leaves out of git diff the file `name`, or all below the
// directory `name` when it ends in '/', names below the operand.
std::string excluded_literally(std::string_view name);

// A pathspec that leaves out of git diff every name that starts with
// `start`: that of a name too long to be known whole.
std::string excluded_by_start(std::string_view start);

// Under --changed-since= against the work tree, the names of the index
// below the operand (git ls-files -z), read whole into `names`; false when
// there is no such list, git failed or the run stopped.
bool read_index_names(GitList *git, std::string *names);

// Leaves the directories `directories` (below the operand, each ending in
// '/'; "" for the operand itself) out of diff-index, which starts again,
// and tells which of the index's names below them differ from REV without
// a git that reads attributes: REV's entries (git ls-tree) against the
// index's (git ls-files --stage) and the work tree's files (git
// hash-object --no-filters, for regular files only). Deleted files are
// not listed, as diff-index's are not.
void guard_changed_list(GitList *git,
                        const std::vector<std::string> &directories);

// How git's list of a directory began.
enum class GitListStart {
  LISTED,  // under way: next_git_step gives the names, or says to walk
  WALKED,  // not at all: git is not installed, and the directory is walked
  STOPPED, // not at all: the run has stopped
};

// Starts git ls-files in `directory` and, beside it, asks git whether the
// directory is inside a work tree; the answer is read at the first step,
// so that both run while the run's threads start. The list's waits end
// once `stop_fd` is readable. A git that cannot be started for another
// reason than not being installed is listed as failing, with that reason,
// rather than hidden by a walk.
GitListStart start_git_list(GitList *git, const char *directory, int stop_fd);

// What the list gave next.
struct GitStep {
  bool ended;    // the list ended
  bool failed;   // it ended as git failed, or its output was unread
  bool too_long; // the name is the start of one longer than PATH_LIMIT
  // It ended before its first name, as git found no work tree there (no
  // repository, inside .git, a bare one): the directory is to be walked.
  bool walk;
  std::string_view name; // into GitList::path, until the next step
};

// An entry of git ls-files --stage, "MODE OBJECT STAGE<tab>NAME": its name
// into `name`, and its mode and object; false when it is not one.
bool split_staged_entry(std::string *entry, uint32_t *mode,
                        std::string *object);

GitStep next_git_step(GitList *git);

// Whether the next step may have to wait for git's output.
bool git_list_may_wait(const GitList *git);

// What the next step waits for: git's answer, or its list.
int git_list_wait_fd(const GitList *git);

// The file that core.attributesFile names for git run in `directory` (the
// repository's own configuration may name any), with ~ expanded; "" when
// none is set or git cannot say.
std::string configured_attributes_file(const GitList *git,
                                       const char *directory);
