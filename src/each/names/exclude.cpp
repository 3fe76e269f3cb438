/*
 * Turns exclude patterns into compiled globs and tests names against them. add_exclusion parses
 * and stores each pattern, and the queries then scan that list. excluded puts a name's parent
 * directories and then the name itself through matches_exclusion, while excluded_if_directory
 * repeats that query as if the name were a directory.
 */
#include "exclude.h"

#include "file_names.h"

namespace {

// A match cut short by the stop flag counts as one: the name is passed
// over, and nothing more is done for it while the run ends.
bool pattern_matches(const ExcludePattern *pattern, std::string_view name,
                     bool is_directory, const std::atomic<bool> *stop) {
  if (pattern->directory_only && !is_directory)
    return false;
  // An unanchored pattern sees the last component alone: "*.o" is tried on "a.o" for the name
  // "src/a.o".
  const size_t slash = name.rfind('/');
  const std::string_view matched =
      pattern->anchored || slash == std::string_view::npos
          ? name
          : name.substr(slash + 1);
  return glob_match(pattern->glob, matched, stop) != GlobAnswer::NO_MATCH;
}

} // namespace

bool add_exclusion(Exclusions *exclusions, std::string_view pattern,
                   std::string *fault) {
  // Quoted as names are, so that the message stays one line.
  const std::string shown = shown_name(pattern);
  if (pattern.empty()) {
    *fault = "--exclude= needs a value";
    return false;
  }
  if (pattern.front() == '!') {
    *fault = "--exclude= has no negation (\\! for a name that starts with "
             "'!'): " +
             shown;
    return false;
  }
  ExcludePattern parsed = {{}, false, false};
  std::string_view glob = pattern;
  // A trailing '/' asks for directories.
  if (glob.size() >= 2 && glob.back() == '/' && glob[glob.size() - 2] != '\\') {
    parsed.directory_only = true;
    glob.remove_suffix(1);
  }
  // Looked for after the trailing '/' is cut and before the leading one is: "src/" stays
  // unanchored, while "/src" is anchored and compiled as "src".
  parsed.anchored = glob.find('/') != std::string_view::npos;
  if (!glob.empty() && glob.front() == '/')
    glob.remove_prefix(1);
  // "/" and "//" end up empty here, and "a//" still ends with '/'.
  if (glob.empty() || glob.back() == '/') {
    *fault = "--exclude= matches no name: " + shown;
    return false;
  }
  std::string problem;
  if (!compile_glob(glob, GlobDialect::GITIGNORE, &parsed.glob, &problem)) {
    *fault = "--exclude= " + problem + ": " + shown;
    return false;
  }
  // Reached once the glob has compiled, so a refused pattern leaves `exclusions` as it was.
  exclusions->any_directory_only =
      exclusions->any_directory_only || parsed.directory_only;
  exclusions->patterns.push_back(std::move(parsed));
  return true;
}

bool matches_exclusion(const Exclusions *exclusions, std::string_view name,
                       bool is_directory) {
  // With no negation the order of the patterns cannot change the answer, so the first match
  // settles it.
  for (const ExcludePattern &pattern : exclusions->patterns)
    if (pattern_matches(&pattern, name, is_directory, exclusions->stop))
      return true;
  return false;
}

// For "a/b/c" it tries "a" and "a/b" as directories, then the whole name with the caller's
// `is_directory`.
bool excluded(const Exclusions *exclusions, std::string_view name,
              bool is_directory) {
  if (exclusions == nullptr || exclusions->patterns.empty())
    return false;
  name = without_dot_prefix(name);
  // The directories the name runs through first, as git meets them.
  for (size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1))
    if (slash != 0 &&
        matches_exclusion(exclusions, name.substr(0, slash), true))
      return true;
  return matches_exclusion(exclusions, name, is_directory);
}

bool excluded_if_directory(const Exclusions *exclusions,
                           std::string_view name) {
  // Patterns without a trailing '/' answer alike for files and directories, so with none that has
  // one a second look would tell nothing new.
  if (exclusions == nullptr || !exclusions->any_directory_only)
    return false;
  return excluded(exclusions, name, true);
}
