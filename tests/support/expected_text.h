// The texts that tidyscan writes, as the tests expect them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

inline const std::string USAGE =
    "Usage: tidyscan [options] <file>\n"
    "Legend of options as below:\n"
    "[--accept=<ASCII1>[,<ASCII2>]]\n"
    "[--maxjunk=<MAX>]\n"
    "[--summary]\n"
    "[--quiet]\n"
    "If you specify multiple <file> paths, only the first is considered.\n"
    "All optional arguments are max-once.\n"
    "Mutually exclusive options: --maxjunk|--summary|--quiet\n"
    "Default maxjunk value is 1; use 0 for unlimited.\n";

inline const std::string NOEOL = "<file> is NOEOL\n";
inline const std::string BARE_CHECK = "Aborting ! Runtime check failed";

// The two report lines of one bad byte.
inline std::string pair(int value, int64_t offset, int64_t line,
                        int64_t column) {
  return "Bad ASCII (decimal " + std::to_string(value) + ") at offset " +
         std::to_string(offset) + "\n<Coordinates : line " +
         std::to_string(line) + " ; column " + std::to_string(column) + ">\n";
}

// Every line of `text` behind "NAME: ", as tidyscan-each writes it.
inline std::string behind(const std::string &name, const std::string &text) {
  std::istringstream lines(text);
  std::string line, result;
  while (std::getline(lines, line))
    result += name + ": " + line + "\n";
  return result;
}

#ifdef TIDYSCAN_SOURCE_DIR
// The line of the first check holding `snippet` in the command-line source,
// after the line that holds `after` (a function's head, say).
inline int site_of(const std::string &snippet, const std::string &after = "") {
  std::ifstream source(TIDYSCAN_SOURCE_DIR "/src/tidyscan/tidyscan.cpp");
  std::string text;
  int number = 0;
  bool searching = after.empty();
  while (std::getline(source, text)) {
    ++number;
    if (!searching && text.find(after) != std::string::npos)
      searching = true;
    else if (searching && text.find(snippet) != std::string::npos)
      return number;
  }
  ADD_FAILURE() << "no check site " << snippet << " after " << after;
  return 0;
}

// What a failed located check in the command line writes.
inline std::string located(const std::string &snippet,
                           const std::string &after = "") {
  return "Aborting ! Runtime check failed at line " +
         std::to_string(site_of(snippet, after)) + " of file tidyscan.cpp\n" +
         USAGE;
}
#endif
