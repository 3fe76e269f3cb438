#include "git_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "descriptor_table.h"

namespace {

// Each of these turns off a way in which git would run a command that the
// repository's configuration (its .git/config and what that includes)
// names. Given on git's command line, they override every file of it.
constexpr const char *GIT_SETTINGS[] = {
    // A pager, should git's output ever be a terminal.
    "--no-pager",
    // The file system monitor's hook, or git's own daemon, which would be
    // started and left running. Empty rather than false: git before 2.36
    // takes the value for the hook's command, and an empty one for none.
    "-c",
    "core.fsmonitor=",
    // Hooks, such as the one that git diff runs when it writes back the
    // index it refreshed: none is found in a directory that is none.
    "-c",
    "core.hooksPath=/dev/null",
};

// What one command needs after its name: the external diff programs and
// text conversions that the configuration names for the drivers that the
// tree's .gitattributes choose, which no setting turns off for every name;
// and no look inside a submodule's work tree, where git would run `git
// status` under the submodule's own configuration (its filters among it).
// A submodule whose commit moved is still listed.
struct CommandSettings {
  const char *command;
  const char *settings[4]; // null-ended; no memory of its own to free
};

const CommandSettings COMMAND_SETTINGS[] = {
    {"diff",
     {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", nullptr}},
    {"diff-index", {"--ignore-submodules=dirty", nullptr}},
};

// Not turned off by any setting: the clean and smudge filters that the
// tree's .gitattributes choose (filter.<driver>.clean, .smudge, .process),
// which git runs when it reads a work tree file's content (git diff against
// the work tree) or is asked to (cat-file --filters or --textconv). None of
// the commands run here does either.

// Where PATH says to look: ours, or the system's default as execvp has it.
std::string search_path() {
  if (const char *path = getenv("PATH"))
    return path;
  const size_t size = confstr(_CS_PATH, nullptr, 0);
  std::string path(size, '\0');
  if (size == 0 || confstr(_CS_PATH, path.data(), size) == 0)
    return "/bin:/usr/bin";
  path.resize(size - 1);
  return path;
}

// A run's wait for a child's end.
enum class Waited { EXITED, TIMED_OUT, STOPPED };

// Whether the child has ended, reaped then with its status.
bool reaped(pid_t pid, int *status) {
  while (true) {
    const pid_t got = waitpid(pid, status, WNOHANG);
    if (got == pid)
      return true;
    if (got == 0)
      return false;
    if (errno != EINTR) {
      *status = -1; // not ours to wait for: taken as a failure
      return true;
    }
  }
}

// Waits for the child's end, for at most `most_ms` (-1 for no bound), and
// while `stop_fd` (-1 for none) is not readable. Its end is looked for at
// intervals that grow from 50 microseconds to 10 milliseconds: a git whose
// output has ended is most often gone at once, and a pidfd, which would
// wake the wait at its end, is a call that valgrind does not know.
Waited wait_for_exit(pid_t pid, int stop_fd, int most_ms, int *status) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(most_ms);
  constexpr std::chrono::nanoseconds LONGEST_STEP =
      std::chrono::milliseconds(10);
  std::chrono::nanoseconds step = std::chrono::microseconds(50);
  while (!reaped(pid, status)) {
    if (most_ms >= 0 && Clock::now() >= deadline)
      return Waited::TIMED_OUT;
    const struct timespec wait = {0, static_cast<long>(step.count())};
    struct pollfd stop = {stop_fd, POLLIN, 0};
    if (ppoll(&stop, 1, &wait, nullptr) > 0 && (stop.revents & POLLIN) != 0)
      return Waited::STOPPED;
    step = std::min(step * 2, LONGEST_STEP);
  }
  return Waited::EXITED;
}

// How long an ended git has between SIGTERM and SIGKILL.
constexpr int GRACE_MS = 100;

void close_fd(int *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

// Spawns the command line with its input from `in_fd` (-1 for /dev/null),
// its output into `out_fd` and its messages into `said_fd` (-1 for ours); 0
// or the errno of the failure.
int spawn(const std::vector<const char *> &line, char *const *environment,
          int in_fd, int out_fd, int said_fd, pid_t *pid) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return ENOMEM;
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (said_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, said_fd, STDERR_FILENO);
  const int error =
      posix_spawn(pid, line[0], &actions, nullptr,
                  const_cast<char *const *>(line.data()), environment);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

} // namespace

GitProgram find_git() {
  const std::string path = search_path();
  int error = ENOENT;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos)
      end = path.size();
    // An empty entry is the working directory, as for execvp.
    std::string candidate =
        end == start ? std::string(".") : path.substr(start, end - start);
    candidate.append("/git");
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0) {
      if (S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return {candidate, 0};
      error = EACCES;
    } else if (errno == EACCES) {
      error = EACCES;
    }
    start = end + 1;
  }
  return {{}, error};
}

std::vector<const char *>
git_command_line(const GitProgram *git, const char *directory,
                 const std::vector<const char *> &command) {
  std::vector<const char *> line = {git->path.c_str()};
  line.insert(line.end(), std::begin(GIT_SETTINGS), std::end(GIT_SETTINGS));
  if (directory != nullptr) {
    line.push_back("-C");
    line.push_back(directory);
  }
  // The command's name stands after any "-c NAME=VALUE" of the caller's,
  // and its own settings right after it.
  size_t name = 0;
  while (name + 1 < command.size() && std::strcmp(command[name], "-c") == 0)
    name += 2;
  if (name < command.size()) {
    line.insert(line.end(), command.begin(),
                command.begin() + static_cast<std::ptrdiff_t>(name) + 1);
    for (const CommandSettings &own : COMMAND_SETTINGS)
      if (std::strcmp(own.command, command[name]) == 0)
        for (const char *const *setting = own.settings; *setting != nullptr;
             ++setting)
          line.push_back(*setting);
    line.insert(line.end(),
                command.begin() + static_cast<std::ptrdiff_t>(name) + 1,
                command.end());
  } else {
    line.insert(line.end(), command.begin(), command.end());
  }
  line.push_back(nullptr);
  return line;
}

GitChild::~GitChild() { end_git_child(this); }

namespace {

// start_git_child's work; with `in_fd`, git's input is a pipe whose write
// end is left there, non-blocking.
bool start_child(GitChild *child, const GitProgram *git,
                 char *const *environment, const char *directory,
                 const std::vector<const char *> &command, GitMessages messages,
                 int *in_fd) {
  end_git_child(child);
  child->error = 0;
  if (git->path.empty()) {
    child->error = git->error;
    return false;
  }
  if (messages == GitMessages::KEPT) {
    // A file in memory rather than a pipe, which git could fill while its
    // output is read.
    child->said_fd = memfd_create("git-messages", MFD_CLOEXEC);
    if (child->said_fd < 0) {
      child->error = errno;
      return false;
    }
  }
  const std::vector<const char *> line =
      git_command_line(git, directory, command);
  child->out_fd = open_child_pipe([&](int write_fd) {
    // git's end of its input is made and closed under the same lock as
    // that of its output, so that no worker's copy of the table keeps it.
    int input[2] = {-1, -1};
    if (in_fd != nullptr && pipe2(input, O_CLOEXEC) != 0)
      return false;
    const int error = spawn(line, environment, input[0], write_fd,
                            child->said_fd, &child->pid);
    close_fd(&input[0]);
    if (error == 0 && in_fd != nullptr) {
      fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
      *in_fd = input[1];
    } else {
      close_fd(&input[1]);
    }
    errno = error;
    return error == 0;
  });
  if (child->out_fd < 0) {
    child->error = errno;
    child->pid = -1;
    close_fd(&child->said_fd);
    return false;
  }
  return true;
}

} // namespace

bool start_git_child(GitChild *child, const GitProgram *git,
                     char *const *environment, const char *directory,
                     const std::vector<const char *> &command,
                     GitMessages messages) {
  return start_child(child, git, environment, directory, command, messages,
                     nullptr);
}

bool start_fed_git_child(GitChild *child, const GitProgram *git,
                         char *const *environment, const char *directory,
                         const std::vector<const char *> &command,
                         GitMessages messages, int *in_fd) {
  *in_fd = -1;
  return start_child(child, git, environment, directory, command, messages,
                     in_fd);
}

bool read_git_output(GitChild *child, std::string *out, size_t most,
                     int stop_fd) {
  char block[4096];
  while (out->size() <= most) {
    struct pollfd fds[2] = {{child->out_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return true; // the read tells what is wrong
    }
    if ((fds[1].revents & POLLIN) != 0)
      return false;
    const ssize_t got = read(child->out_fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    out->append(block, static_cast<size_t>(got));
  }
  return true;
}

GitEnd wait_git_child(GitChild *child, int stop_fd) {
  close_fd(&child->out_fd);
  if (child->pid < 0)
    return GitEnd::FAILED;
  int status = 0;
  if (wait_for_exit(child->pid, stop_fd, -1, &status) == Waited::STOPPED) {
    end_git_child(child);
    return GitEnd::STOPPED;
  }
  child->pid = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? GitEnd::WELL
                                                       : GitEnd::FAILED;
}

void end_git_child(GitChild *child) {
  close_fd(&child->out_fd);
  if (child->pid >= 0) {
    // Harmless when it has ended and waits to be reaped.
    kill(child->pid, SIGTERM);
    int status = 0;
    if (wait_for_exit(child->pid, -1, GRACE_MS, &status) == Waited::TIMED_OUT) {
      kill(child->pid, SIGKILL);
      while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    child->pid = -1;
  }
  close_fd(&child->said_fd);
}

std::string git_messages(const GitChild *child, size_t most) {
  std::string said;
  if (child->said_fd < 0)
    return said;
  char block[4096];
  while (said.size() < most) {
    const ssize_t got =
        pread(child->said_fd, block, std::min(sizeof block, most - said.size()),
              static_cast<off_t>(said.size()));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    said.append(block, static_cast<size_t>(got));
  }
  return said;
}
