// Runs a built program (tidyscan unless told otherwise) and captures what it
// writes and how it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status; // exit status, or 1000 + signal number
};

// Takes what one pipe that poll found ready holds into `sink`; at its end,
// or on a failed read, closes it and sets its fd to -1. A read that a
// signal interrupted leaves it open.
inline void take_ready(struct pollfd *from, std::string *sink) {
  if (from->fd < 0 || from->revents == 0)
    return;
  char chunk[65536];
  const ssize_t n = read(from->fd, chunk, sizeof chunk);
  if (n > 0) {
    sink->append(chunk, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    close(from->fd);
    from->fd = -1;
  }
}

// Drains both pipes together, so that neither can fill up and stall the
// child.
inline void drain(int out_fd, int err_fd, std::string *out, std::string *err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0)
      continue;
    take_ready(&fds[0], out);
    take_ready(&fds[1], err);
  }
}

// With TIDYSCAN_VALGRIND set in the environment, the binary runs under
// valgrind, which turns any error, leak or block still in use at exit into
// status 99.
inline std::vector<std::string>
command_for(const std::vector<std::string> &args,
            const std::string &program = TIDYSCAN_BINARY) {
  std::vector<std::string> command;
  if (std::getenv("TIDYSCAN_VALGRIND") != nullptr)
    command = {"valgrind",
               "-q",
               "--leak-check=full",
               "--show-leak-kinds=all",
               "--errors-for-leak-kinds=all",
               "--error-exitcode=99",
               "--suppressions=" TIDYSCAN_VALGRIND_SUPPRESSIONS};
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Under the sanitizers or valgrind a process's memory holds their own
// bookkeeping: a bound in bytes on it means nothing there.
inline bool memory_is_watched() {
#ifdef TIDYSCAN_SANITIZED
  return true;
#else
  return std::getenv("TIDYSCAN_VALGRIND") != nullptr;
#endif
}

// Valgrind's notes on itself, lines behind `--PID-- ` (its findings are
// behind `==PID==`, and turn the status into 99), left out of `err`. With
// -q it still writes one: valgrind 3.19 does not know openat2 (Linux 5.6),
// says so on every run that asks for it, and answers ENOSYS, which
// tidyscan-each takes for a kernel without it.
inline void drop_valgrind_notes(std::string *err) {
  if (std::getenv("TIDYSCAN_VALGRIND") == nullptr)
    return;
  std::string kept;
  for (size_t at = 0; at < err->size();) {
    size_t end = err->find('\n', at);
    end = end == std::string::npos ? err->size() : end + 1;
    const size_t digits = err->find_first_not_of("0123456789", at + 2);
    const bool note = err->compare(at, 2, "--") == 0 && digits != at + 2 &&
                      digits < end && err->compare(digits, 3, "-- ") == 0;
    if (!note)
      kept.append(*err, at, end - at);
    at = end;
  }
  err->swap(kept);
}

// Runs `body` in a child process and captures what it writes to standard
// output and error, and how it ends; for code that may end the process.
template <typename Body> RunResult run_in_child(Body body) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    std::abort();
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    std::exit(body());
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  drain(out_pipe[0], err_pipe[0], &result.out, &result.err);
  drop_valgrind_notes(&result.err);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                         : 1000 + WTERMSIG(wait_status);
  return result;
}

// How the child's standard streams stand when the binary starts.
struct ChildStreams {
  const char *directory = nullptr;  // the child's working directory
  const char *stdin_path = nullptr; // opened for reading as standard input
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  const char *stdout_path = nullptr; // opened for writing as standard output
  // With closed descriptors valgrind itself would take their numbers, so
  // such runs set this to false and are never wrapped.
  bool allow_valgrind = true;
};

// In the child: arranges the standard streams, then becomes the command.
inline int exec_with_streams(const std::vector<std::string> &command,
                             const ChildStreams &streams) {
  if (streams.directory != nullptr && chdir(streams.directory) != 0)
    _exit(126);
  if (streams.stdin_path != nullptr) {
    const int fd = open(streams.stdin_path, O_RDONLY);
    if (fd < 0)
      _exit(126);
    dup2(fd, 0);
    close(fd);
  }
  if (streams.stdout_path != nullptr) {
    const int fd = open(streams.stdout_path, O_WRONLY);
    if (fd < 0)
      _exit(126);
    dup2(fd, 1);
    close(fd);
  }
  if (streams.close_stdin)
    close(0);
  if (streams.close_stdout)
    close(1);
  if (streams.close_stderr)
    close(2);
  // A suite run inside a GitHub Actions step must not write the step's
  // summary: --format=github would append to it.
  unsetenv("GITHUB_STEP_SUMMARY");
  std::vector<char *> argv;
  for (const std::string &arg : command)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Runs the binary with the child's standard streams arranged by `streams`;
// what goes to a closed or redirected stream is not captured.
inline RunResult run_program_with(const std::string &program,
                                  const std::vector<std::string> &args,
                                  const ChildStreams &streams) {
  std::vector<std::string> command;
  if (streams.allow_valgrind) {
    command = command_for(args, program);
  } else {
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
  }
  return run_in_child([&] { return exec_with_streams(command, streams); });
}

// Runs a command as it is, never under valgrind: for the tools the tests
// ask (git, a validator, python3), not for the binary under test; 127 when
// it cannot be run.
inline RunResult run_command(const std::vector<std::string> &command,
                             const ChildStreams &streams = {}) {
  return run_in_child([&] { return exec_with_streams(command, streams); });
}

inline RunResult run_tidyscan_with(const std::vector<std::string> &args,
                                   const ChildStreams &streams) {
  return run_program_with(TIDYSCAN_BINARY, args, streams);
}

inline RunResult run_tidyscan(const std::vector<std::string> &args) {
  return run_tidyscan_with(args, ChildStreams{});
}
