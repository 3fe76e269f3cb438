#include "walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exclude.h"

namespace {

// The joined name of a walk's entry: the prefix, then the path below it.
void append_component(std::string *path, std::string_view component) {
  if (!path->empty() && path->back() != '/')
    path->push_back('/');
  path->append(component);
}

// The text to open: the prefix is empty for `.`.
const char *openable(const std::string &path) {
  return path.empty() ? "." : path.c_str();
}

// Reads the directory at walk->path whole, in the byte order of the names
// (std::string compares its bytes unsigned), and closes it. The errno of a
// failed open or read; 0 when it was read.
int read_level(Walk *walk) {
  DIR *directory = opendir(openable(walk->path));
  if (directory == nullptr)
    return errno;
  WalkLevel level = {{}, 0, walk->path.size()};
  while (true) {
    errno = 0;
    const dirent *entry = readdir(directory);
    if (entry == nullptr)
      break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git")
      continue;
    level.entries.push_back({std::string(name), entry->d_type});
  }
  const int error = errno;
  closedir(directory);
  if (error != 0)
    return error;
  std::sort(
      level.entries.begin(), level.entries.end(),
      [](const WalkEntry &a, const WalkEntry &b) { return a.name < b.name; });
  walk->levels.push_back(std::move(level));
  return 0;
}

// The type of an entry readdir did not tell, without following a link.
unsigned char entry_type(const char *path) {
  struct stat status;
  if (lstat(path, &status) != 0)
    return DT_UNKNOWN;
  if (S_ISREG(status.st_mode))
    return DT_REG;
  if (S_ISDIR(status.st_mode))
    return DT_DIR;
  if (S_ISLNK(status.st_mode))
    return DT_LNK;
  return DT_FIFO; // any other kind is no file to check
}

} // namespace

// What a symbolic link leads to: a regular file is checked through it; a
// directory is not entered, so that a walk never loops.
SkipReason link_skip(const char *path) {
  struct stat target;
  if (stat(path, &target) != 0)
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP
               ? SkipReason::DANGLING_LINK
               : SkipReason::NONE; // the check tells what is wrong
  if (S_ISREG(target.st_mode))
    return SkipReason::NONE;
  return S_ISDIR(target.st_mode) ? SkipReason::DIRECTORY
                                 : SkipReason::NOT_REGULAR;
}

std::string walk_prefix(const char *operand) {
  std::string prefix = operand;
  while (prefix.size() > 1 && prefix.back() == '/')
    prefix.pop_back();
  while (prefix.starts_with("./")) {
    size_t rest = 2;
    while (rest < prefix.size() && prefix[rest] == '/')
      ++rest;
    prefix.erase(0, rest);
  }
  if (prefix == ".")
    prefix.clear();
  return prefix;
}

void start_walk(Walk *walk, const char *operand, const Exclusions *exclusions) {
  walk->path = walk_prefix(operand);
  walk->levels.clear();
  walk->started = false;
  walk->exclusions = exclusions != nullptr && !exclusions->patterns.empty()
                         ? exclusions
                         : nullptr;
}

WalkStep next_walk_step(Walk *walk) {
  if (!walk->started) {
    // The operand itself, read at the first step.
    walk->started = true;
    if (walk->exclusions != nullptr && !walk->path.empty() &&
        excluded(walk->exclusions, walk->path, true))
      return {true, SkipReason::NONE, 0, {}};
    const int error = read_level(walk);
    if (error != 0)
      return {false, SkipReason::NONE, error, openable(walk->path)};
  }
  while (!walk->levels.empty()) {
    WalkLevel *level = &walk->levels.back();
    walk->path.resize(level->path_length);
    if (level->next == level->entries.size()) {
      walk->levels.pop_back();
      continue;
    }
    const WalkEntry *entry = &level->entries[level->next++];
    append_component(&walk->path, entry->name);
    unsigned char type = entry->type;
    if (type == DT_UNKNOWN)
      type = entry_type(walk->path.c_str());
    if (type == DT_DIR) {
      // Not entered: every name below it would be excluded. Its parents
      // were looked at as the walk entered them.
      if (walk->exclusions != nullptr &&
          matches_exclusion(walk->exclusions, walk->path, true))
        continue;
      const int error = read_level(walk);
      if (error != 0)
        return {false, SkipReason::NONE, error, walk->path};
      continue;
    }
    const SkipReason skip = type == DT_REG       ? SkipReason::NONE
                            : type == DT_LNK     ? link_skip(walk->path.c_str())
                            : type == DT_UNKNOWN ? SkipReason::NONE
                                                 : SkipReason::NOT_REGULAR;
    return {false, skip, 0, walk->path};
  }
  return {true, SkipReason::NONE, 0, {}};
}

bool names_directory(const char *name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}
