// The output formats of tidyscan-each. Each worker appends one file's
// findings to that file's own text, and the texts are written out whole in
// the order of the names; run_start and run_end frame the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan.h"

struct OutputFormat {
  const char *name; // as in --format=NAME
  // Written between two non-empty file texts, for formats whose findings
  // are the elements of one array (SARIF, Code Climate); null otherwise.
  const char *separator;
  void (*run_start)(std::string *out);
  void (*bad_bytes)(std::string *out, std::string_view file,
                    const BadByte *records, size_t count);
  void (*no_final_line_feed)(std::string *out, std::string_view file);
  // Only under --summary; `first` is null when `bad` is 0.
  void (*summary)(std::string *out, std::string_view file, int64_t bad,
                  int64_t total, const BadByte *first);
  // The file could not be checked; `reason` is the text that also goes to
  // standard error behind "FILE: ".
  void (*not_checked)(std::string *out, std::string_view file,
                      std::string_view reason);
  // After all of one file's findings, with its status (0, 1, 128, 129, 255).
  void (*file_end)(std::string *out, std::string_view file, uint8_t status);
  void (*run_end)(std::string *out, int64_t files, uint8_t status);
  // The records' columns are in Unicode code points rather than bytes.
  bool code_point_columns;
};

// The format named `name`, or null for an unknown name.
const OutputFormat *output_format_named(std::string_view name);

// The names of all formats, separated by ", ", for messages and --help.
std::string output_format_names();
