// A list of names, each ended by a zero byte (and a last name without one
// counts too), read a block at a time as its writer gives it: a
// --files0-from= list, or git's list of a work tree's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NameList {
  int fd;
  std::vector<char> block;
  size_t start;  // of the unread part of block
  size_t end;    // of the bytes read into block
  bool at_end;   // the descriptor has nothing more
  int error;     // errno of a failed read; 0 while none
  int64_t count; // names handed out
  // Readable once the run is to stop, so that a wait for the list's writer
  // ends then (the names end there); -1 for none.
  int stop_fd;
  bool stopped; // the names ended for stop_fd
};

enum class NameRead { NAME, END, FAILED };

void start_name_list(NameList *list, int fd);

// Whether the next name needs a read, which may wait for the list's writer.
inline bool list_must_read(const NameList *list) {
  return list->start == list->end && !list->at_end && list->error == 0;
}

// The next name into `name`; after FAILED, list->error tells why. A name
// longer than PATH_LIMIT is kept to its first PATH_LIMIT characters and
// sets `too_long`: it could not be opened anyway, and the list may be
// endless.
NameRead next_listed_name(NameList *list, std::string *name, bool *too_long);
