// tidyscan-each: tidyscan's check of every file named, in one process, on
// as many threads as the process may use.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "options.h"
#include "output.h"
#include "run.h"

#ifndef TIDYSCAN_VERSION
#define TIDYSCAN_VERSION "unknown"
#endif

namespace {

constexpr int FAILURE_STATUS = 255;

std::string usage() {
  return "Usage: tidyscan-each [options] [--] FILE...\n"
         "       tidyscan-each [options] --files0-from=F\n"
         "Checks every FILE as tidyscan does, each line behind its name.\n"
         "  --accept=N[,N...]   accept these byte values too\n"
         "  --maxjunk=N         report at most N bad bytes a file (0: all; "
         "default 1)\n"
         "  --summary           count the bad bytes of each file\n"
         "  --quiet             write nothing; the exit status tells\n"
         "  --format=NAME       " +
         output_format_names() +
         "\n"
         "  --skip-non-regular  pass over directories, FIFOs, devices and "
         "dangling\n"
         "                      symlinks\n"
         "  -j N, --jobs=N      threads (default: the CPUs it may run on)\n"
         "  --files0-from=F     the names, each ended by a zero byte, from F "
         "(-: standard\n"
         "                      input)\n"
         "  --help, --version\n"
         "Options stand anywhere before \"--\", each at most once; "
         "--maxjunk=, --summary\n"
         "and --quiet exclude each other.\n"
         "Exit status: bitwise OR of the files' statuses (0, 1, 128, 129; "
         "255 when a\n"
         "file could not be checked).\n";
}

void write_text(int fd, const std::string &text) {
  write_all(fd, text.data(), text.size());
}

int complain(const std::string &message) {
  write_text(STDERR_FILENO, "tidyscan-each: " + message + "\n");
  return FAILURE_STATUS;
}

int show(const std::string &text) {
  const int error = write_all(STDOUT_FILENO, text.data(), text.size());
  if (error == 0)
    return 0;
  return complain(std::string("write error: ") + std::strerror(error));
}

// A closed standard descriptor gets a stand-in that fails every use in its
// direction, so that no checked file takes its number and output to it
// still fails.
void fill_closed_standard_descriptors() {
  const int unusable_modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      open("/dev/null", unusable_modes[fd]);
}

int32_t cpus_available() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
    return 1;
  return std::min(std::max(CPU_COUNT(&cpus), 1), MOST_JOBS);
}

int open_list(const char *name) {
  if (std::strcmp(name, "-") == 0)
    return STDIN_FILENO;
  return open(name, O_RDONLY | O_CLOEXEC);
}

// -j caps all threads: a big file gets the share of them that the files
// checked at the same time leave, so one big operand gets them all and a
// list, which keeps every worker busy, gets one each.
unsigned scan_threads_per_file(const EachOptions *options, int32_t jobs) {
  const int32_t workers =
      worker_count(jobs, options->files0_from != nullptr
                             ? -1
                             : static_cast<int64_t>(options->names.size()));
  return static_cast<unsigned>(jobs / std::max(1, workers));
}

int run(const EachOptions *options) {
  NameList list;
  if (options->files0_from != nullptr) {
    const int fd = open_list(options->files0_from);
    if (fd < 0)
      return complain(std::string(options->files0_from) + ": " +
                      std::strerror(errno));
    start_name_list(&list, fd);
  }
  ScanRules rules;
  build_rules(&rules, &options->settings,
              options->accepted.empty() ? nullptr : &options->accepted[0]);
  const OutputFormat *format =
      options->settings.quiet ? nullptr : options->format;
  const int32_t jobs = options->jobs != 0 ? options->jobs : cpus_available();
  const CheckSettings check = {&rules, format, options->settings.summary,
                               options->skip_non_regular,
                               scan_threads_per_file(options, jobs)};
  NameSource names = options->files0_from != nullptr
                         ? listed_names(&list)
                         : operand_names(&options->names);
  const RunPlan plan = {&check,
                        format,
                        jobs,
                        cpus_available(),
                        &names,
                        options->files0_from,
                        isatty(STDERR_FILENO) == 1};
  const uint8_t status = run_checks(&plan);
  if (options->files0_from != nullptr && list.fd != STDIN_FILENO)
    close(list.fd);
  return status;
}

} // namespace

int main(int argc, char **argv) {
  fill_closed_standard_descriptors();
  if (argc < 2) {
    write_text(STDERR_FILENO, usage());
    return FAILURE_STATUS;
  }
  EachOptions options;
  std::string fault;
  if (!read_each_options(argc, argv, &options, &fault))
    return complain(fault);
  if (options.action == EachAction::HELP)
    return show(usage());
  if (options.action == EachAction::VERSION)
    return show("tidyscan-each " TIDYSCAN_VERSION "\n");
  return run(&options);
}
