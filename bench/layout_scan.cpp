// A bench driver for the layout rules in the scan library, until the
// programs have their options: scans one file as tidyscan does (--summary,
// the byte rule, all CPUs unless told) with the rules named, and prints the
// count of findings and the status.
//
//   layout_scan [--utf8] [--every] [--threads=N] FILE
//
// --every turns every layout rule on that plain text can pass: trailing
// white space, blank lines at the end, line ends all of one kind, no final
// line feed wanted, no byte order mark, lines of 100 columns at most and
// indentation by tabs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "scan.h"

int main(int argc, char **argv) {
  TextRules text = {};
  unsigned threads = usable_cpu_count();
  const char *path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--utf8") == 0) {
      text.utf8 = true;
    } else if (std::strcmp(argv[i], "--every") == 0) {
      text.layout = {true,
                     true,
                     LineEndRule::SAME,
                     FinalLineFeed::FORBID,
                     false,
                     ByteOrderMark::FORBID,
                     100,
                     IndentRule::TABS,
                     8};
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = static_cast<unsigned>(std::atoi(argv[i] + 10));
    } else {
      path = argv[i];
    }
  }
  const int fd = path != nullptr ? open(path, O_RDONLY) : -1;
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    std::fprintf(stderr, "usage: layout_scan [--utf8] [--every] "
                         "[--threads=N] FILE\n");
    return 255;
  }
  const ScanRules rules = make_text_scan_rules({}, NO_LIMIT, false, text);
  auto buffers = std::make_unique<ScanBuffers>();
  const ScanOutcome outcome = scan_open_file(
      fd, status.st_size, &rules, buffers.get(),
      {[](void *, const BadByte *, size_t) { return true; }, nullptr},
      {.threads = threads});
  std::printf("%lld findings, status %d",
              static_cast<long long>(outcome.junk_count), outcome.status);
  if (outcome.junk_count > 0)
    std::printf(", the first of rule %d at offset %lld",
                static_cast<int>(outcome.first.rule),
                static_cast<long long>(outcome.first.offset));
  std::printf("\n");
  return 0;
}
