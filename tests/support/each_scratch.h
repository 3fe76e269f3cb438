// A scratch directory that tidyscan-each runs in, for the tests that write
// a few files and check what the built binary makes of them.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

inline bool git_installed() {
  return run_command({"git", "--version"}).status == 0;
}

// Whether a pseudo-terminal can be opened, as run_with_terminal_stderr
// opens it.
inline bool pseudo_terminal_opens() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0)
    return false;
  bool opens = grantpt(master) == 0 && unlockpt(master) == 0;
  const char *name = opens ? ptsname(master) : nullptr;
  const int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
  opens = terminal >= 0;
  if (terminal >= 0)
    close(terminal);
  close(master);
  return opens;
}

// Runs `command` in `directory` with its standard error on a raw
// pseudo-terminal, whose other end goes on to the captured standard error
// once the command has ended; status `no_terminal` when no pseudo-terminal
// can be opened.
inline RunResult
run_with_terminal_stderr(const std::vector<std::string> &command,
                         const std::string &directory, int no_terminal) {
  return run_in_child([&] {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      return no_terminal;
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios raw;
    if (terminal < 0 || tcgetattr(terminal, &raw) != 0)
      return no_terminal;
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    const pid_t child = fork();
    if (child == 0) {
      close(master);
      dup2(terminal, STDERR_FILENO);
      close(terminal);
      ChildStreams streams;
      streams.directory = directory.c_str();
      return exec_with_streams(command, streams);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // The terminal stays open here, so what the command wrote waits to be
    // read.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    ssize_t got;
    while ((got = read(master, chunk, sizeof chunk)) > 0)
      if (write(STDERR_FILENO, chunk, static_cast<size_t>(got)) != got)
        return 126;
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 125;
  });
}

// The arguments of a gcc-format run on one file: `--format=gcc`, `args`,
// then `name`.
inline std::vector<std::string>
gcc_run_args(const std::vector<std::string> &args, const std::string &name) {
  std::vector<std::string> run_args = {"--format=gcc"};
  run_args.insert(run_args.end(), args.begin(), args.end());
  run_args.push_back(name);
  return run_args;
}

// A scratch directory that tidyscan-each and git run in.
class EachScratchTest : public ScratchTest {
protected:
  RunResult each(const std::vector<std::string> &args) {
    ChildStreams streams;
    const std::string here = dir.path.string();
    streams.directory = here.c_str();
    return run_program_with(TIDYSCAN_EACH_BINARY, args, streams);
  }

  // Runs tidyscan-each on `name` in the gcc format, `args` before it, and
  // expects exactly `out`, `err` and `status`.
  void expect_gcc_run(const std::vector<std::string> &args,
                      const std::string &name, const std::string &out,
                      const std::string &err, int status) {
    const RunResult result = each(gcc_run_args(args, name));
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, status);
  }

  RunResult git(const std::vector<std::string> &args) {
    std::vector<std::string> command = {"git", "-C", dir.path.string()};
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command);
  }
};
