// The names of a directory operand inside a git work tree: the files
// `git ls-files -z` lists below it, tracked files only, in git's order,
// read from its output as it comes, on the main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "format.h"
#include "name_list.h"

// git ls-files under way. Its end (and a stopped run's end) closes the
// output and waits for git, which is killed first when it has not ended, so
// that no child outlives the list.
struct GitList {
  pid_t pid = -1; // of git ls-files; -1 once it has been waited for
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

// Whether git answers that `directory` is inside a work tree. False when
// git cannot be run at all (it is not installed): then the directory is
// walked.
bool inside_git_work_tree(const char *directory);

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
