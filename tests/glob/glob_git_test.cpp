// --exclude='s reading of .gitignore patterns against git's own: a scratch
// repository with one directory for each pattern (its .gitignore holding
// that pattern alone), and one "git check-ignore --no-index --stdin" for
// every name below every directory. Skipped when git cannot be run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "exclude.h"
#include "random_globs.h"
#include "test_files.h"

namespace {

// Runs git with `args` in `directory`, standard input from `input` and
// standard output to `output`; its exit status, or -1.
int run_git(const std::vector<std::string> &args, const std::string &directory,
            const std::string &input, const std::string &output) {
  const pid_t child = fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || chdir(directory.c_str()) != 0)
      _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    std::vector<char *> argv = {const_cast<char *>(TIDYSCAN_GIT)};
    for (const std::string &arg : args)
      argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(TIDYSCAN_GIT, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

std::string read_all(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Patterns that show the rules at their edges, then random ones of the
// characters that matter to a glob. A pattern .gitignore would read apart
// is left out: one that starts with "#" or "!" (a comment, a negation) or
// ends with a space (trimmed), and one that ends with "\/" (git takes its
// "/" for a directory's, --exclude= for the escaped character).
std::vector<std::string> patterns_to_try() {
  std::vector<std::string> patterns = {
      "a",    "*",     "**",          "a/**",         "**/a",      "a/**/b",
      "a**b", "**a",   "a/**b",       "*/a",          "/a",        "a/",
      "a/*/", "[ab]",  "[!a]",        "[^a]b",        "[]a]",      "[!]a]",
      "[a-]", "[-a]",  "[[:alpha:]]", "[[:punct:]]*", "[[:foo:]]", "[![:foo:]]",
      "[[:]", "\\*",   "\\[a]",       "a\\-",         "?",         "a?",
      "**/",  "***/a", "a/***",       "*a*a*a*a*a*b", "[a-b]/**",  "b/**/*",
      "*-*",  "[\\]]", "[a\\]-b]",    "**/a/**",
  };
  std::mt19937 random(20261219);
  const std::string alphabet = "ab*?/[]!-\\^:";
  while (patterns.size() < 400) {
    const std::string pattern = random_text(&random, alphabet, 1, 7);
    const bool read_apart =
        pattern[0] == '#' || pattern[0] == '!' ||
        (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == "\\/");
    if (!read_apart)
      patterns.push_back(pattern);
  }
  return patterns;
}

std::vector<std::string> names_to_try() {
  return with_random_names({"a", "b", "ab", "a/b", "b/a", "a/a/b", "-", "]",
                            "[", "a-b", "a/b/a", "b/b/b", "[a]", "*", "a]b"},
                           40, 19122026, "ab-[]*");
}

class GlobGitTest : public ScratchTest {};

TEST_F(GlobGitTest, ExclusionsAgreeWithGitCheckIgnore) {
  if (access(TIDYSCAN_GIT, X_OK) != 0)
    GTEST_SKIP() << "git cannot be run";
  // Git of this scratch directory's own, reading no configuration of ours.
  const std::filesystem::path home = dir.path / "home";
  const std::filesystem::path repo = dir.path / "repo";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(repo);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
  const std::string nothing = (dir.path / "nothing").string();
  const std::string answers = (dir.path / "answers").string();
  std::ofstream(nothing).flush();
  if (run_git({"init", "-q", "."}, repo.string(), nothing, answers) != 0)
    GTEST_SKIP() << "git init failed";

  const std::vector<std::string> patterns = patterns_to_try();
  const std::vector<std::string> names = names_to_try();
  std::vector<Exclusions> exclusions(patterns.size());
  std::string paths;
  size_t accepted = 0;
  for (size_t i = 0; i < patterns.size(); ++i) {
    std::string fault;
    if (!add_exclusion(&exclusions[i], patterns[i], &fault))
      continue; // a pattern --exclude= refuses: git reads it as it can
    ++accepted;
    const std::filesystem::path below = repo / ("p" + std::to_string(i));
    std::filesystem::create_directory(below);
    std::ofstream(below / ".gitignore", std::ios::binary)
        << patterns[i] << "\n";
    for (const std::string &name : names)
      paths += "p" + std::to_string(i) + "/" + name + '\0';
  }
  ASSERT_GT(accepted, 200u);
  const std::string input = (dir.path / "paths").string();
  std::ofstream(input, std::ios::binary) << paths;
  // Status 1: no path is ignored; 0: some are.
  const int status = run_git({"-c", "core.excludesFile=", "check-ignore",
                              "--no-index", "--stdin", "-z", "-v", "-n"},
                             repo.string(), input, answers);
  ASSERT_TRUE(status == 0 || status == 1) << "git check-ignore: " << status;

  // Four fields for each path: the source of the pattern (empty for none),
  // its line, the pattern and the path.
  const std::string text = read_all(answers);
  std::vector<std::string> fields;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    ASSERT_NE(end, std::string::npos);
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(fields.size(), 4 * accepted * names.size());
  size_t record = 0;
  size_t ignored = 0;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (exclusions[i].patterns.empty())
      continue;
    for (const std::string &name : names) {
      const std::string path = "p" + std::to_string(i) + "/" + name;
      ASSERT_EQ(fields[4 * record + 3], path);
      const bool git_ignores = !fields[4 * record].empty();
      ignored += git_ignores ? 1 : 0;
      EXPECT_EQ(excluded(&exclusions[i], name, false), git_ignores)
          << "pattern [" << patterns[i] << "], name [" << name << "]";
      ++record;
    }
  }
  // The table is worth its run only if both answers are common.
  EXPECT_GT(ignored, record / 20);
  EXPECT_LT(ignored, record - record / 20);
}

} // namespace
