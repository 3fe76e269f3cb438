// The walk of a directory operand: the names below it, each directory's
// entries in the byte order of their names, a directory's files where it
// stands (depth first), and what is no file to check (a link to a
// directory, a dangling link, a FIFO, a socket, a device) met but never
// opened or entered. `.git` entries are left out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "exclude.h"
#include "format.h"

// One entry of a directory read, waiting for its turn.
struct WalkEntry {
  std::string name;
  unsigned char type; // the d_type readdir gave, DT_UNKNOWN when it gave none
};

// A directory read whole and closed, so that the open handles never pile up
// with the depth: its entries in order, and how far the walk has gone.
struct WalkLevel {
  std::vector<WalkEntry> entries;
  size_t next;
  size_t path_length; // of the directory's prefix in Walk::path, "/" included
};

struct Walk {
  std::string path; // the directory being read, then the entry met
  std::vector<WalkLevel> levels;
  bool started; // the operand has been read
  // --exclude=: an excluded directory is not entered. Null for none.
  const Exclusions *exclusions;
};

// What the walk met next.
struct WalkStep {
  bool ended;            // nothing more below the operand
  SkipReason skip;       // NONE for a name to check
  int error;             // errno of a directory that could not be read; or 0
  std::string_view name; // into Walk::path, until the next step
};

// The operand's name as the walk's names begin: without its trailing `/`s
// and its leading `./`, so that `.` gives names as git ls-files writes them.
std::string walk_prefix(const char *operand);

// Starts the walk below the directory `operand`, which enters no directory
// that `exclusions` (null for none) excludes, the operand included.
void start_walk(Walk *walk, const char *operand, const Exclusions *exclusions);

// The next name below the operand.
WalkStep next_walk_step(Walk *walk);

// Whether `name` names a directory, through a symbolic link too, as an
// operand that is walked rather than checked.
bool names_directory(const char *name);

// What a symbolic link at `path` leads to: NONE for a regular file, checked
// through the link; a skip reason for a directory (never entered, so that a
// walk never loops), for anything else, or for nothing.
SkipReason link_skip(const char *path);
