// The walk of a directory operand: the names below it, each directory's
// entries in the byte order of their names, a directory's files where it
// stands (depth first), and what is no file to check (a link to a
// directory, a dangling link, a FIFO, a socket, a device) met but never
// opened or entered. `.git` entries are left out.
//
// The walk stays inside the tree: each directory is opened relative to its
// parent's descriptor without following a link, so that a directory
// swapped for a link while the walk runs is met as the link it has become,
// never entered.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exclude.h"
#include "format.h"

// One entry of a directory read, waiting for its turn.
struct WalkEntry {
  std::string name;
  unsigned char type; // the d_type the directory gave, DT_UNKNOWN for none
};

// A directory's descriptor, closed with it.
class DirectoryDescriptor {
public:
  DirectoryDescriptor() = default;
  explicit DirectoryDescriptor(int fd) : fd_(fd) {}
  DirectoryDescriptor(DirectoryDescriptor &&other) noexcept
      : fd_(other.release()) {}
  DirectoryDescriptor &operator=(DirectoryDescriptor &&other) noexcept;
  DirectoryDescriptor(const DirectoryDescriptor &) = delete;
  DirectoryDescriptor &operator=(const DirectoryDescriptor &) = delete;
  ~DirectoryDescriptor() { reset(); }
  int get() const { return fd_; }
  int release();
  void reset();

private:
  int fd_ = -1;
};

// A directory read whole, its entries in order and how far the walk has
// gone. Its descriptor stays open while the walk is below it, for the
// opens of its subdirectories, but for the shallow ones of a deep walk:
// those are closed, and opened again from a kept ancestor when the walk
// comes back to them, checked to be the directory that was read.
struct WalkLevel {
  std::vector<WalkEntry> entries;
  size_t next;
  size_t path_length; // of the directory's prefix in Walk::path, "/" included
  DirectoryDescriptor fd; // closed (-1) when the walk holds too many
  dev_t device;           // of the directory, kept once fd is closed
  ino_t inode;
};

struct Walk {
  std::string path;     // the directory being read, then the entry met
  size_t prefix_length; // of the operand's name in path (walk_prefix)
  std::vector<WalkLevel> levels;
  bool started; // the operand has been read
  // --exclude=: an excluded directory is not entered. Null for none.
  const Exclusions *exclusions;
  std::vector<char> buffer; // for the reads of directories
};

// What the walk met next.
struct WalkStep {
  bool ended;            // nothing more below the operand
  SkipReason skip;       // NONE for a name to check
  int error;             // errno of a directory that could not be read; or 0
  std::string_view name; // into Walk::path, until the next step
};

// The most directory descriptors a walk keeps open, however deep it goes.
constexpr size_t MOST_WALK_DESCRIPTORS = 32;

// The operand's name as the walk's names begin: without its trailing `/`s
// and its leading `./`, so that `.` gives names as git ls-files writes them.
std::string walk_prefix(const char *operand);

// Starts the walk below the directory `operand`, which enters no directory
// that `exclusions` (null for none) excludes. The operand itself is
// excluded as a directory only where it is one, not a link to one.
void start_walk(Walk *walk, const char *operand, const Exclusions *exclusions);

// The next name below the operand.
WalkStep next_walk_step(Walk *walk);

// Reads the entries of the open directory `fd` through getdents64, which
// costs no look at the directory's status as opendir's does, handing each
// name and d_type (DT_UNKNOWN where the file system tells none) to `take`
// until it returns false. The errno of a failed read; 0 once all were read
// or `take` had enough.
int read_directory(int fd, std::vector<char> *buffer,
                   bool (*take)(void *context, std::string_view name,
                                unsigned char type),
                   void *context);

// Whether `name` names a directory, through a symbolic link too, as an
// operand that is walked rather than checked.
bool names_directory(const char *name);

// What a symbolic link `name` in the directory `directory` (a descriptor,
// or AT_FDCWD) leads to: NONE for a regular file, checked through the link;
// a skip reason for a directory (never entered, so that a walk never
// loops), for anything else, or for nothing.
SkipReason link_skip(int directory, const char *name);
