// The names to check: the operands, or the names of a --files0-from= list,
// read a block at a time (names end at a zero byte, and a last name without
// one counts too), with the names below a directory operand in its place:
// git's list of them inside a work tree, else a walk. All come through one
// source, a name at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format.h"
#include "name_list.h"
#include "walk.h"

struct GitList;

// Where a name came from, and so what its check makes of it (as fts's
// fts_info tells what an entry is). What a kind carries beside the name is
// in Name's fields that say so.
enum class NameKind : uint8_t {
  OPERAND,     // named on the command line: opened and checked
  LISTED,      // a --files0-from= list's: opened and checked
  WALKED,      // a file a directory's walk met (or a link to one): checked
  WALKED_SKIP, // what a walk met but does not open: `skip` tells why
  UNREADABLE,  // a directory the walk could not read: `error`, an errno
  TRACKED,     // from git's list: what it is in the work tree is unknown
  TRACKED_CUT, // from git's list, longer than PATH_LIMIT and cut short
  FAILED_GIT,  // the directory operand whose git ls-files failed
  REFUSED,     // a listed name that names no file: `reason` tells why
};

// One name to check.
struct Name {
  std::string storage; // the bytes of a name that is not an operand
  const char *text;    // zero-terminated: an operand, or storage
  size_t length;
  NameKind kind;
  SkipReason skip;       // of WALKED_SKIP; NONE for the others
  int error;             // of UNREADABLE; 0 for the others
  const char *reason;    // of REFUSED; null for the others
  int64_t list_position; // from 1, of LISTED and REFUSED; 0 for the others
  // Of WALKED: which operand's walk met it, and how many of its first bytes
  // are that operand as the walk opened it (none for `.`). 0 for the others.
  size_t walk_operand;
  size_t operand_length;
};

// Ends git's list, if any, as GitList's end does.
struct GitListEnd {
  void operator()(GitList *git) const;
};

// Where the names come from: the operands or a list, never both.
struct NameSource {
  const std::vector<const char *> *operands; // null for a list
  NameList *list;                            // null for operands
  int64_t count;                             // names handed out
  std::vector<bool> walked; // of each operand: a directory, to be walked
  size_t next_operand;
  Walk walk;
  bool walking; // below the operand before next_operand
  // How a directory operand's names are had: git's list, or a walk.
  const Exclusions *exclusions = nullptr; // for the walks
  bool use_git = false;     // a directory inside a git work tree: git's list
  int stop_fd = -1;         // that ends a wait for git's list (see NameList)
  bool listing_git = false; // reading git's list of the operand before
                            // next_operand
  const char *git_operand = nullptr;
  std::unique_ptr<GitList, GitListEnd> git = nullptr; // once one is needed
  // A directory operand was walked because git is not installed.
  bool git_not_found = false;
};

// How directory operands are read.
struct WalkSettings {
  const Exclusions *exclusions; // directories not entered; null for none
  bool use_git;                 // inside a git work tree, git's list
  int stop_fd;                  // see NameList::stop_fd
};

// Looks at each operand once, for the directories among them; the names
// below a first operand that is one are under way on return.
NameSource operand_names(const std::vector<const char *> *operands,
                         const WalkSettings *walks);
NameSource listed_names(NameList *list);

// How many names there are, when that is known before they are read (the
// operands, none of them walked); -1 for a list or a walk.
int64_t known_name_count(const NameSource *source);

// Whether the next name may have to wait for the list's writer.
bool next_name_may_wait(const NameSource *source);

// Whether the next name can be had without waiting: no read is needed, or
// the list has bytes (or its end or an error) to read.
bool next_name_ready(const NameSource *source);

// The next name into `name`. END once there are no more; FAILED when the
// list could not be read (source->list->error tells why).
NameRead next_name(NameSource *source, Name *name);
