// The names of a directory operand inside a git work tree: the files
// `git ls-files -z` lists below it, tracked files only, in git's order,
// read from its output as it comes, on the main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "format.h"
#include "name_list.h"

// The environment git runs in: ours, with the repository that GIT_DIR
// names (git exports it to the hooks of a linked work tree) fixed as git
// finds it from where we run. Run with -C in a directory, git would read a
// relative GIT_DIR from there, and without GIT_WORK_TREE take that
// directory for the work tree's top: below the top it would list the whole
// index as if it lay there.
struct GitEnvironment {
  bool ready = false;
  std::vector<std::string> fixed; // GIT_DIR=..., GIT_WORK_TREE=..., or none
  std::string c_locale = "LC_ALL=C";
  std::vector<char *> entries; // ours, with `fixed` in place
  std::vector<char *> asking;  // those, in the C locale
};

// Makes it once, before git is first asked about a directory: when GIT_DIR
// is set, `git rev-parse --absolute-git-dir --show-toplevel` here gives
// both, absolute. When that fails (a bare repository, or none), the
// environment stays ours, and git answers from it as it would.
void prepare_git_environment(GitEnvironment *environment);

// git ls-files under way. Its end (and a stopped run's end) closes the
// output and waits for git, which is killed first when it has not ended, so
// that no child outlives the list.
struct GitList {
  pid_t pid = -1; // of git ls-files; -1 once it has been waited for
  GitEnvironment environment;
  NameList list = {};
  std::string prefix;        // the operand as the walk's names begin
  std::string listed;        // the name git wrote, below the operand
  std::string previous;      // the one before it
  bool listed_cut = false;   // `listed` is the start of a longer name
  bool previous_cut = false; // and so was `previous`
  std::string path;          // the joined name of the latest step
  GitList() = default;
  GitList(const GitList &) = delete;
  GitList &operator=(const GitList &) = delete;
  ~GitList();
};

// Whether `directory` is listed by git: git answers that it is inside a
// work tree, or fails for another reason than finding no repository (it
// refuses one of dubious ownership, say), and ls-files is left to fail
// with git's own words rather than a walk hiding that. False when git finds
// no repository, answers no (inside .git, a bare repository), or cannot be
// run at all (it is not installed): then the directory is walked.
bool git_lists_directory(const GitEnvironment *environment,
                         const char *directory);

// Starts git ls-files in `directory`, its list waited for with `stop_fd`
// (see NameList); false when it could not be started.
bool start_git_list(GitList *git, const char *directory, int stop_fd);

// What the list gave next.
struct GitStep {
  bool ended;            // the list ended
  bool failed;           // it ended as git failed, or its output was unread
  bool too_long;         // the name is the start of one longer than PATH_LIMIT
  std::string_view name; // into GitList::path, until the next step
};

GitStep next_git_step(GitList *git);

// Whether the next step may have to wait for git's output.
bool git_list_may_wait(const GitList *git);
