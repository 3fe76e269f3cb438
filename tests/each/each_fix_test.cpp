// tidyscan-each --fix through the built binary: the bytes it leaves, its
// records and statuses, what it refuses, and that a file is never lost or
// cut: read-only files and directories, a file changed while it is fixed,
// modes and groups, links, and a stop signal among many fixes; --dry-run's
// diff through git apply and patch where they are installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

namespace {

class FixTest : public ScratchTest {
protected:
  RunResult each(const std::vector<std::string> &args) {
    ChildStreams streams;
    const std::string here = dir.path.string();
    streams.directory = here.c_str();
    return run_program_with(TIDYSCAN_EACH_BINARY, args, streams);
  }
  std::string read(const std::string &name) {
    std::ifstream in(dir.path / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::string path(const std::string &name) {
    return (dir.path / name).string();
  }
  // No new file is left beside the fixed ones.
  void expect_no_leftovers() {
    for (const auto &entry : std::filesystem::directory_iterator(dir.path))
      EXPECT_EQ(std::string::npos,
                entry.path().filename().string().find(".tidyscan-fix-"))
          << entry.path();
  }
};

const std::vector<std::string> RULES = {"--trailing-whitespace",
                                        "--blank-at-eof"};

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(FixTest, FixesRecordsAndPassesTheSecondTime) {
  file("a.txt", "x  \ny\n\n\n");
  file("b.txt", "clean\n");
  file("c.txt", "no line feed \t");
  const RunResult first = each(with({"--fix", "--format=gcc"},
                                    with(RULES, {"a.txt", "b.txt", "c.txt"})));
  EXPECT_EQ("a.txt:1:2: error: trailing white space at offset 1\n"
            "a.txt:1:1: note: fixed: trailing-whitespace 1, blank-at-eof 2\n"
            "c.txt:1:13: error: trailing white space at offset 12\n"
            "c.txt:1:15: warning: no newline at end of file\n"
            "c.txt:1:1: note: fixed: trailing-whitespace 1, final-line-feed "
            "1\n",
            first.out);
  EXPECT_EQ("", first.err);
  EXPECT_EQ(16, first.status);
  EXPECT_EQ("x\ny\n", read("a.txt"));
  EXPECT_EQ("clean\n", read("b.txt"));
  EXPECT_EQ("no line feed\n", read("c.txt"));
  const RunResult second =
      each(with({"--fix"}, with(RULES, {"a.txt", "b.txt", "c.txt"})));
  EXPECT_EQ("", second.out);
  EXPECT_EQ(0, second.status);
  expect_no_leftovers();
}

// What no fix mends keeps its bit beside 16; the formats' records.
TEST_F(FixTest, StatusOfWhatIsLeftAndTheRecordsOfEachFormat) {
  file("f.txt", "a\x01 \r\nb\n");
  const RunResult json = each({"--fix", "--format=json", "--maxjunk=0",
                               "--eol=crlf", "--trailing-whitespace", "f.txt"});
  EXPECT_EQ(
      "{\"type\":\"bad_byte\",\"file\":{\"text\":\"f.txt\"},\"value\":1,"
      "\"offset\":1,\"line\":1,\"column\":2}\n"
      "{\"type\":\"trailing_whitespace\",\"file\":{\"text\":\"f.txt\"},"
      "\"value\":32,\"offset\":2,\"line\":1,\"column\":3}\n"
      "{\"type\":\"line_end\",\"file\":{\"text\":\"f.txt\"},\"value\":10,"
      "\"offset\":6,\"line\":2,\"column\":2}\n"
      "{\"type\":\"fixed\",\"file\":{\"text\":\"f.txt\"},\"dry_run\":false,"
      "\"counts\":{\"trailing_whitespace\":1,\"blank_at_eof\":0,"
      "\"line_end\":1,\"final_line_feed\":0,\"bom\":0}}\n"
      "{\"type\":\"file\",\"file\":{\"text\":\"f.txt\"},\"status\":17}\n"
      "{\"type\":\"end\",\"files\":1,\"checked\":1,\"skipped\":0,\"status\":"
      "17}\n",
      json.out);
  EXPECT_EQ(17, json.status);
  EXPECT_EQ("a\x01\r\nb\r\n", read("f.txt"));
  file("g.txt", "b \n");
  const RunResult github =
      each({"--fix", "--format=github", "--trailing-whitespace", "g.txt"});
  EXPECT_EQ("::error file=g.txt,line=1,col=2::trailing white space at offset "
            "1\n::notice file=g.txt,line=1::fixed: trailing-whitespace 1\n",
            github.out);
  file("h.txt", "b \n");
  const RunResult plain = each({"--fix", "--trailing-whitespace", "h.txt"});
  EXPECT_EQ("h.txt: Trailing white space at offset 1\n"
            "h.txt: <Coordinates : line 1 ; column 2>\n"
            "h.txt: fixed: trailing-whitespace 1\n",
            plain.out);
}

TEST_F(FixTest, OptionFaults) {
  const RunResult dry = each({"--dry-run", "f.txt"});
  EXPECT_EQ("tidyscan-each: --dry-run needs --fix\n", dry.err);
  EXPECT_EQ(255, dry.status);
  EXPECT_EQ("tidyscan-each: --fix-max-size= needs --fix\n",
            each({"--fix-max-size=1", "f.txt"}).err);
  EXPECT_EQ("tidyscan-each: --dry-run writes a diff: --format= does not go "
            "with it\n",
            each({"--fix", "--dry-run", "--format=json", "f.txt"}).err);
  EXPECT_EQ("tidyscan-each: --fix and --staged exclude each other: --fix "
            "rewrites the work tree's files\n",
            each({"--fix", "--staged", "f.txt"}).err);
}

// Never fixed, with a line that says why: the file keeps its verdict.
TEST_F(FixTest, RefusedFilesStayAsTheyAre) {
  const std::string bytes = "x \n";
  file("p.patch", bytes);
  file("q.txt", "--- a \n+++ b\n");
  file("bin.txt", std::string("a \n\0b", 5));
  file("big.txt", "0123456789abc \n");
  file("target.txt", bytes);
  std::filesystem::create_symlink("target.txt", dir.path / "link.txt");
  file("one.txt", bytes);
  ASSERT_EQ(0, link(path("one.txt").c_str(), path("two.txt").c_str()));
  const RunResult result =
      each({"--fix", "--quiet", "--trailing-whitespace", "--fix-max-size=13",
            "p.patch", "q.txt", "bin.txt", "big.txt", "link.txt", "one.txt"});
  EXPECT_EQ("p.patch: not fixed: a patch, whose trailing white space is "
            "content (--fix-patches fixes it)\n"
            "q.txt: not fixed: a patch, whose trailing white space is content "
            "(--fix-patches fixes it)\n"
            "bin.txt: not fixed: a binary file\n"
            "big.txt: not fixed: larger than --fix-max-size= (13 bytes)\n"
            "link.txt: not fixed: a symbolic link (--fix-through-links fixes "
            "its target)\n"
            "one.txt: not fixed: it has 2 hard links, which a new file would "
            "part\n",
            result.err);
  // bin.txt's zero byte and missing line feed, the others' white space.
  EXPECT_EQ(131, result.status);
  EXPECT_EQ(bytes, read("p.patch"));
  EXPECT_EQ(std::string("a \n\0b", 5), read("bin.txt"));
  EXPECT_EQ(bytes, read("target.txt"));
  EXPECT_EQ(bytes, read("one.txt"));
  const RunResult through =
      each({"--fix", "--quiet", "--trailing-whitespace", "--fix-through-links",
            "--fix-patches", "link.txt", "p.patch"});
  EXPECT_EQ("", through.err);
  EXPECT_EQ(16, through.status);
  EXPECT_EQ("x\n", read("target.txt"));
  EXPECT_EQ("x\n", read("p.patch"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "link.txt"));
}

TEST_F(FixTest, ModeOwnerGroupAndSetGidDirectoryKept) {
  std::filesystem::create_directory(dir.path / "d");
  ASSERT_EQ(0, chmod(path("d").c_str(), 02775));
  file("d/f.txt", "x \n");
  ASSERT_EQ(0, chmod(path("d/f.txt").c_str(), 0751));
  struct stat before;
  ASSERT_EQ(0, stat(path("d/f.txt").c_str(), &before));
  // As root the file can be given a group other than the directory's, which
  // a set-gid directory would give a new file.
  const bool other_group =
      geteuid() == 0 && chown(path("d/f.txt").c_str(), 0, 65534) == 0;
  if (other_group) {
    ASSERT_EQ(0, stat(path("d/f.txt").c_str(), &before));
  }
  const RunResult result =
      each({"--fix", "--quiet", "--trailing-whitespace", "d/f.txt"});
  EXPECT_EQ(16, result.status);
  struct stat after, directory;
  ASSERT_EQ(0, stat(path("d/f.txt").c_str(), &after));
  ASSERT_EQ(0, stat(path("d").c_str(), &directory));
  EXPECT_EQ("x\n", read("d/f.txt"));
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(0751u, after.st_mode & 07777);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
  EXPECT_EQ(02775u, directory.st_mode & 07777);
}

TEST_F(FixTest, ReadOnlyFileIsNotFixed) {
  file("f.txt", "x \n");
  ASSERT_EQ(0, chmod(path("f.txt").c_str(), 0444));
  const RunResult result =
      each({"--fix", "--quiet", "--trailing-whitespace", "f.txt"});
  EXPECT_EQ("f.txt: not fixed: it is read-only\n", result.err);
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("x \n", read("f.txt"));
}

TEST_F(FixTest, ReadOnlyDirectoryLeavesTheFile) {
  std::filesystem::create_directory(dir.path / "d");
  file("d/f.txt", "x \n");
  ASSERT_EQ(0, chmod(path("d").c_str(), 0555));
  const int probe = open(path("d/probe").c_str(), O_CREAT | O_WRONLY, 0600);
  if (probe >= 0) {
    close(probe);
    unlink(path("d/probe").c_str());
    chmod(path("d").c_str(), 0755);
    GTEST_SKIP() << "this process may write a read-only directory (root)";
  }
  const RunResult result =
      each({"--fix", "--quiet", "--trailing-whitespace", "d/f.txt"});
  chmod(path("d").c_str(), 0755);
  EXPECT_EQ("d/f.txt: not fixed: cannot create a file beside it: Permission "
            "denied\n",
            result.err);
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("x \n", read("d/f.txt"));
}

// The pause point holds the fix after the new file is written, until the
// test has changed the old one: each change is found, nothing replaced.
TEST_F(FixTest, FileChangedWhileFixedIsNotReplaced) {
#ifndef TIDYSCAN_TEST_HOOKS
  GTEST_SKIP() << "built without TIDYSCAN_TEST_HOOKS";
#else
  const std::string fifo = path("pause");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct Change {
    const char *label;
    void (*change)(const std::string &name);
    std::string reason;
    std::string left;
  };
  const std::vector<Change> changes = {
      {"appended",
       [](const std::string &name) {
         std::ofstream(name, std::ios::app) << "more \n";
       },
       "it changed while it was being fixed", "x \nmore \n"},
      // Same size, same modification time: only the bytes tell.
      {"rewritten in place, its time set back",
       [](const std::string &name) {
         struct stat status;
         stat(name.c_str(), &status);
         std::ofstream(name, std::ios::in | std::ios::out) << "y";
         const struct timespec times[2] = {status.st_atim, status.st_mtim};
         utimensat(AT_FDCWD, name.c_str(), times, 0);
       },
       "it changed while it was being fixed", "y \n"},
      {"replaced",
       [](const std::string &name) {
         std::ofstream(name + ".new") << "z \n";
         rename((name + ".new").c_str(), name.c_str());
       },
       "it was replaced while it was being fixed", "z \n"},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.label);
    file("f.txt", "x \n");
    RunResult result;
    std::thread run([&] {
      setenv("TIDYSCAN_FIX_PAUSE", fifo.c_str(), 1);
      result = each({"--fix", "--quiet", "--trailing-whitespace", "f.txt"});
    });
    // The open waits for the fix to reach the pause.
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    c.change(path("f.txt"));
    close(fd);
    run.join();
    EXPECT_EQ("f.txt: not fixed: " + c.reason + "\n", result.err);
    EXPECT_EQ(255, result.status);
    EXPECT_EQ(c.left, read("f.txt"));
    expect_no_leftovers();
  }
  unsetenv("TIDYSCAN_FIX_PAUSE");
#endif
}

// The directories of the renames are flushed once each, at the run's end.
// One moved away before then cannot be flushed: its file was renamed and
// reported fixed, so the run says so on standard error and ends with 255.
// The pause point holds the fix of the second file while the first one's
// directory moves.
TEST_F(FixTest, DirectoryThatCannotBeFlushedAtTheEndGives255) {
#ifndef TIDYSCAN_TEST_HOOKS
  GTEST_SKIP() << "built without TIDYSCAN_TEST_HOOKS";
#else
  const std::string fifo = path("pause");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::filesystem::create_directory(dir.path / "d");
  file("d/a.txt", "a \n");
  file("b.txt", "b \n");
  RunResult result;
  std::thread run([&] {
    setenv("TIDYSCAN_FIX_PAUSE", fifo.c_str(), 1);
    result =
        each({"--fix", "-j1", "--trailing-whitespace", "d/a.txt", "b.txt"});
  });
  // Each open waits for a fix to reach the pause. The second waits for the
  // first file's rename, which comes after its pause has let go of the
  // FIFO, so that it meets the second file's pause.
  for (int pause = 0; pause < 2; ++pause) {
    for (int wait = 0; pause == 1 && wait < 10000 && read("d/a.txt") != "a\n";
         ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    if (pause == 1)
      std::filesystem::rename(dir.path / "d", dir.path / "e");
    close(fd);
  }
  run.join();
  unsetenv("TIDYSCAN_FIX_PAUSE");
  EXPECT_EQ("d/a.txt: Trailing white space at offset 1\n"
            "d/a.txt: <Coordinates : line 1 ; column 2>\n"
            "d/a.txt: fixed: trailing-whitespace 1\n"
            "b.txt: Trailing white space at offset 1\n"
            "b.txt: <Coordinates : line 1 ; column 2>\n"
            "b.txt: fixed: trailing-whitespace 1\n",
            result.out);
  EXPECT_EQ("tidyscan-each: d: cannot flush the directory: No such file or "
            "directory; what was fixed in it may not outlast a crash\n",
            result.err);
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("a\n", read("e/a.txt"));
  EXPECT_EQ("b\n", read("b.txt"));
#endif
}

// A stop signal lands while many files are fixed: each holds its old bytes
// or its new ones, and no new file is left beside them.
TEST_F(FixTest, StopSignalAmongManyFixesCutsNoFile) {
  const int count = 300;
  std::string list;
  const std::string old_bytes = "line \nline\t\n\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    file(name, old_bytes);
    list += name + '\0';
  }
  file("list", list);
  int out_pipe[2];
  ASSERT_EQ(0, pipe(out_pipe));
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (chdir(dir.path.c_str()) != 0)
      _exit(126);
    execl(TIDYSCAN_EACH_BINARY, TIDYSCAN_EACH_BINARY, "--fix", "-j2",
          "--trailing-whitespace", "--blank-at-eof", "--files0-from=list",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  // The signal once the first record of a fix has come out.
  std::string out;
  char buffer[4096];
  ssize_t got;
  while (out.find("fixed:") == std::string::npos &&
         (got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(got));
  kill(child, SIGTERM);
  while (::read(out_pipe[0], buffer, sizeof buffer) > 0) {
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  int fixed = 0;
  for (int i = 0; i < count; ++i) {
    const std::string bytes = read("f" + std::to_string(i) + ".txt");
    EXPECT_TRUE(bytes == old_bytes || bytes == "line\nline\n") << i;
    fixed += bytes != old_bytes;
  }
  EXPECT_GE(fixed, 1);
  expect_no_leftovers();
}

// A file over 16 MiB, which the check scans in parts on several threads,
// is fixed as a whole, streamed. The sanitizers' builds, many times slower,
// take 3 MiB: streamed across many reads all the same, though in one part.
TEST_F(FixTest, BigFileScannedInPartsIsFixedWhole) {
#ifdef TIDYSCAN_SANITIZED
  constexpr size_t SIZE = 3u << 20;
#else
  constexpr size_t SIZE = 17u << 20;
#endif
  const std::string old_block = "line one \t\r\nline two\r\nline three\r\n";
  const std::string new_block = "line one\nline two\nline three\n";
  std::string old_bytes, new_bytes;
  old_bytes.reserve(SIZE + old_block.size());
  new_bytes.reserve(SIZE);
  while (old_bytes.size() < SIZE) {
    old_bytes += old_block;
    new_bytes += new_block;
  }
  old_bytes += "\r\n \r\n";
  file("big.txt", old_bytes);
  const RunResult result =
      each({"--fix", "--quiet", "-j4", "--eol=lf", "--trailing-whitespace",
            "--blank-at-eof", "big.txt"});
  EXPECT_EQ("", result.err);
  EXPECT_EQ(16, result.status);
  EXPECT_TRUE(read("big.txt") == new_bytes);
}

// Long runs of spaces that a fix may remove are not held in memory but read
// again from the file when they stay: a run before text, blank lines that
// text follows, and a file of white space alone, under --fix-max-size=0.
// The sanitizers' builds take 1 MiB runs: read again in many pieces all the
// same.
TEST_F(FixTest, LongRunsOfWhiteSpaceAreReadAgainWhereTheyStay) {
#ifdef TIDYSCAN_SANITIZED
  constexpr size_t RUN = 1u << 20;
#else
  constexpr size_t RUN = 4u << 20;
#endif
  const std::string run(RUN, ' ');
  std::string blank_lines;
  for (int i = 0; i < 20000; ++i)
    blank_lines += i % 2 == 0 ? " \t\r\n" : "\r\n";
  file("text_after.txt", "a" + run + "b" + run + "\r\n" + blank_lines + "c");
  file("spaces.txt", run + "\n" + run);
  const RunResult result =
      each({"--fix", "--quiet", "--fix-max-size=0", "--eol=lf",
            "--blank-at-eof", "--", "text_after.txt", "spaces.txt"});
  EXPECT_EQ("", result.err);
  EXPECT_EQ(16, result.status);
  std::string lf_blank_lines;
  for (int i = 0; i < 20000; ++i)
    lf_blank_lines += i % 2 == 0 ? " \t\n" : "\n";
  EXPECT_TRUE(read("text_after.txt") ==
              "a" + run + "b" + run + "\n" + lf_blank_lines + "c\n");
  EXPECT_EQ("", read("spaces.txt"));
  // With trailing white space removed too, the runs before text stay and
  // the rest goes.
  file("text_after.txt", "a" + run + "b" + run + "\n" + blank_lines + "c");
  EXPECT_EQ(16, each({"--fix", "--quiet", "--fix-max-size=0", "--crlf",
                      "--trailing-whitespace", "--", "text_after.txt"})
                    .status);
  std::string bare_blank_lines;
  for (int i = 0; i < 20000; ++i)
    bare_blank_lines += "\r\n";
  EXPECT_TRUE(read("text_after.txt") ==
              "a" + run + "b\n" + bare_blank_lines + "c\n");
  expect_no_leftovers();
}

// An applier of SARIF fixes of its own: every replacement of every result,
// by byte offset and length, from the last to the first, onto the bytes of
// the file; no two may overlap, and the inserted text and binary must be
// the same bytes. For each three arguments (the document, the file, where
// to write) it writes the bytes it makes.
constexpr char SARIF_APPLIER[] = R"(
import base64, json, sys
def applied(doc, data):
    edits = []
    for result in doc['runs'][0]['results']:
        uri = result['locations'][0]['physicalLocation']['artifactLocation']['uri']
        for fix in result.get('fixes', []):
            assert fix['description']['text']
            for change in fix['artifactChanges']:
                assert change['artifactLocation']['uri'] == uri
                for replacement in change['replacements']:
                    region = replacement['deletedRegion']
                    content = replacement.get('insertedContent', {})
                    new = base64.b64decode(content.get('binary', ''))
                    assert content.get('text', '').encode() == new
                    edits.append((region['byteOffset'], region['byteLength'], new))
    edits.sort(key=lambda edit: edit[:2])
    for before, after in zip(edits, edits[1:]):
        assert before[0] + before[1] <= after[0], (before, after)
        assert before[1] or after[1] or before[0] != after[0], (before, after)
    for offset, length, new in reversed(edits):
        assert offset + length <= len(data)
        data = data[:offset] + new + data[offset + length:]
    return data
args = sys.argv[1:]
for doc, old, out in zip(args[0::3], args[1::3], args[2::3]):
    made = applied(json.load(open(doc, encoding='utf-8')), open(old, 'rb').read())
    open(out, 'wb').write(made)
)";

// The fixes a SARIF document carries, applied by that applier, give the
// bytes --fix writes: with --fix (whose document tells what it changed)
// and without (suggestions, the same ones). Each case is a file and its
// rules; every finding is reported (--maxjunk=0), so that every change has
// its finding.
TEST_F(FixTest, SarifFixesAppliedGiveTheBytesFixWrites) {
  if (run_command({"python3", "-c", "import json"}).status != 0)
    GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char *label;
    std::string bytes;
    std::vector<std::string> rules;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"CR LF, blanks before the CR, blank lines at the end",
       "a \t\r\nb\r\n \r\n\r\n",
       {"--crlf", "--trailing-whitespace", "--blank-at-eof"}},
      {"CR LF declared: a bare LF, no final line feed after blanks",
       "a\r\nb\nc  ",
       {"--eol=crlf", "--trailing-whitespace"}},
      {"CR LF declared: a bare LF among the blank lines at the end",
       "a\r\n\n \r\n",
       {"--eol=crlf", "--trailing-whitespace", "--blank-at-eof"}},
      {"LF declared: CR LF made LF",
       "a \r\nb\r\n\r\n",
       {"--eol=lf", "--trailing-whitespace", "--blank-at-eof"}},
      {"same line ends as the first",
       "a\r\nb\nc\r\n \n",
       {"--eol=same", "--trailing-whitespace", "--blank-at-eof"}},
      {"mark forbidden, blank lines after it",
       mark + "\n\n",
       {"--utf8", "--bom=forbid", "--blank-at-eof"}},
      {"mark forbidden, one blank line after it, of blanks",
       mark + " \t\n",
       {"--utf8", "--bom=forbid", "--trailing-whitespace", "--blank-at-eof"}},
      {"mark forbidden, blanks after it without a line feed",
       mark + "\t\t",
       {"--utf8", "--bom=forbid", "--blank-at-eof"}},
      {"mark required, a first line feed made CR LF",
       "\n \t\r\n\na",
       {"--eol=crlf", "--bom=require", "--crlf", "--utf8", "--blank-at-eof"}},
      {"mark forbidden, nothing after it", mark, {"--utf8", "--bom=forbid"}},
      {"mark forbidden, nothing after it, blank lines removed",
       mark,
       {"--utf8", "--bom=forbid", "--blank-at-eof"}},
      {"mark forbidden, text, no final line feed",
       mark + "x \ny",
       {"--utf8", "--bom=forbid", "--trailing-whitespace"}},
      {"mark required, CR LF",
       "x\r\n\r\n",
       {"--utf8", "--crlf", "--bom=require", "--blank-at-eof"}},
      {"blank lines only",
       " \n\t\n\n",
       {"--trailing-whitespace", "--blank-at-eof"}},
      {"no final line feed after blanks", "a\nb \t", {"--trailing-whitespace"}},
      {"no final line feed, the first line end CR LF", "a\r\nb", {"--crlf"}},
      {"a last line of blanks without a line feed",
       "a\n  ",
       {"--trailing-whitespace", "--blank-at-eof"}},
      {"a last line of blanks, trailing white space alone",
       "a\n  ",
       {"--trailing-whitespace"}},
      {"spaces alone", "   ", {"--trailing-whitespace"}},
      {"blank lines between text stay",
       "a\n \n\nb \n\n",
       {"--trailing-whitespace", "--blank-at-eof"}},
  };
  std::vector<std::string> applier = {"python3", "-c", SARIF_APPLIER};
  std::vector<std::string> fixed_bytes;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.label);
    const std::string n = std::to_string(i);
    file("old" + n, c.bytes);
    file("c.txt", c.bytes);
    const std::vector<std::string> sarif =
        with({"--format=sarif", "--maxjunk=0"}, c.rules);
    const RunResult suggested = each(with(sarif, {"c.txt"}));
    EXPECT_EQ("", suggested.err);
    const RunResult fixed = each(with(with(sarif, {"--fix"}), {"c.txt"}));
    EXPECT_EQ("", fixed.err);
    EXPECT_EQ(16, fixed.status & 16);
    fixed_bytes.push_back(read("c.txt"));
    // The documents differ in their exit codes alone.
    EXPECT_EQ(suggested.out.substr(0, suggested.out.rfind("\"exitCode\"")),
              fixed.out.substr(0, fixed.out.rfind("\"exitCode\"")));
    file("suggested" + n, suggested.out);
    file("fixed" + n, fixed.out);
    for (const char *doc : {"suggested", "fixed"})
      applier.insert(applier.end(), {path(doc + n), path("old" + n),
                                     path(std::string(doc) + n + ".out")});
  }
  const RunResult applied = run_command(applier);
  ASSERT_EQ("", applied.err);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_NE(cases[i].bytes, fixed_bytes[i]);
    for (const char *doc : {"suggested", "fixed"}) {
      const std::string made = read(doc + std::to_string(i) + ".out");
      EXPECT_TRUE(fixed_bytes[i] == made)
          << doc << ": fixed " << testing::PrintToString(fixed_bytes[i])
          << ", applied " << testing::PrintToString(made);
    }
  }
}

// Where --fix would not fix a file, its findings carry no fix: a patch, a
// symbolic link, a read-only file, a file over --fix-max-size=, one that
// ends with a carriage return (its fix makes a line end that no finding
// stands for), and under --summary, whose findings stand for many.
TEST_F(FixTest, NoSarifFixesWhereTheFileWouldNotBeFixed) {
  file("a.patch", "x \n");
  file("target.txt", "x \n");
  std::filesystem::create_symlink("target.txt", dir.path / "link.txt");
  file("read-only.txt", "x \n");
  chmod(path("read-only.txt").c_str(), 0444);
  file("cr.txt", "x \n\r");
  file("big.txt", "x \n" + std::string(100, 'x') + "\n");
  const std::vector<std::string> sarif = {"--format=sarif", "--maxjunk=0",
                                          "--crlf", "--trailing-whitespace"};
  const RunResult plain =
      each(with(sarif, {"a.patch", "link.txt", "read-only.txt", "cr.txt"}));
  EXPECT_EQ(131, plain.status);
  EXPECT_EQ(std::string::npos, plain.out.find("\"fixes\""));
  EXPECT_EQ(std::string::npos,
            each(with(sarif, {"--summary", "target.txt"})).out.find("fixes"));
  EXPECT_NE(std::string::npos,
            each(with(sarif, {"target.txt"})).out.find("\"fixes\""));
  const RunResult big =
      each(with(sarif, {"--fix", "--fix-max-size=10", "big.txt"}));
  EXPECT_EQ(std::string::npos, big.out.find("\"fixes\""));
  EXPECT_EQ("big.txt: not fixed: larger than --fix-max-size= (10 bytes)\n",
            big.err);
}

// The rules a file gets from .gitattributes and .editorconfig say what is
// fixed: eol=lf makes CR LF into LF, which the byte rule alone only
// reports; end_of_line and trim_trailing_whitespace likewise, and
// insert_final_newline = false adds no line feed.
TEST_F(FixTest, RulesOfGitAttributesAndEditorConfig) {
  const std::string git = "/usr/bin/git";
  if (access(git.c_str(), X_OK) != 0)
    GTEST_SKIP() << "git is not installed";
  const std::string here = dir.path.string();
  ChildStreams streams{.directory = here.c_str(), .allow_valgrind = false};
  ASSERT_EQ(0, run_program_with(git, {"init", "-q"}, streams).status);
  file(".gitattributes",
       "*.txt eol=lf\n"
       "*.crlf eol=crlf whitespace=blank-at-eol,blank-at-eof\n");
  file("x.txt", "a\r\nb \r\n");
  file("y.crlf", "a\nb \n\n");
  ASSERT_EQ(0, run_program_with(git, {"add", "-A"}, streams).status);
  const RunResult attributes =
      each({"--fix", "--gitattributes", "--format=gcc", "."});
  EXPECT_EQ("x.txt:1:2: error: bad byte 13 at offset 1\n"
            "x.txt:1:1: note: fixed: line-end 2\n"
            "y.crlf:1:2: error: line end of the wrong kind at offset 1\n"
            "y.crlf:1:1: note: fixed: trailing-whitespace 1, blank-at-eof 1, "
            "line-end 3\n",
            attributes.out);
  EXPECT_EQ(16, attributes.status);
  EXPECT_EQ("a\nb \n", read("x.txt"));
  EXPECT_EQ("a\r\nb\r\n", read("y.crlf"));
  if (each({"--editorconfig", "--version"}).status != 0)
    GTEST_SKIP() << "built without libeditorconfig";
  file(".editorconfig", "[*.md]\nend_of_line = lf\n"
                        "trim_trailing_whitespace = true\n"
                        "insert_final_newline = false\n");
  file("z.md", "m \r\nn");
  const RunResult editorconfig =
      each({"--fix", "--editorconfig", "--format=gcc", "z.md"});
  EXPECT_EQ("z.md:1:2: error: trailing white space at offset 1\n"
            "z.md:1:1: note: fixed: trailing-whitespace 1, line-end 1\n",
            editorconfig.out);
  EXPECT_EQ(16, editorconfig.status);
  EXPECT_EQ("m\nn", read("z.md"));
}

// The diff of --dry-run changes nothing; git apply and patch accept it, and
// applied it gives the bytes --fix gives.
TEST_F(FixTest, DryRunDiffAppliesToTheFixedBytes) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "1\n2 \n3\n4\n5\n6\n7\n8\n9\n10\t\n11\n\n \n"},
      {"b.txt", "x\r\ny \r\nlast"},
      {"c.txt", "\n\n"},
  };
  std::vector<std::string> names;
  for (const auto &[name, bytes] : files) {
    file(name, bytes);
    names.push_back(name);
  }
  const std::vector<std::string> args =
      with({"--fix", "--crlf"}, with(RULES, names));
  const RunResult dry = each(with({"--dry-run"}, args));
  // Nothing changed: the findings' bits stay beside 16.
  EXPECT_EQ(146, dry.status);
  EXPECT_EQ("", dry.err);
  EXPECT_EQ("--- a/a.txt\n+++ b/a.txt\n@@ -1,5 +1,5 @@\n 1\n-2 \n+2\n 3\n"
            " 4\n 5\n@@ -7,7 +7,5 @@\n 7\n 8\n 9\n-10\t\n+10\n 11\n-\n- \n"
            "--- a/b.txt\n+++ b/b.txt\n@@ -1,3 +1,3 @@\n x\r\n-y \r\n"
            "-last\n\\ No newline at end of file\n+y\r\n+last\r\n"
            "--- a/c.txt\n+++ b/c.txt\n@@ -1,2 +0,0 @@\n-\n-\n",
            dry.out);
  for (const auto &[name, bytes] : files)
    EXPECT_EQ(bytes, read(name)) << name;
  file("dry.diff", dry.out);
  const char *git = std::getenv("TIDYSCAN_TEST_GIT");
  const std::string git_path = git != nullptr ? git : "/usr/bin/git";
  const std::string patch_path = "/usr/bin/patch";
  const bool has_git = access(git_path.c_str(), X_OK) == 0;
  const bool has_patch = access(patch_path.c_str(), X_OK) == 0;
  if (has_patch) {
    const RunResult check = run_program_with(
        patch_path,
        {"-d", dir.path.string(), "-p1", "--dry-run", "-i", path("dry.diff")},
        ChildStreams{.allow_valgrind = false});
    EXPECT_EQ(0, check.status) << check.out << check.err;
  }
  std::vector<std::string> applied;
  if (has_git) {
    const std::string here = dir.path.string();
    ChildStreams streams{.directory = here.c_str(), .allow_valgrind = false};
    const RunResult check =
        run_program_with(git_path, {"apply", "--check", "dry.diff"}, streams);
    EXPECT_EQ(0, check.status) << check.err;
    EXPECT_EQ(
        0, run_program_with(git_path, {"apply", "dry.diff"}, streams).status);
    for (const auto &[name, bytes] : files)
      applied.push_back(read(name));
    for (const auto &[name, bytes] : files)
      file(name, bytes);
  }
  EXPECT_EQ(16, each(args).status);
  for (size_t i = 0; i < applied.size(); ++i)
    EXPECT_EQ(applied[i], read(files[i].first)) << files[i].first;
  EXPECT_EQ("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", read("a.txt"));
  EXPECT_EQ("x\r\ny\r\nlast\r\n", read("b.txt"));
  EXPECT_EQ("", read("c.txt"));
  if (!has_git || !has_patch)
    GTEST_SKIP() << "git or patch is not installed: the diff was not applied";
}

} // namespace
