// Every git that tidyscan-each runs starts here: the program found once on
// PATH, the settings that keep git from running a command that the
// repository's configuration names, its output through a pipe, its
// messages kept in memory or left on ours, and its end waited for together
// with the run's stop, bounded once the run stops.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// git as PATH finds it, once for the run, as execvp would search.
struct GitProgram {
  std::string path; // absolute or as PATH spells it; empty when not found
  int error = 0;    // why not: ENOENT when git is not installed
};

GitProgram find_git();

// The whole command line of git running `command` (the subcommand and its
// arguments) in `directory` (null for where we run), every setting that
// would run a command of the repository's turned off.
std::vector<const char *>
git_command_line(const GitProgram *git, const char *directory,
                 const std::vector<const char *> &command);

// A git under way.
struct GitChild {
  pid_t pid = -1;   // -1 once reaped, or when it never started
  int out_fd = -1;  // the read end of its standard output
  int said_fd = -1; // its messages, kept in memory; -1 when they are ours
  int error = 0;    // errno of a start that failed
  GitChild() = default;
  GitChild(const GitChild &) = delete;
  GitChild &operator=(const GitChild &) = delete;
  ~GitChild(); // ends it as end_git_child does
};

enum class GitMessages { OURS, KEPT };

// Starts git with its standard input from /dev/null and its output into a
// pipe; false with child->error set when it could not be started.
bool start_git_child(GitChild *child, const GitProgram *git,
                     char *const *environment, const char *directory,
                     const std::vector<const char *> &command,
                     GitMessages messages);

// Starts git as start_git_child does, with its input from a pipe whose write
// end, non-blocking and close-on-exec, goes into `in_fd` (-1 when it could not
// be started). A worker's copy of the descriptor table may hold that end: git
// is ended, not waited for, once it has answered what it was asked.
bool start_fed_git_child(GitChild *child, const GitProgram *git,
                         char *const *environment, const char *directory,
                         const std::vector<const char *> &command,
                         GitMessages messages, int *in_fd);

// Reads git's output into `out` until its end or until it holds more than
// `most` bytes; false when `stop_fd` became readable first.
bool read_git_output(GitChild *child, std::string *out, size_t most,
                     int stop_fd);

// How a wait for git's end came out.
enum class GitEnd { WELL, FAILED, STOPPED };

// Closes git's output and waits for git to end, or for `stop_fd` to be
// readable (-1 for none), when it is ended as end_git_child does.
GitEnd wait_git_child(GitChild *child, int stop_fd);

// Ends git now: SIGTERM, a wait of at most a tenth of a second, then
// SIGKILL; reaped, its output and messages closed. Harmless when it has
// ended or never started.
void end_git_child(GitChild *child);

// What git said, when kept: all of it, up to `most` bytes.
std::string git_messages(const GitChild *child, size_t most);
