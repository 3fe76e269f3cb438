#include "git_list.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "descriptor_copies.h"
#include "walk.h"

extern char **environ;

namespace {

// Where a child's standard error goes: ours, or a descriptor.
constexpr int OUR_ERRORS = -1;

// Runs git with `arguments` (git's own name first), its standard input
// from /dev/null, its standard output into `out_fd` and its standard error
// into `error_fd`. The child's pid, or -1.
pid_t spawn_git(const char *const *arguments, char *const *environment,
                int out_fd, int error_fd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return -1;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (error_fd != OUR_ERRORS)
    posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, "git", &actions, nullptr,
                   const_cast<char *const *>(arguments), environment);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Starts git with its output into a pipe; the read end, or -1. The write
// end lives only under the descriptor copy lock: a worker's copy of the
// table holding it would keep the pipe open, and the list would never end.
int start_git(const char *const *arguments, char *const *environment,
              int error_fd, pid_t *pid) {
  const std::lock_guard<std::mutex> guard(descriptor_copy_mutex());
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return -1;
  *pid = spawn_git(arguments, environment, ends[1], error_fd);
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

namespace {

// What git said when asked a question: its output, at most `most` bytes
// of it, and the start of its messages.
struct GitAnswer {
  bool ran = false;  // git could be started
  bool well = false; // and ended well, saying no more than `most`
  std::string out;
  std::string said;
};

// The start of what the descriptor `fd` holds, then closed.
std::string start_of_file(int fd) {
  char start[128];
  ssize_t got = -1;
  do
    got = pread(fd, start, sizeof start, 0);
  while (got < 0 && errno == EINTR);
  close(fd);
  return got > 0 ? std::string(start, static_cast<size_t>(got)) : std::string();
}

// Runs git and waits for its answer. Its messages go to a file in memory
// rather than a pipe, which it could fill while its output is read.
GitAnswer ask_git(const char *const *arguments, char *const *environment,
                  size_t most) {
  GitAnswer answer;
  const int said_fd = memfd_create("git-messages", MFD_CLOEXEC);
  if (said_fd < 0)
    return answer;
  pid_t pid = -1;
  const int fd = start_git(arguments, environment, said_fd, &pid);
  if (fd < 0) {
    close(said_fd);
    return answer;
  }
  answer.ran = true;
  char block[4096];
  while (answer.out.size() <= most) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    answer.out.append(block, static_cast<size_t>(got));
  }
  close(fd);
  answer.well = exited_well(pid) && answer.out.size() <= most;
  answer.said = start_of_file(said_fd);
  return answer;
}

// Whether the environment entry is one of the named variables.
bool sets_any_of(const char *entry, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (std::string_view(entry).starts_with(name) &&
        entry[std::strlen(name)] == '=')
      return true;
  return false;
}

// The entries of `from` (null-ended) without the variables `dropped`, then
// `added`, null-ended.
std::vector<char *> entries_with(char *const *from,
                                 std::initializer_list<const char *> dropped,
                                 const std::vector<char *> &added) {
  std::vector<char *> entries;
  for (char *const *entry = from; *entry != nullptr; ++entry)
    if (!sets_any_of(*entry, dropped))
      entries.push_back(*entry);
  entries.insert(entries.end(), added.begin(), added.end());
  entries.push_back(nullptr);
  return entries;
}

// GIT_DIR and GIT_WORK_TREE as git finds them from here, or none.
std::vector<std::string> absolute_git_settings() {
  const char *const arguments[] = {"git", "rev-parse", "--absolute-git-dir",
                                   "--show-toplevel", nullptr};
  const GitAnswer answer = ask_git(arguments, environ, 2 * 4096 + 2);
  // Two lines, each a directory; a name with a line feed in it is left to
  // git as it stands.
  const std::string &out = answer.out;
  const size_t first_end = out.find('\n');
  if (!answer.well || first_end == 0 || first_end == std::string::npos ||
      out.size() < first_end + 3 || out.back() != '\n' ||
      out.find('\n', first_end + 1) != out.size() - 1)
    return {};
  return {"GIT_DIR=" + out.substr(0, first_end),
          "GIT_WORK_TREE=" +
              out.substr(first_end + 1, out.size() - first_end - 2)};
}

} // namespace

void prepare_git_environment(GitEnvironment *environment) {
  if (environment->ready)
    return;
  environment->ready = true;
  if (getenv("GIT_DIR") != nullptr)
    environment->fixed = absolute_git_settings();
  std::vector<char *> fixed;
  for (std::string &setting : environment->fixed)
    fixed.push_back(setting.data());
  environment->entries =
      fixed.empty()
          ? entries_with(environ, {}, {})
          : entries_with(environ, {"GIT_DIR", "GIT_WORK_TREE"}, fixed);
  // Questions are asked in the C locale, whose messages can be told apart.
  environment->asking = entries_with(environment->entries.data(), {"LC_ALL"},
                                     {environment->c_locale.data()});
}

bool git_lists_directory(const GitEnvironment *environment,
                         const char *directory) {
  const char *const arguments[] = {
      "git", "-C", directory, "rev-parse", "--is-inside-work-tree", nullptr};
  const GitAnswer answer = ask_git(arguments, environment->asking.data(), 64);
  if (!answer.ran)
    return false;
  if (answer.well)
    return answer.out == "true\n";
  return !answer.said.starts_with("fatal: not a git repository");
}

bool start_git_list(GitList *git, const char *directory, int stop_fd) {
  git->prefix = walk_prefix(directory);
  git->listed.clear();
  git->previous.clear();
  git->listed_cut = false;
  const char *const arguments[] = {"git",      "-C", directory,
                                   "ls-files", "-z", nullptr};
  const int fd = start_git(arguments, git->environment.entries.data(),
                           OUR_ERRORS, &git->pid);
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
