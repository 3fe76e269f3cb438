#include "walked_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

// No link is followed. A walked name has no `..`, so that this alone keeps
// the open below the operand; RESOLVE_BENEATH would say it again at a cost:
// its last check takes the lock of the mounts, which every thread shares.
constexpr uint64_t BELOW = RESOLVE_NO_SYMLINKS;

// glibc (2.36) has no wrapper for openat2.
int open_below(int directory, const char *path, int flags) {
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = BELOW;
  return static_cast<int>(
      syscall(SYS_openat2, directory, path, &how, sizeof how));
}

// openat2 came with Linux 5.6; a seccomp filter (that of many containers)
// may refuse it with ENOSYS or EPERM. Any other answer means it is there.
bool probe_openat2() {
  const int fd = open_below(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  return errno != ENOSYS && errno != EPERM;
}

// The operand's directory for the thread, opened where the last name came
// from another operand (and never again while its names come).
int operand_descriptor(OperandDirectory *directory, const Name &name) {
  if (directory->operand != name.walk_operand) {
    // Told as the operand's only once its descriptor is in place: the
    // string may fail to be had.
    const std::string operand(name.text, name.operand_length);
    directory->fd =
        DirectoryDescriptor(open(operand.empty() ? "." : operand.c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
    directory->operand = name.walk_operand;
  }
  return directory->fd.get();
}

// Where the path below the operand starts in the name: past the operand
// and the `/` the walk joined to it (which `/` itself ends with).
const char *below_operand(const Name &name) {
  size_t at = name.operand_length;
  if (at != 0 && name.text[at - 1] != '/')
    ++at;
  return name.text + at;
}

// `result` with what an open just gave, errno with it.
WalkedOpen opened(WalkedOpen result, int fd) {
  result.fd = fd;
  result.error = fd < 0 ? errno : 0;
  return result;
}

} // namespace

bool opens_without_links() {
  static const bool usable = probe_openat2();
  return usable;
}

WalkedOpen open_walked(OperandDirectory *directory, const Name &name,
                       int flags) {
  WalkedOpen result = {-1, 0, false, AT_FDCWD, name.text, {}};
  // Without openat2, or without the operand's directory, the name is opened
  // as before: a directory on its path that became a link since the walk
  // read it is followed there.
  const int top =
      opens_without_links() ? operand_descriptor(directory, name) : -1;
  if (top < 0) {
    const int fd_whole = open(name.text, flags);
    return opened(std::move(result), fd_whole);
  }
  const char *below = below_operand(name);
  const int fd = open_below(top, below, flags);
  if (fd >= 0)
    return opened(std::move(result), fd);
  // A last component that is a link (ELOOP), or whatever failed, is opened
  // or looked at again from its directory, which is reached without links.
  const char *slash = std::strrchr(below, '/');
  result.directory = top;
  result.last = slash != nullptr ? slash + 1 : below;
  if (slash != nullptr) {
    const std::string path(below, static_cast<size_t>(slash - below));
    result.parent = DirectoryDescriptor(
        open_below(top, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (result.parent.get() < 0) {
      result.error = errno;
      result.through_link = result.error == ELOOP;
      result.last = nullptr;
      return result;
    }
    result.directory = result.parent.get();
  }
  const int fd_there = openat(result.directory, result.last, flags);
  return opened(std::move(result), fd_there);
}
