/*
 * Cuts a descriptor's bytes into names, with one block as the buffer between read and caller.
 * next_listed_name consumes the bytes from start to end and has read_block refill the block only
 * once the two meet, so one name may be pieced together from several blocks. start_name_list comes
 * first and resets stop_fd, so a caller sets that afterwards.
 */
#include "name_list.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_limits.h"

namespace {

constexpr size_t LIST_BLOCK = 64 * 1024;

// Waits until the list has bytes (or its end, or an error) to read; false
// when stop_fd became readable first.
bool wait_for_list(const NameList *list) {
  if (list->stop_fd < 0)
    return true;
  struct pollfd fds[2] = {{list->fd, POLLIN, 0}, {list->stop_fd, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0)
    if (errno != EINTR)
      return true; // the read tells what is wrong
  // With both readable the stop wins, and the list's waiting bytes stay unread.
  return (fds[1].revents & POLLIN) == 0;
}

bool read_block(NameList *list) {
  if (!wait_for_list(list)) {
    list->stopped = true;
    // Later calls then end at once instead of reading again.
    list->at_end = true;
    return true;
  }
  while (true) {
    const ssize_t got = read(list->fd, list->block.data(), list->block.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      list->error = errno;
      return false;
    }
    list->start = 0;
    list->end = static_cast<size_t>(got);
    list->at_end = got == 0;
    return true;
  }
}

} // namespace

void start_name_list(NameList *list, int fd) {
  list->fd = fd;
  list->block.resize(LIST_BLOCK);
  list->start = 0;
  list->end = 0;
  list->at_end = false;
  list->error = 0;
  list->count = 0;
  list->stop_fd = -1;
  list->stopped = false;
}

NameRead next_listed_name(NameList *list, std::string *name, bool *too_long) {
  name->clear();
  *too_long = false;
  bool any_byte = false;
  while (true) {
    if (list->start == list->end) {
      // An earlier error fails again here without another read.
      if (list->error != 0 || (!list->at_end && !read_block(list)))
        return NameRead::FAILED;
      if (list->at_end) {
        // A name cut short by the stop is no name.
        if (!any_byte || list->stopped)
          return NameRead::END;
        ++list->count;
        return NameRead::NAME;
      }
    }
    const char *from = list->block.data() + list->start;
    const size_t left = list->end - list->start;
    const char *zero = static_cast<const char *>(std::memchr(from, 0, left));
    const size_t taken =
        zero != nullptr ? static_cast<size_t>(zero - from) : left;
    // With 10 characters of room and 30 taken, 10 are kept and too_long is set.
    const size_t room = static_cast<size_t>(PATH_LIMIT) -
                        std::min(name->size(), static_cast<size_t>(PATH_LIMIT));
    name->append(from, std::min(taken, room));
    if (taken > room)
      *too_long = true;
    any_byte = true;
    // Moves past the dropped characters too, or they would come out as the next name.
    list->start += taken;
    if (zero != nullptr) {
      ++list->start;
      ++list->count;
      return NameRead::NAME;
    }
  }
}
