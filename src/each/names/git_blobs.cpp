#include "git_blobs.h"

#include "git_feeding.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace {

void pop_taken(BlobReader *reader) {
  while (!reader->entries.empty() && reader->entries.front().taken &&
         reader->entries.front().answered) {
    reader->entries.pop_front();
    ++reader->first_ticket;
  }
}

BlobReader::Entry &entry_of(BlobReader *reader, int64_t ticket) {
  return reader->entries[static_cast<size_t>(ticket - reader->first_ticket)];
}

// Under the mutex: the next answer is in.
void answer(BlobReader *reader, Blob blob) {
  BlobReader::Entry &entry = entry_of(reader, reader->answer_count++);
  entry.answered = true;
  if (entry.taken) {
    pop_taken(reader); // dropped: the bytes go nowhere
    return;
  }
  reader->held += static_cast<int64_t>(blob.bytes.size());
  entry.blob = std::move(blob);
  if (entry.waiter != nullptr)
    entry.waiter->notify_one();
}

Blob fault(std::string text) {
  Blob blob;
  blob.fault = std::move(text);
  return blob;
}

// git's end: every blob not yet answered fails, with the first line of
// what git said.
void finish(BlobReader *reader) {
  close_fd(&reader->in_fd);
  const bool started = reader->child.said_fd >= 0;
  std::string said =
      started ? git_messages(&reader->child, 4096) : std::string();
  end_git_child(&reader->child);
  said = said.substr(0, said.find('\n'));
  const std::string reason =
      said.empty() ? "git cat-file failed" : "git cat-file failed: " + said;
  {
    const std::lock_guard<std::mutex> lock(reader->mutex);
    reader->over = true;
    reader->failure = reason;
    while (reader->answer_count < reader->asked)
      answer(reader, fault(reason));
  }
  reader->done.notify_all();
}

// Where the reading of git's output stands, on the thread.
struct Reading {
  std::string buffer;
  bool in_blob = false; // the header is read, the bytes are coming
  int64_t size = 0;
  Blob blob;
};

bool parse_size(std::string_view text, int64_t *size) {
  if (text.empty() || text.size() > 18)
    return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  *size = value;
  return true;
}

// Takes what the buffer holds of git's answers; false when git went astray.
bool take_output(BlobReader *reader, Reading *reading) {
  while (true) {
    if (!reading->in_blob) {
      const size_t end = reading->buffer.find('\n');
      if (end == std::string::npos)
        return true;
      const std::string header = reading->buffer.substr(0, end);
      reading->buffer.erase(0, end + 1);
      // "OBJECT TYPE SIZE", or the name asked for and "missing" (or
      // "ambiguous") with nothing after it.
      const size_t last_space = header.rfind(' ');
      const std::string_view last =
          last_space == std::string::npos
              ? std::string_view()
              : std::string_view(header).substr(last_space + 1);
      if (last == "missing" || last == "ambiguous") {
        const std::lock_guard<std::mutex> lock(reader->mutex);
        answer(reader, fault("not in git's objects"));
        continue;
      }
      const size_t type_at = header.find(' ');
      if (type_at == std::string::npos || type_at == last_space ||
          !parse_size(last, &reading->size))
        return false;
      reading->in_blob = true;
      reading->blob = {};
      reading->blob.found = true;
      reading->blob.bytes.reserve(static_cast<size_t>(
          std::min<int64_t>(reading->size, MOST_BLOB_BYTES)));
    }
    const int64_t missing =
        reading->size - static_cast<int64_t>(reading->blob.bytes.size());
    const size_t take = static_cast<size_t>(std::min<int64_t>(
        missing, static_cast<int64_t>(reading->buffer.size())));
    reading->blob.bytes.append(reading->buffer, 0, take);
    reading->buffer.erase(0, take);
    if (static_cast<int64_t>(reading->blob.bytes.size()) < reading->size ||
        reading->buffer.empty())
      return true;
    if (reading->buffer[0] != '\n')
      return false;
    reading->buffer.erase(0, 1);
    reading->in_blob = false;
    const std::lock_guard<std::mutex> lock(reader->mutex);
    answer(reader, std::move(reading->blob));
  }
}

// Whether git's output may be read on: the blobs answered and not taken
// leave room (the one being read is not among them).
bool room_to_read(const BlobReader *reader) {
  return reader->held < MOST_BLOB_BYTES;
}

// The thread: writes the questions as git takes them and reads its answers
// as they come and as there is room for them.
void talk(BlobReader *reader) {
  block_pipe_signal();
  std::string writing;
  size_t written = 0;
  Reading reading;
  // Off the stack, which a thread gets as small as `ulimit -s` makes it;
  // without it git's answers cannot be read, as when git fails.
  constexpr size_t BLOCK_SIZE = 65536;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK_SIZE]);
  while (block != nullptr) {
    bool room = false;
    {
      const std::lock_guard<std::mutex> lock(reader->mutex);
      if (reader->quitting)
        break;
      if (written == writing.size()) {
        writing.clear();
        written = 0;
        writing.swap(reader->pending);
      }
      if (reader->names_ended && reader->answer_count == reader->asked)
        break;
      room = room_to_read(reader);
      reader->sleeping = writing.empty() || !room;
    }
    const bool want_write = !writing.empty() && reader->in_fd >= 0;
    struct pollfd fds[4] = {{reader->wake_fd, POLLIN, 0},
                            {room ? reader->child.out_fd : -1, POLLIN, 0},
                            {want_write ? reader->in_fd : -1, POLLOUT, 0},
                            {reader->stop_fd, POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if ((fds[3].revents & POLLIN) != 0)
      break;
    if ((fds[0].revents & POLLIN) != 0)
      drain_wake(reader->wake_fd);
    if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      feed_git_input(&reader->in_fd, writing, &written);
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read(reader->child.out_fd, block.get(), BLOCK_SIZE);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      reading.buffer.append(block.get(), static_cast<size_t>(got));
      if (!take_output(reader, &reading))
        break;
    }
  }
  finish(reader);
}

} // namespace

BlobReader::~BlobReader() {
  if (thread.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      quitting = true;
    }
    poke_wake(wake_fd);
    thread.join();
  }
  close_fd(&in_fd);
  end_git_child(&child);
  close_fd(&wake_fd);
}

void start_blob_reader(BlobReader *reader, const GitProgram *git,
                       char *const *environment, const char *directory,
                       int stop_fd) {
  reader->stop_fd = stop_fd;
  reader->wake_fd = eventfd(0, EFD_CLOEXEC);
  // Its messages are kept: a directory outside a work tree has a reader
  // that is never asked, and fails there.
  if (reader->wake_fd < 0 ||
      !start_fed_git_child(&reader->child, git, environment, directory,
                           {"cat-file", "--batch"}, GitMessages::KEPT,
                           &reader->in_fd)) {
    finish(reader);
    return;
  }
  try {
    reader->thread = std::thread(talk, reader);
  } catch (const std::system_error &) {
    finish(reader);
  }
}

int64_t ask_blob(BlobReader *reader, std::string_view object) {
  bool wake = false;
  int64_t ticket = 0;
  {
    const std::lock_guard<std::mutex> lock(reader->mutex);
    ticket = reader->asked++;
    reader->entries.emplace_back();
    if (reader->over) {
      answer(reader, fault(reader->failure));
      return ticket;
    }
    reader->pending.append(object);
    reader->pending.push_back('\n');
    wake = reader->sleeping;
    reader->sleeping = false;
  }
  if (wake)
    poke_wake(reader->wake_fd);
  return ticket;
}

void end_blob_questions(BlobReader *reader) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(reader->mutex);
    reader->names_ended = true;
    wake = !reader->over;
  }
  if (wake)
    poke_wake(reader->wake_fd);
}

Blob take_blob(BlobReader *reader, int64_t ticket) {
  std::unique_lock<std::mutex> lock(reader->mutex);
  if (!entry_of(reader, ticket).answered) {
    std::condition_variable own;
    entry_of(reader, ticket).waiter = &own;
    own.wait(lock, [&] { return entry_of(reader, ticket).answered; });
    entry_of(reader, ticket).waiter = nullptr;
  }
  BlobReader::Entry &entry = entry_of(reader, ticket);
  Blob blob = std::move(entry.blob);
  entry.taken = true;
  const bool was_full = !room_to_read(reader);
  reader->held -= static_cast<int64_t>(blob.bytes.size());
  pop_taken(reader);
  const bool wake = was_full && room_to_read(reader) && !reader->over;
  lock.unlock();
  if (wake)
    poke_wake(reader->wake_fd);
  return blob;
}

void drop_blob(BlobReader *reader, int64_t ticket) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(reader->mutex);
    BlobReader::Entry &entry = entry_of(reader, ticket);
    entry.taken = true;
    if (entry.answered) {
      const bool was_full = !room_to_read(reader);
      reader->held -= static_cast<int64_t>(entry.blob.bytes.size());
      entry.blob = {};
      wake = was_full && room_to_read(reader) && !reader->over;
    }
    pop_taken(reader);
  }
  if (wake)
    poke_wake(reader->wake_fd);
}
