// The names of a --files0-from= list, read a block at a time: names end at
// a zero byte, and a last name without one counts too.
#pragma once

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
};

enum class NameRead { NAME, END, FAILED };

void start_name_list(NameList *list, int fd);

// Whether the next name needs a read, which may wait for the list's writer.
inline bool list_must_read(const NameList *list) {
  return list->start == list->end && !list->at_end && list->error == 0;
}

// The next name into `name`; after FAILED, list->error tells why.
NameRead next_listed_name(NameList *list, std::string *name);
