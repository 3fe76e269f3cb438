// Tables of command lines for the built binary: arguments, then the exact
// standard output, standard error and exit status expected.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

struct CommandCase {
  std::string name;
  std::vector<std::string> args; // names of the fixture's files are replaced
  std::string out;
  std::string err;
  int status;
};

// A scratch directory whose files the cases name by key ("FILE", "DIR"...).
class CommandTest : public ScratchTest {
protected:
  std::vector<std::string> expand(const std::vector<std::string> &args) {
    std::vector<std::string> expanded;
    for (const std::string &arg : args)
      expanded.push_back(names.count(arg) != 0 ? names[arg] : arg);
    return expanded;
  }

  void run_cases(const std::vector<CommandCase> &cases,
                 const ChildStreams &streams = {}) {
    for (const CommandCase &c : cases) {
      SCOPED_TRACE(c.name);
      const RunResult result = run_program_with(program, expand(c.args), streams);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, c.status);
    }
  }

  std::map<std::string, std::string> names;
  std::string program = TIDYSCAN_BINARY; // the binary the cases run
};
