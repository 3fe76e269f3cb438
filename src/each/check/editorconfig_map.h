// What EditorConfig's properties make of a file's rules under
// --editorconfig: charset, end_of_line, insert_final_newline,
// trim_trailing_whitespace, max_line_length, indent_style, indent_size,
// tab_width, and our tidyscan, tidyscan_accept and tidyscan_blank_at_eof
// mapped onto the command line's settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan.h"

// What a file's properties start from: the command line's settings.
struct EditorConfigBase {
  std::vector<int64_t> accepted; // --accept=, in command-line order
  int64_t max_junk;
  bool keep_records;
  TextRules text;  // --utf8 and --crlf
  std::string cwd; // the working directory, for names that are not absolute
  // --editorconfig-above: .editorconfig files up to the file system's root
  // count, not only those up to the tree's top.
  bool above = false;
  // The directory operands, absolute: outside a git work tree, the highest
  // of them and the working directory that holds a file is its tree's top.
  std::vector<std::string> operand_directories = {};
  bool latin1 = false;  // --latin1: bytes 160 to 255 are acceptable
  bool summary = false; // --summary: only counts and firsts are written
};

// The rules the settings `base` make of themselves, for a file without
// properties.
ScanRules rules_from_settings(const EditorConfigBase *base);

// One file's rules as its properties make them.
struct FileRules {
  ScanRules rules;
  bool report_missing_line_feed; // insert_final_newline is not false
  bool skip;                     // tidyscan = skip, or utf16
  // Why the file cannot be checked: a malformed value of one of our own
  // properties or of those that turn a layout rule on, or a .editorconfig
  // that could not be read; empty when there is none.
  std::string fault;
  bool utf16 = false; // charset = utf-16be or utf-16le
  // The fault is a .editorconfig that could not be read, the same for every
  // file below it: the run tells it whole once, and shortly after that.
  bool fault_shared = false;
};

// Every property (name, value) EditorConfig gives a file, in its order.
using EditorConfigProperties = std::vector<std::pair<std::string, std::string>>;

// The rules that `properties` make of the settings `base`.
FileRules rules_from_properties(const EditorConfigBase *base,
                                const EditorConfigProperties &properties);

// One line for each line of the .editorconfig `bytes`, at `path`, that gives
// a property of EditorConfig's we use a value it does not take: its path,
// line, property and value, and the values it takes. EditorConfig ignores
// such a value, and so does the run.
std::vector<std::string> unknown_value_notes(std::string_view path,
                                             std::string_view bytes);
