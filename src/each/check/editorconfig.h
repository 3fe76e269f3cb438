// --editorconfig: each file's rules from the properties that EditorConfig
// gives it, read by the EditorConfig project's own library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan.h"

// Whether this build has the library; without it --editorconfig is refused.
extern const bool EDITORCONFIG_BUILT_IN;

// What a file's properties start from: the command line's settings.
struct EditorConfigBase {
  std::vector<int64_t> accepted; // --accept=, in command-line order
  int64_t max_junk;
  bool keep_records;
  TextRules text;  // --utf8 and --crlf
  std::string cwd; // the working directory, for names that are not absolute
};

// One file's rules as its properties make them.
struct FileRules {
  ScanRules rules;
  bool report_missing_line_feed; // insert_final_newline is not false
  bool skip;                     // tidyscan = skip
  // Why the file cannot be checked: a malformed value of one of our own
  // properties, or the library's error; empty when there is none.
  std::string fault;
};

// What one thread keeps of the library's answers.
struct EditorConfigCache;
struct EditorConfigCacheEnd {
  void operator()(EditorConfigCache *cache) const;
};
using EditorConfigCachePointer =
    std::unique_ptr<EditorConfigCache, EditorConfigCacheEnd>;

// The rules for the file `name`, from the cache `*cache` (made on first use)
// or the library; they stay valid as long as the cache. Memory that runs out
// throws std::bad_alloc.
const FileRules *editorconfig_rules(const EditorConfigBase *base,
                                    EditorConfigCachePointer *cache,
                                    std::string_view name);

// Every property (name, value) the library gives a file, in its order.
using EditorConfigProperties = std::vector<std::pair<std::string, std::string>>;

// The properties behind editorconfig_rules's answer for `name`, through the
// same kept answers; none when that answer is the library's error.
const EditorConfigProperties *
editorconfig_properties(const EditorConfigBase *base,
                        EditorConfigCachePointer *cache, std::string_view name);

// `name` made absolute from `cwd` and freed of "." and ".." components and
// repeated slashes by their text alone, without resolving links (as Python's
// os.path.abspath does), since the library looks for .editorconfig files in
// the directories the text names.
std::string editorconfig_path(std::string_view cwd, std::string_view name);
