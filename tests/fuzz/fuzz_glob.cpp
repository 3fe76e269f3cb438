// Fuzzes the glob library with random patterns and texts of both dialects:
// no crash, a malformed pattern only where git's dialect has one, and the
// same answer from a glob's steps as bit sets and one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "glob.h"

// The first byte picks the dialect; a zero byte ends the pattern, and the
// rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const GlobDialect dialect =
      data[0] % 2 == 0 ? GlobDialect::GITIGNORE : GlobDialect::EDITORCONFIG;
  const std::string_view input(reinterpret_cast<const char *>(data) + 1,
                               size - 1);
  const size_t end = input.find('\0');
  const std::string_view pattern = input.substr(0, end);
  const std::string_view text = end == std::string_view::npos
                                    ? std::string_view()
                                    : input.substr(end + 1);
  Glob glob;
  std::string fault;
  if (!compile_glob(pattern, dialect, &glob, &fault)) {
    if (dialect == GlobDialect::EDITORCONFIG || fault.empty())
      std::abort();
    return 0;
  }
  const GlobAnswer answer = glob_match(glob, text, nullptr);
  glob.words = 0;
  if (glob_match(glob, text, nullptr) != answer)
    std::abort();
  return 0;
}
