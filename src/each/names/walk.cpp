#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "exclude.h"
#include "file_names.h"

DirectoryDescriptor &
DirectoryDescriptor::operator=(DirectoryDescriptor &&other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int DirectoryDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void DirectoryDescriptor::reset() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

namespace {

// A directory below the operand is opened where its parent's descriptor
// finds it, and never through a link: a link met there is no directory.
constexpr int BELOW_FLAGS =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// The operand itself may be a link to a directory: it is walked.
constexpr int OPERAND_FLAGS = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Room for the entries of one read of a directory.
constexpr size_t DIRECTORY_READ_SIZE = 32 * 1024;

// The text to open: the prefix is empty for `.`.
const char *openable(const std::string &path) {
  return path.empty() ? "." : path.c_str();
}

// The entries of the open directory `fd` into `entries`.
bool keep_entry(void *context, std::string_view name, unsigned char type) {
  if (name != "." && name != ".." && name != ".git")
    static_cast<std::vector<WalkEntry> *>(context)->push_back(
        {std::string(name), type});
  return true;
}

int read_entries(int fd, std::vector<char> *buffer,
                 std::vector<WalkEntry> *entries) {
  return read_directory(fd, buffer, keep_entry, entries);
}

// Past this many open levels the shallowest ones are closed, their device
// and inode kept to tell them again when they are opened anew.
void keep_few_open(Walk *walk) {
  if (walk->levels.size() <= MOST_WALK_DESCRIPTORS)
    return;
  size_t open = 0;
  for (const WalkLevel &level : walk->levels)
    open += level.fd.get() >= 0 ? 1 : 0;
  // The operand's level is kept: every other can be opened again from it.
  for (size_t i = 1; open > MOST_WALK_DESCRIPTORS && i < walk->levels.size();
       ++i) {
    WalkLevel *level = &walk->levels[i];
    if (level->fd.get() < 0)
      continue;
    struct stat status;
    if (fstat(level->fd.get(), &status) == 0) {
      level->device = status.st_dev;
      level->inode = status.st_ino;
    }
    level->fd.reset();
    --open;
  }
}

// Reads the open directory `fd` whole, in the byte order of the names
// (std::string compares its bytes unsigned), as the walk's next level. The
// errno of a failed read; 0 when it was read.
int read_level(Walk *walk, DirectoryDescriptor fd) {
  WalkLevel level = {{}, 0, walk->path.size(), {}, 0, 0};
  const int error = read_entries(fd.get(), &walk->buffer, &level.entries);
  if (error != 0)
    return error;
  std::sort(
      level.entries.begin(), level.entries.end(),
      [](const WalkEntry &a, const WalkEntry &b) { return a.name < b.name; });
  level.fd = std::move(fd);
  walk->levels.push_back(std::move(level));
  keep_few_open(walk);
  return 0;
}

// The descriptor of the deepest level, opened again from the nearest
// ancestor that kept its own where it was closed: each directory on the
// way by its name in its parent, without following a link, and the same
// directory as the one read (by device and inode). -1 with `error` set
// when it is not to be had; a directory that is no longer the one read is
// gone (ENOENT).
int deepest_descriptor(Walk *walk, int *error) {
  const size_t deepest = walk->levels.size() - 1;
  if (walk->levels[deepest].fd.get() >= 0)
    return walk->levels[deepest].fd.get();
  size_t kept = deepest;
  while (walk->levels[kept].fd.get() < 0)
    --kept;
  for (size_t i = kept + 1; i <= deepest; ++i) {
    const WalkLevel &parent = walk->levels[i - 1];
    const std::string &name = parent.entries[parent.next - 1].name;
    DirectoryDescriptor fd(openat(parent.fd.get(), name.c_str(), BELOW_FLAGS));
    if (fd.get() < 0) {
      *error = errno;
      return -1;
    }
    struct stat status;
    if (fstat(fd.get(), &status) != 0) {
      *error = errno;
      return -1;
    }
    WalkLevel *level = &walk->levels[i];
    if (status.st_dev != level->device || status.st_ino != level->inode) {
      *error = ENOENT;
      return -1;
    }
    level->fd = std::move(fd);
  }
  keep_few_open(walk);
  return walk->levels[deepest].fd.get();
}

// The type of the entry `name` of the directory `directory` as it is now,
// without following a link: DT_UNKNOWN when it cannot be looked at.
unsigned char type_now(int directory, const char *name) {
  struct stat status;
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return DT_UNKNOWN;
  if (S_ISREG(status.st_mode))
    return DT_REG;
  if (S_ISDIR(status.st_mode))
    return DT_DIR;
  if (S_ISLNK(status.st_mode))
    return DT_LNK;
  return DT_FIFO; // any other kind is no file to check
}

// An entry that is no directory to enter: a name to check, or what it is
// skipped for.
SkipReason entry_skip(int directory, const char *name, unsigned char type) {
  if (type == DT_REG || type == DT_UNKNOWN)
    return SkipReason::NONE; // an unknown one: the check tells what is wrong
  if (type == DT_LNK)
    return link_skip(directory, name);
  return SkipReason::NOT_REGULAR;
}

// Whether the operand is a directory of its own, not a link to one, as an
// --exclude= pattern for directories sees it (and git).
bool is_own_directory(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The operand itself, read at the first step: false once the walk is over
// before it began, `step` telling whether anything is to be reported.
bool read_operand(Walk *walk, WalkStep *step) {
  walk->started = true;
  if (walk->exclusions != nullptr && !walk->path.empty() &&
      excluded(walk->exclusions, walk->path, is_own_directory(walk->path))) {
    *step = {true, SkipReason::NONE, 0, {}};
    return false;
  }
  DirectoryDescriptor fd(open(openable(walk->path), OPERAND_FLAGS));
  const int error = fd.get() < 0 ? errno : read_level(walk, std::move(fd));
  if (error == 0)
    return true;
  *step = {false, SkipReason::NONE, error, openable(walk->path)};
  return false;
}

} // namespace

int read_directory(int fd, std::vector<char> *buffer,
                   bool (*take)(void *context, std::string_view name,
                                unsigned char type),
                   void *context) {
  buffer->resize(DIRECTORY_READ_SIZE);
  while (true) {
    const ssize_t got = getdents64(fd, buffer->data(), buffer->size());
    if (got < 0)
      return errno;
    if (got == 0)
      return 0;
    for (ssize_t at = 0; at < got;) {
      dirent64 head;
      std::memcpy(&head, buffer->data() + at, offsetof(dirent64, d_name));
      const char *name = buffer->data() + at + offsetof(dirent64, d_name);
      at += head.d_reclen;
      if (!take(context, name, head.d_type))
        return 0;
    }
  }
}

// What a symbolic link leads to: a regular file is checked through it; a
// directory is not entered, so that a walk never loops.
SkipReason link_skip(int directory, const char *name) {
  struct stat target;
  if (fstatat(directory, name, &target, 0) != 0)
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
  prefix = std::string(without_dot_prefix(prefix));
  if (prefix == ".")
    prefix.clear();
  return prefix;
}

void start_walk(Walk *walk, const char *operand, const Exclusions *exclusions) {
  walk->path = walk_prefix(operand);
  walk->prefix_length = walk->path.size();
  walk->levels.clear();
  walk->started = false;
  walk->exclusions = exclusions != nullptr && !exclusions->patterns.empty()
                         ? exclusions
                         : nullptr;
}

WalkStep next_walk_step(Walk *walk) {
  WalkStep step = {};
  if (!walk->started && !read_operand(walk, &step))
    return step;
  while (!walk->levels.empty()) {
    WalkLevel *level = &walk->levels.back();
    walk->path.resize(level->path_length);
    if (level->next == level->entries.size()) {
      walk->levels.pop_back();
      continue;
    }
    const WalkEntry *entry = &level->entries[level->next++];
    unsigned char type = entry->type;
    if (type == DT_REG) {
      append_joined_name(&walk->path, entry->name);
      return {false, SkipReason::NONE, 0, walk->path};
    }
    // What is not known to be a regular file is looked at, or entered,
    // relative to its directory.
    int error = 0;
    const int directory = deepest_descriptor(walk, &error);
    if (directory < 0) {
      // The directory is no longer the one read: the rest of it is not met.
      level->next = level->entries.size();
      return {false, SkipReason::NONE, error, openable(walk->path)};
    }
    append_joined_name(&walk->path, entry->name);
    const char *name = entry->name.c_str();
    if (type == DT_UNKNOWN)
      type = type_now(directory, name);
    if (type == DT_DIR) {
      // Not entered: every name below it would be excluded. Its parents
      // were looked at as the walk entered them.
      if (walk->exclusions != nullptr &&
          matches_exclusion(walk->exclusions, walk->path, true))
        continue;
      // Too long a name to open, as the directory's whole path would be.
      if (walk->path.size() >= PATH_MAX)
        return {false, SkipReason::NONE, ENAMETOOLONG, walk->path};
      DirectoryDescriptor fd(openat(directory, name, BELOW_FLAGS));
      error = fd.get() < 0 ? errno : read_level(walk, std::move(fd));
      if (error == 0)
        continue;
      // A link, or a file, where the directory was read: what it is now.
      if (error == ELOOP || error == ENOTDIR)
        type = type_now(directory, name);
      if (type == DT_DIR)
        return {false, SkipReason::NONE, error, walk->path};
    }
    return {false, entry_skip(directory, name, type), 0, walk->path};
  }
  return {true, SkipReason::NONE, 0, {}};
}

bool names_directory(const char *name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}
