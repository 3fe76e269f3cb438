// Runs git as tidyscan-each starts each of its gits, for the commands that
// it does not run yet: `git_probe DIRECTORY WORD...` runs git's WORDs in
// DIRECTORY with git's output copied to ours and its messages on ours, and
// exits with 0 when git ended well, 1 when it failed, 127 when it could not
// be started.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "git_child.h"

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fputs("usage: git_probe DIRECTORY WORD...\n", stderr);
    return 2;
  }
  const GitProgram git = find_git();
  const std::vector<const char *> command(argv + 2, argv + argc);
  GitChild child;
  if (!start_git_child(&child, &git, environ, argv[1], command,
                       GitMessages::OURS)) {
    std::fprintf(stderr, "git_probe: %s\n", std::strerror(child.error));
    return 127;
  }
  std::string out;
  read_git_output(&child, &out, out.max_size() - 1, -1);
  if (!out.empty() && write(STDOUT_FILENO, out.data(), out.size()) < 0)
    return 1;
  return wait_git_child(&child, -1) == GitEnd::WELL ? 0 : 1;
}
