// The open of a name that a directory's walk met, on the thread that checks
// it. The walk entered every directory on the name's path without following
// a link; the open follows none there either, so that a directory swapped
// for a link after the walk read it leads nowhere outside the tree. Only the
// name's own last component may be a link: a link to a regular file is
// checked through it, as the walk says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "names.h"
#include "walk.h"

// The directory of the operand whose walk gave the names, as one thread
// keeps it open from name to name. A thread's descriptors may be its own
// (see run.cpp), so no other thread's would do.
struct OperandDirectory {
  size_t operand = SIZE_MAX; // Name::walk_operand; SIZE_MAX for none yet
  DirectoryDescriptor fd;    // -1 when it could not be opened
};

// What the open of a walked name gave.
struct WalkedOpen {
  int fd;    // the file; -1 when it was not opened
  int error; // errno of the open that failed; 0 when it was opened
  // A directory on the name's path below the operand is a symbolic link
  // now: the name is not opened through it.
  bool through_link;
  // Where the name's last component can be looked at after a failed open:
  // a directory (or AT_FDCWD) and the component's name in it; null when
  // not even the directory could be had.
  int directory;
  const char *last;
  DirectoryDescriptor parent; // when `directory` was opened for the look
};

// Whether the kernel resolves a path without following links (openat2);
// asked once per process.
bool opens_without_links();

// Opens the walked name `name` with `flags`, relative to the directory of its
// operand, which `directory` keeps for the thread (the operand itself, a link
// too, is followed, as the walk followed it). Where openat2 is missing, the
// name is opened by its whole path.
WalkedOpen open_walked(OperandDirectory *directory, const Name &name,
                       int flags);
