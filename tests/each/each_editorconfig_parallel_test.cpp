// tidyscan-each --editorconfig on many threads: the run's one cache, which
// its workers share, gives every file the same answer whatever the number
// of threads (run under ThreadSanitizer, a race in it shows here).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

namespace {

class EditorConfigThreadsTest : public ScratchTest {
protected:
  void SetUp() override {
    if (!TIDYSCAN_EDITORCONFIG_BUILT)
      GTEST_SKIP() << "this build has no libeditorconfig";
    ScratchTest::SetUp();
  }
};

// Directories of every kind of chain: sections the cache matches (nested
// braces among them), one it sends to the library name by name (brackets),
// a root below the top, a .editorconfig that is a FIFO and one with a
// section too long for the library; files that pass, fail and are skipped.
TEST_F(EditorConfigThreadsTest, AnyNumberOfThreadsWritesTheSameBytes) {
  file(".editorconfig", "root = true\n"
                        "[{*.{c,h},Makefile}]\nend_of_line = crlf\n"
                        "[*.md]\ntidyscan = skip\n");
  const std::vector<std::string> configs = {
      "",
      "[*.[ch]]\ninsert_final_newline = false\n",
      "root = true\n[{a,b{1,2}}*]\ntidyscan_accept = 1\n",
      "[x.c]\ntidyscan = skip\n",
      "FIFO",
      "[" + std::string(1900, '?') + "[/" + std::string(600, 'a') + "]]\nx=y\n",
  };
  const std::vector<std::string> names = {"a.c",  "b1.h",  "x.c", "Makefile",
                                          "r.md", "c.txt", "b2"};
  std::vector<std::string> args = {"--editorconfig", "--format=json"};
  for (int d = 0; d < 24; ++d) {
    const std::string directory =
        "d" + std::to_string(d % 6) + "/s" + std::to_string(d);
    std::filesystem::create_directories(dir.path / directory);
    const std::string &config =
        configs[static_cast<size_t>(d) % configs.size()];
    const std::string top = "d" + std::to_string(d % 6);
    if (config == "FIFO")
      mkfifo((dir.path / top / ".editorconfig").c_str(), 0644);
    else if (!config.empty())
      write_file({dir.path / top}, ".editorconfig", config);
    for (const std::string &name : names) {
      const std::string path = directory + "/" + name;
      write_file(dir, path, d % 2 == 0 ? "x\r\n\001" : "x\n");
      args.push_back(path);
    }
  }
  ChildStreams streams;
  const std::string here = dir.path.string();
  streams.directory = here.c_str();
  std::vector<std::string> one = args;
  one.push_back("-j1");
  const RunResult alone = run_program_with(TIDYSCAN_EACH_BINARY, one, streams);
  EXPECT_EQ(alone.status, 255);
  EXPECT_NE(alone.out.find("\"reason\":\"editorconfig\""), std::string::npos);
  EXPECT_NE(alone.out.find("a section too long"), std::string::npos);
  EXPECT_NE(alone.out.find("not a regular file"), std::string::npos);
  for (const char *jobs : {"-j4", "-j16"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> many = args;
    many.push_back(jobs);
    const RunResult result =
        run_program_with(TIDYSCAN_EACH_BINARY, many, streams);
    EXPECT_EQ(result.out, alone.out);
    EXPECT_EQ(result.err, alone.err);
    EXPECT_EQ(result.status, alone.status);
  }
}

// A walked tree whose directories without a .editorconfig share the chain
// above them, which the threads read without the cache's lock: a chain
// already shared is never written again as another directory comes to it.
TEST_F(EditorConfigThreadsTest, ChainsSharedBelowAWalkedTreeStayAsMade) {
  file(".editorconfig", "root = true\n[*.md]\ntidyscan = skip\n");
  for (int d = 0; d < 8; ++d) {
    const std::string top = "a" + std::to_string(d);
    const std::string middle = top + "/b";
    const std::string bottom = middle + "/c";
    std::filesystem::create_directories(dir.path / bottom);
    write_file({dir.path / top}, ".editorconfig", "[x.txt]\ntidyscan = skip\n");
    write_file({dir.path / bottom}, ".editorconfig",
               "[y.txt]\ntidyscan = skip\n");
    for (const std::string &directory : {top, middle, bottom})
      for (const char *name : {"x.txt", "y.txt", "z.txt", "w.md"})
        write_file(dir, directory + "/" + name, "\001\n");
  }
  ChildStreams streams;
  const std::string here = dir.path.string();
  streams.directory = here.c_str();
  const std::vector<std::string> args = {"--editorconfig", "--no-git",
                                         "--format=json", "."};
  std::vector<std::string> one = args;
  one.push_back("-j1");
  const RunResult alone = run_program_with(TIDYSCAN_EACH_BINARY, one, streams);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, "");
  for (const char *jobs : {"-j4", "-j16"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> many = args;
    many.push_back(jobs);
    const RunResult result =
        run_program_with(TIDYSCAN_EACH_BINARY, many, streams);
    EXPECT_EQ(result.out, alone.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
}

} // namespace
