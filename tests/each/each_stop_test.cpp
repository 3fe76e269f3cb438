// tidyscan-each stopped by SIGINT, SIGTERM and SIGHUP in the middle of a
// run, and writing to a non-blocking standard output whose reader is slow.
// The names come through a FIFO that the test writes, so that the moment
// of the signal is exact: after the output of the names so far has come
// out whole, while the run waits for more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

namespace {

bool have(const char *client, const char *probe) {
  return run_command({client, probe}).status == 0;
}

// A run of the binary that the test drives: names through the FIFO
// `names`, standard output and error through pipes.
struct DrivenRun {
  pid_t pid = -1;
  int names = -1;
  int out = -1;
  int err = -1;
  std::string out_text;
  std::string err_text;
};

// Starts `command` in `directory` with the stop signals at their default
// action, whatever the test runner left, but `ignored`, which it starts
// ignoring; standard output goes to `out_fd` when given, else to a pipe.
DrivenRun start_program(const std::string &directory,
                        std::vector<std::string> command, int ignored = 0,
                        int out_fd = -1) {
  DrivenRun run;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    std::abort();
  std::vector<char *> argv;
  for (std::string &word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  run.pid = fork();
  if (run.pid == 0) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
      signal(signal_number, signal_number == ignored ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out_fd >= 0 ? out_fd : out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (chdir(directory.c_str()) != 0)
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  run.out = out_pipe[0];
  run.err = err_pipe[0];
  return run;
}

// tidyscan-each with `args`, its names from the FIFO `names` in
// `directory`.
DrivenRun start_driven(const std::string &directory,
                       const std::vector<std::string> &args, int ignored = 0) {
  const std::string fifo = directory + "/names";
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0)
    std::abort();
  // Read and write: the open waits for no reader, and the run sees the end
  // of the names once the test closes it.
  const int names = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (names < 0)
    std::abort();
  std::vector<std::string> command = {TIDYSCAN_EACH_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back("--files0-from=names");
  DrivenRun run = start_program(directory, command, ignored);
  run.names = names;
  return run;
}

void send_names(const DrivenRun &run, const std::string &names) {
  ASSERT_EQ(write(run.names, names.data(), names.size()),
            static_cast<ssize_t>(names.size()));
}

// Reads both pipes until standard output holds `size` bytes, or both end.
// A run that writes less than awaited, and then nothing for a minute, ends
// the wait, so that the test fails on what came rather than hangs.
void read_until(DrivenRun *run, size_t size) {
  struct pollfd fds[2] = {{run->out, POLLIN, 0}, {run->err, POLLIN, 0}};
  while (run->out_text.size() < size && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
    const int ready = poll(fds, 2, 60 * 1000);
    if (ready == 0)
      break;
    if (ready < 0)
      continue;
    take_ready(&fds[0], &run->out_text);
    take_ready(&fds[1], &run->err_text);
  }
  run->out = fds[0].fd;
  run->err = fds[1].fd;
}

// Ends the names, reads to the end and returns how the run ended: its exit
// status, or 1000 + the signal that ended it.
int finish(DrivenRun *run) {
  if (run->names >= 0)
    close(run->names);
  read_until(run, std::string::npos);
  int wait_status = 0;
  waitpid(run->pid, &wait_status, 0);
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                : 1000 + WTERMSIG(wait_status);
}

struct SignalCase {
  int number;
  const char *name;
};

const SignalCase SIGNALS[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

const char *const FORMATS[] = {"default", "gcc",   "github",
                               "json",    "sarif", "codeclimate"};

// What ends a whole run of one file whose status is 1.
std::string run_end(const std::string &format) {
  if (format == "json")
    return "{\"type\":\"end\",\"files\":1,\"checked\":1,\"skipped\":0,"
           "\"status\":1}\n";
  if (format == "sarif")
    return "\n],\"invocations\":[{\"executionSuccessful\":true,"
           "\"exitCode\":1}]}]}\n";
  if (format == "codeclimate")
    return "\n]\n";
  return "";
}

// What ends a run that `signal` stopped: the documents are closed, JSON
// Lines has no end record, the line formats write nothing more.
std::string stopped_end(const std::string &format, const SignalCase &signal) {
  if (format == "sarif")
    return std::string("\n],\"invocations\":[{\"executionSuccessful\":false,"
                       "\"exitSignalName\":\"") +
           signal.name +
           "\",\"exitSignalNumber\":" + std::to_string(signal.number) +
           ",\"toolExecutionNotifications\":[{\"level\":\"error\","
           "\"message\":{\"text\":\"The run was interrupted by " +
           signal.name +
           ": the results cover only the files checked before it, and no "
           "file after them.\"}}]}]}]}\n";
  if (format == "codeclimate")
    return "\n]\n";
  return "";
}

// Parses documents as their readers do, each given by its format and path:
// every line of JSON Lines, the SARIF and Code Climate documents whole.
// Prints what each holds, a line each.
constexpr char PARSE_SCRIPT[] = R"(
import json, sys
args = sys.argv[1:]
for kind, path in zip(args[::2], args[1::2]):
    text = open(path, encoding='utf-8').read()
    if kind == 'json':
        lines = [json.loads(line) for line in text.split('\n')[:-1]]
        print(len(lines), 'lines', text.endswith('\n'))
        continue
    doc = json.loads(text)
    if kind == 'sarif':
        run, = doc['runs']
        inv, = run['invocations']
        print(len(run['results']), 'results', inv['executionSuccessful'],
              inv['exitSignalName'])
    else:
        print(len(doc), 'issues')
)";

class StopTest : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    file("bad.txt", "a\007b\n");
    file("clean.txt", "clean\n");
  }

  // The whole output of a run on bad.txt, without what ends it.
  std::string output_before_end(const std::string &format,
                                const std::string &jobs) {
    const std::string here = dir.path.string();
    ChildStreams streams;
    streams.directory = here.c_str();
    const RunResult whole = run_program_with(
        TIDYSCAN_EACH_BINARY, {"--format=" + format, jobs, "bad.txt"}, streams);
    EXPECT_EQ(whole.status, 1);
    const std::string end = run_end(format);
    EXPECT_GE(whole.out.size(), end.size());
    EXPECT_EQ(whole.out.substr(whole.out.size() - end.size()), end);
    return whole.out.substr(0, whole.out.size() - end.size());
  }

  // Runs on bad.txt, and once its output is out, sends `signal` while the
  // run waits for the next name.
  // `before` receives the output that came before the signal.
  DrivenRun stopped_between_files(const std::string &format,
                                  const std::string &jobs,
                                  const SignalCase &signal, int *status,
                                  std::string *before) {
    *before = output_before_end(format, jobs);
    DrivenRun run =
        start_driven(dir.path.string(), {"--format=" + format, jobs});
    send_names(run, std::string("bad.txt", 8));
    read_until(&run, before->size());
    EXPECT_EQ(run.out_text, *before);
    kill(run.pid, signal.number);
    *status = finish(&run);
    return run;
  }
};

TEST_F(StopTest, SignalBetweenFilesLeavesWholeOutputAndEndsTheProcessByIt) {
  std::vector<std::string> documents; // format, path: for the parser
  std::string parsed_expected;
  for (const std::string format : FORMATS)
    for (const char *jobs : {"-j1", "-j4"})
      for (const SignalCase &signal : SIGNALS) {
        SCOPED_TRACE(format + " " + jobs + " " + signal.name);
        int status = 0;
        std::string before;
        const DrivenRun run =
            stopped_between_files(format, jobs, signal, &status, &before);
        EXPECT_EQ(status, 1000 + signal.number);
        EXPECT_EQ(run.err_text, "");
        EXPECT_EQ(run.out_text, before + stopped_end(format, signal));
        if (format != "json" && format != "sarif" && format != "codeclimate")
          continue;
        documents.push_back(format);
        documents.push_back(
            file("out" + std::to_string(documents.size()), run.out_text));
        parsed_expected +=
            format == "json" ? "2 lines True\n"
            : format == "sarif"
                ? std::string("1 results False ") + signal.name + "\n"
                : "1 issues\n";
      }
  if (!have("python3", "--version"))
    GTEST_SKIP() << "python3 is not installed: the documents were compared, "
                    "not parsed";
  std::vector<std::string> command = {"python3", "-c", PARSE_SCRIPT};
  command.insert(command.end(), documents.begin(), documents.end());
  const RunResult parsed = run_command(command);
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out, parsed_expected);
}

TEST_F(StopTest, StoppedDocumentsParseWithJq) {
  if (!have("jq", "--version"))
    GTEST_SKIP() << "jq is not installed";
  for (const char *format : {"json", "sarif", "codeclimate"}) {
    SCOPED_TRACE(format);
    int status = 0;
    std::string before;
    const DrivenRun run =
        stopped_between_files(format, "-j4", SIGNALS[0], &status, &before);
    const std::string out = file("out", run.out_text);
    const RunResult parsed = run_command({"jq", "-c", "type", out});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, std::string(format) == "json"
                              ? "\"object\"\n\"object\"\n"
                          : std::string(format) == "sarif" ? "\"object\"\n"
                                                           : "\"array\"\n");
  }
}

TEST_F(StopTest, StoppedSarifPassesTheValidator) {
  const char *validator = std::getenv("TIDYSCAN_SARIF_MULTITOOL");
  if (validator == nullptr || *validator == '\0')
    GTEST_SKIP() << "TIDYSCAN_SARIF_MULTITOOL does not name sarif-multitool";
  if (!have("python3", "--version"))
    GTEST_SKIP() << "python3 is not installed";
  int status = 0;
  std::string before;
  const DrivenRun run =
      stopped_between_files("sarif", "-j4", SIGNALS[1], &status, &before);
  const std::string doc = file("stopped.sarif", run.out_text);
  const std::string log = (dir.path / "validation.sarif").string();
  const RunResult validated = run_command(
      {validator, "validate", "--rule-kind", "Sarif;Gh", "--output", log, doc});
  ASSERT_EQ(validated.status, 0) << validated.out << validated.err;
  // The validator exits 0 whatever it finds: its own log lists the findings.
  const RunResult findings = run_command({"python3", "-c", R"(
import json, sys
run, = json.load(open(sys.argv[1], encoding='utf-8-sig'))['runs']
for r in run.get('results', []):
    print(r.get('level', 'warning'), r['ruleId'])
)",
                                          log});
  EXPECT_EQ(findings.status, 0) << findings.err;
  EXPECT_EQ(findings.out.find("error"), std::string::npos) << findings.out;
}

// A signal ignored on entry, as nohup leaves SIGHUP and a shell leaves
// SIGINT to a background job, stays ignored: the run goes on to its end.
TEST_F(StopTest, SignalIgnoredOnEntryStaysIgnored) {
  for (const SignalCase &signal : {SIGNALS[0], SIGNALS[2]}) {
    SCOPED_TRACE(signal.name);
    const std::string before = output_before_end("json", "-j4");
    DrivenRun run = start_driven(dir.path.string(), {"--format=json", "-j4"},
                                 signal.number);
    send_names(run, std::string("bad.txt", 8));
    read_until(&run, before.size());
    kill(run.pid, signal.number);
    send_names(run, std::string("clean.txt", 10));
    EXPECT_EQ(finish(&run), 1);
    EXPECT_EQ(run.err_text, "");
    EXPECT_EQ(run.out_text,
              before +
                  "{\"type\":\"file\",\"file\":{\"text\":\"clean.txt\"},"
                  "\"status\":0}\n{\"type\":\"end\",\"files\":2,\"checked\":2,"
                  "\"skipped\":0,\"status\":1}\n");
  }
}

// Whether `pid` has run the binary and sleeps: before a list's writer has
// come, the open of a FIFO is the one place where it can.
bool sleeps_in_binary(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  const ssize_t length = readlink((proc + "/exe").c_str(), exe, sizeof exe);
  if (length <= 0 ||
      std::string(exe, static_cast<size_t>(length)) != TIDYSCAN_EACH_BINARY)
    return false;
  std::string stat;
  const int fd = open((proc + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  char chunk[512];
  const ssize_t got = fd < 0 ? -1 : read(fd, chunk, sizeof chunk);
  if (fd >= 0)
    close(fd);
  if (got > 0)
    stat.assign(chunk, static_cast<size_t>(got));
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.size() > name_end + 2 &&
         stat[name_end + 2] == 'S';
}

// A list named by a FIFO whose writer never comes: the run waits in the
// open, and a stop signal there ends it at once, by that signal and with
// nothing written, rather than being noted for a run that never starts.
TEST_F(StopTest, SignalWhileTheListWaitsForItsWriterEndsTheProcess) {
  const std::string fifo = (dir.path / "no-writer").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char *format : {"default", "sarif"})
    for (const SignalCase &signal : SIGNALS) {
      SCOPED_TRACE(std::string(format) + " " + signal.name);
      DrivenRun run =
          start_program(dir.path.string(), {TIDYSCAN_EACH_BINARY,
                                            std::string("--format=") + format,
                                            "--files0-from=no-writer"});
      // Gives up after a minute, as read_until does.
      for (int i = 0; i < 60 * 1000 && !sleeps_in_binary(run.pid); ++i)
        usleep(1000);
      // The end of the process, through a descriptor that polls readable
      // once it has ended.
      const int ended = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
      ASSERT_GE(ended, 0) << std::strerror(errno);
      kill(run.pid, signal.number);
      // Gives up after a minute too.
      struct pollfd end = {ended, POLLIN, 0};
      const bool over = poll(&end, 1, 60 * 1000) == 1;
      close(ended);
      int wait_status = 0;
      if (!over) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &wait_status, 0);
        FAIL() << "still waiting for the list's writer after the signal";
      }
      read_until(&run, std::string::npos);
      waitpid(run.pid, &wait_status, 0);
      EXPECT_TRUE(WIFSIGNALED(wait_status) &&
                  WTERMSIG(wait_status) == signal.number)
          << wait_status;
      EXPECT_EQ(run.out_text, "");
      EXPECT_EQ(run.err_text, "");
    }
}

// The records of a file of zero bytes, one bad byte at each offset, from
// `from` on, as the default format writes them.
std::string zero_records(const std::string &name, int64_t from, int64_t to) {
  std::string text;
  for (int64_t offset = from; offset < to; ++offset)
    text += name + ": Bad ASCII (decimal 0) at offset " +
            std::to_string(offset) + "\n" + name +
            ": <Coordinates : line 1 ; column " + std::to_string(offset + 1) +
            ">\n";
  return text;
}

// Each record as JSON Lines has it.
std::string zero_json_records(const std::string &name, int64_t to) {
  std::string text;
  for (int64_t offset = 0; offset < to; ++offset)
    text += "{\"type\":\"bad_byte\",\"file\":{\"text\":\"" + name +
            "\"},\"value\":0,\"offset\":" + std::to_string(offset) +
            ",\"line\":1,\"column\":" + std::to_string(offset + 1) + "}\n";
  return text;
}

// The offsets of the results or issues are 0, 1, 2... with none missing.
constexpr char CONSECUTIVE_SCRIPT[] = R"(
import json, sys
doc = json.load(open(sys.argv[2], encoding='utf-8'))
if sys.argv[1] == 'sarif':
    run, = doc['runs']
    offsets = [r['locations'][0]['physicalLocation']['region']['byteOffset']
               for r in run['results']]
    assert not run['invocations'][0]['executionSuccessful']
else:
    offsets = [int(i['description'].rsplit(' ', 1)[1]) for i in doc]
assert offsets == list(range(len(offsets))), offsets[:10]
print(len(offsets))
)";

// A signal while a big file's records stream out: what came out is whole
// records in order, from the first byte up to where the run got, the
// documents closed; and the run stopped well before the file's end.
TEST_F(StopTest, SignalWhileAFilesRecordsStreamOutLeavesWholeRecords) {
  constexpr int64_t SIZE = 1 << 20;
  const std::string zeros = file("zeros", "");
  ASSERT_EQ(truncate(zeros.c_str(), SIZE), 0);
  const bool python = have("python3", "--version");
  struct StreamCase {
    const char *format;
    const char *jobs;
    SignalCase signal;
  };
  const StreamCase cases[] = {
      {"default", "-j1", SIGNALS[0]},     {"default", "-j4", SIGNALS[1]},
      {"json", "-j1", SIGNALS[2]},        {"json", "-j4", SIGNALS[0]},
      {"sarif", "-j1", SIGNALS[1]},       {"sarif", "-j4", SIGNALS[2]},
      {"codeclimate", "-j4", SIGNALS[0]},
  };
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.jobs + " " + c.signal.name);
    DrivenRun run =
        start_driven(dir.path.string(), {"--format=" + std::string(c.format),
                                         "--maxjunk=0", c.jobs});
    send_names(run, std::string("zeros", 6));
    read_until(&run, 64 * 1024);
    kill(run.pid, c.signal.number);
    EXPECT_EQ(finish(&run), 1000 + c.signal.number);
    EXPECT_EQ(run.err_text, "");
    const std::string format = c.format;
    const std::string &out = run.out_text;
    if (format == "default" || format == "json") {
      const auto lines = std::count(out.begin(), out.end(), '\n');
      const int64_t records = format == "default" ? lines / 2 : lines;
      EXPECT_LT(records, SIZE);
      EXPECT_EQ(out, format == "default" ? zero_records("zeros", 0, records)
                                         : zero_json_records("zeros", records));
      continue;
    }
    if (!python)
      continue;
    const RunResult parsed = run_command(
        {"python3", "-c", CONSECUTIVE_SCRIPT, format, file("out", out)});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_LT(std::atoll(parsed.out.c_str()), SIZE);
  }
  if (!python)
    GTEST_SKIP() << "python3 is not installed: the documents were not parsed";
}

// A non-blocking standard output, as some CI runners hand down, whose
// reader is slow: the pipe is full before the program starts, so that its
// first write finds no room. Both programs wait for room and write
// everything.
TEST_F(StopTest, NonBlockingOutputWithASlowReaderGetsEverything) {
  file("zeros", std::string(3000, '\0'));
  const std::string here = dir.path.string();
  const std::vector<std::vector<std::string>> commands = {
      {TIDYSCAN_EACH_BINARY, "--maxjunk=0", "-j1", "zeros"},
      {TIDYSCAN_EACH_BINARY, "--format=sarif", "--maxjunk=0", "-j4", "zeros",
       "zeros"},
      // tidyscan's stdio output: the same bytes as through a blocking one.
      {TIDYSCAN_BINARY, "--maxjunk=0", "zeros"},
  };
  for (const std::vector<std::string> &command : commands) {
    SCOPED_TRACE(command[1] + " " + command[2]);
    ChildStreams streams;
    streams.directory = here.c_str();
    const RunResult blocking = run_program_with(
        command[0], {command.begin() + 1, command.end()}, streams);
    int out_pipe[2];
    ASSERT_EQ(pipe2(out_pipe, O_NONBLOCK), 0);
    size_t filler = 0;
    const std::string block(4096, 'x');
    for (ssize_t put;
         (put = write(out_pipe[1], block.data(), block.size())) > 0;)
      filler += static_cast<size_t>(put);
    ASSERT_EQ(errno, EAGAIN);
    fcntl(out_pipe[0], F_SETFL, 0); // the test's end blocks
    DrivenRun run = start_program(here, command, 0, out_pipe[1]);
    close(out_pipe[1]);
    // The program's output comes after the filler, through the test's end.
    close(run.out);
    run.out = out_pipe[0];
    const int status = finish(&run);
    EXPECT_EQ(run.err_text, blocking.err);
    EXPECT_EQ(status, blocking.status);
    ASSERT_EQ(run.out_text.size(), filler + blocking.out.size());
    EXPECT_EQ(run.out_text.substr(0, filler), std::string(filler, 'x'));
    EXPECT_TRUE(run.out_text.substr(filler) == blocking.out);
  }
}


// How long a run may take to end after a stop signal in the tests below:
// far more than the second it has, for loaded and instrumented builds.
constexpr int STOP_BOUND_MS = 5000;

// Waits for `path` to exist, for a minute at most.
bool wait_for_file(const std::string &path) {
  for (int i = 0; i < 60 * 1000; ++i) {
    if (access(path.c_str(), F_OK) == 0)
      return true;
    usleep(1000);
  }
  return false;
}

// Sends `signal` to the run alone and expects it to end by it within
// STOP_BOUND_MS, having said nothing on its standard error; it is killed
// otherwise.
void expect_ended_by(DrivenRun *run, const SignalCase &signal) {
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, run->pid, 0));
  ASSERT_GE(ended, 0) << std::strerror(errno);
  kill(run->pid, signal.number);
  struct pollfd end = {ended, POLLIN, 0};
  const bool over = poll(&end, 1, STOP_BOUND_MS) == 1;
  close(ended);
  int wait_status = 0;
  if (!over) {
    kill(run->pid, SIGKILL);
    waitpid(run->pid, &wait_status, 0);
    close(run->out);
    close(run->err);
    FAIL() << "still running " << STOP_BOUND_MS << " ms after the signal";
  }
  read_until(run, std::string::npos);
  waitpid(run->pid, &wait_status, 0);
  EXPECT_TRUE(WIFSIGNALED(wait_status) &&
              WTERMSIG(wait_status) == signal.number)
      << wait_status;
  EXPECT_EQ(run->err_text, "");
}

// PATH for the runs of the binary started meanwhile.
class PathForRuns {
public:
  explicit PathForRuns(const std::string &path) {
    if (const char *old = getenv("PATH"))
      saved_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathForRuns() { setenv("PATH", saved_.c_str(), 1); }

private:
  std::string saved_;
};

// A git that ignores SIGTERM and hangs where tidyscan-each waits for it:
// while it is asked whether the directory is in a work tree, or once its
// list has begun and the run is under way. A stop signal sent to the run
// alone ends it within the bound, by that signal, and no git outlives it.
TEST_F(StopTest, SignalWhileGitHangsEndsTheRunAndItsGits) {
  const std::string here = dir.path.string();
  std::filesystem::create_directory(dir.path / "bin");
  const std::string started = here + "/started";
  struct HangCase {
    const char *label;
    const char *rev_parse; // what the fake git does for each command
    const char *ls_files;
  };
  const std::string hang = "echo $$ >>'" + started + "'; exec sleep 60";
  const std::string listed = "printf 'clean.txt\\0'; " + hang;
  const HangCase cases[] = {
      {"hanging while asked", hang.c_str(), hang.c_str()},
      {"hanging once listing", "echo true", listed.c_str()},
  };
  for (const HangCase &hanging : cases)
    for (const SignalCase &signal : {SIGNALS[0], SIGNALS[1]}) {
      SCOPED_TRACE(std::string(hanging.label) + " " + signal.name);
      unlink(started.c_str());
      const std::string git = file(
          "bin/git", std::string("#!/bin/sh\ntrap '' TERM\n") +
                         "for word; do case $word in rev-parse) " +
                         hanging.rev_parse + ";; ls-files) " +
                         hanging.ls_files + ";; esac; done\nexit 1\n");
      ASSERT_EQ(chmod(git.c_str(), 0755), 0);
      DrivenRun run;
      {
        const PathForRuns path(here + "/bin:/usr/bin:/bin");
        run = start_program(here, {TIDYSCAN_EACH_BINARY, "-j2", "."});
      }
      ASSERT_TRUE(wait_for_file(started));
      expect_ended_by(&run, signal);
      std::ifstream pids(started);
      for (pid_t pid; pids >> pid;)
        EXPECT_NE(kill(pid, 0), 0) << "git " << pid << " outlived the run";
    }
}

// Git reading a .git/config that is a FIFO with no writer waits for good:
// a stop signal sent to the run alone ends it all the same.
TEST_F(StopTest, SignalWhileGitReadsAFifoEndsTheRun) {
  if (!have("git", "--version"))
    GTEST_SKIP() << "git is not installed";
  const std::string here = dir.path.string();
  ASSERT_EQ(run_command({"git", "init", "-q", here}).status, 0);
  const std::string config = here + "/.git/config";
  ASSERT_EQ(unlink(config.c_str()), 0);
  ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
  for (const SignalCase &signal : {SIGNALS[0], SIGNALS[1]}) {
    SCOPED_TRACE(signal.name);
    DrivenRun run = start_program(here, {TIDYSCAN_EACH_BINARY, "."});
    // A writer's open succeeds once a git has the FIFO open to read; the
    // test holds it open, and git waits for what it never writes.
    int writer = -1;
    for (int i = 0; i < 60 * 1000 && writer < 0; ++i) {
      writer = open(config.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0)
        usleep(1000);
    }
    ASSERT_GE(writer, 0) << std::strerror(errno);
    expect_ended_by(&run, signal);
    close(writer);
  }
}

} // namespace
