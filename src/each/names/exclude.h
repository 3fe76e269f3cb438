// --exclude=GLOB: .gitignore patterns without negation, compiled once in
// git's dialect of glob/ and matched against names as given (operands,
// listed names, walked names).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "glob.h"

struct ExcludePattern {
  Glob glob;           // without the leading '/' and the trailing '/'
  bool anchored;       // held a '/' before its end: matched from the start
  bool directory_only; // ended with '/'
};

struct Exclusions {
  std::vector<ExcludePattern> patterns;
  bool any_directory_only;
  // The run's stop flag, or null: once it is set a match gives up and the
  // name counts as excluded, so that nothing more is done for it.
  const std::atomic<bool> *stop = nullptr;
};

// Adds `pattern` to `exclusions`. On a malformed pattern (empty, a leading
// '!', an unclosed '[', a trailing '\', nothing but slashes) returns false
// with `fault` set to a one-line message.
bool add_exclusion(Exclusions *exclusions, std::string_view pattern,
                   std::string *fault);

// Whether `name` itself matches a pattern; `is_directory` says whether it
// names a directory. A walk that does not enter excluded directories asks
// this of each entry, by its path from where the walk started.
bool matches_exclusion(const Exclusions *exclusions, std::string_view name,
                       bool is_directory);

// Whether `name` or one of the directories it runs through is excluded, as
// git sees a path inside an ignored directory: for names given whole. A
// leading "./" is dropped first. Null `exclusions`: nothing is.
bool excluded(const Exclusions *exclusions, std::string_view name,
              bool is_directory);

// Whether `name` is excluded should it be a directory, where it is not as a
// file: only then is its status worth a look.
bool excluded_if_directory(const Exclusions *exclusions, std::string_view name);
