#include "git_list.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "descriptor_copies.h"
#include "walk.h"

extern char **environ;

namespace {

// Runs `git -C directory first second` with its standard input from
// /dev/null and its standard output into `out_fd`; its standard error goes
// where ours goes, or nowhere when `quiet`. The child's pid, or -1.
pid_t spawn_git(const char *directory, const char *first, const char *second,
                int out_fd, bool quiet) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return -1;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (quiet)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
  char *const arguments[] = {
      const_cast<char *>("git"),     const_cast<char *>("-C"),
      const_cast<char *>(directory), const_cast<char *>(first),
      const_cast<char *>(second),    nullptr};
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, "git", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Starts git with its output into a pipe; the read end, or -1. The write
// end lives only under the descriptor copy lock: a worker's copy of the
// table holding it would keep the pipe open, and the list would never end.
int start_git(const char *directory, const char *first, const char *second,
              bool quiet, pid_t *pid) {
  const std::lock_guard<std::mutex> guard(descriptor_copy_mutex());
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return -1;
  *pid = spawn_git(directory, first, second, ends[1], quiet);
  close(ends[1]);
  if (*pid < 0) {
    close(ends[0]);
    return -1;
  }
  return ends[0];
}

// Whether the child ended well; it is no zombie afterwards.
bool exited_well(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Closes git's output and waits for git; whether it ended well.
bool finish_git(GitList *git) {
  close(git->list.fd);
  git->list.fd = -1;
  const bool well = exited_well(git->pid);
  git->pid = -1;
  return well;
}

} // namespace

GitList::~GitList() {
  if (pid < 0)
    return;
  kill(pid, SIGTERM); // harmless when it has ended and waits to be reaped
  finish_git(this);
}

bool inside_git_work_tree(const char *directory) {
  pid_t pid = -1;
  const int fd =
      start_git(directory, "rev-parse", "--is-inside-work-tree", true, &pid);
  if (fd < 0)
    return false;
  std::string answer;
  char block[64];
  while (answer.size() <= sizeof block) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    answer.append(block, static_cast<size_t>(got));
  }
  close(fd);
  const bool well = exited_well(pid);
  return well && answer == "true\n";
}

bool start_git_list(GitList *git, const char *directory, int stop_fd) {
  git->prefix = walk_prefix(directory);
  git->listed.clear();
  git->previous.clear();
  git->listed_cut = false;
  const int fd = start_git(directory, "ls-files", "-z", false, &git->pid);
  if (fd < 0)
    return false;
  start_name_list(&git->list, fd);
  git->list.stop_fd = stop_fd;
  return true;
}

GitStep next_git_step(GitList *git) {
  if (git->pid < 0) // git could not be started
    return {true, true, false, {}};
  NameRead got = NameRead::NAME;
  // A file with a merge conflict is listed once for each of its stages, one
  // after the other: it is checked once. Names cut short may differ after
  // their cut, and are never taken for each other.
  do {
    git->previous.swap(git->listed);
    git->previous_cut = git->listed_cut;
    got = next_listed_name(&git->list, &git->listed, &git->listed_cut);
  } while (got == NameRead::NAME && !git->listed_cut && !git->previous_cut &&
           git->listed == git->previous);
  if (got != NameRead::NAME) {
    // Cut short, git is ended rather than waited for: a worker's copy of
    // the descriptor table may hold the read end and keep it writing.
    const bool cut_short = got == NameRead::FAILED || git->list.stopped;
    if (cut_short)
      kill(git->pid, SIGTERM);
    const bool well = finish_git(git);
    return {true,
            !git->list.stopped && (got == NameRead::FAILED || !well),
            false,
            {}};
  }
  // Joined as the walk joins its names.
  git->path = git->prefix;
  if (!git->path.empty() && git->path.back() != '/')
    git->path.push_back('/');
  git->path.append(git->listed);
  return {false, false, git->listed_cut, git->path};
}

bool git_list_may_wait(const GitList *git) {
  return git->pid >= 0 && list_must_read(&git->list);
}
