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
#include <vector>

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
  size_t start = 0;     // of what is still to be taken from the buffer
  bool in_blob = false; // the header is read, the bytes are coming
  int64_t size = 0;
  Blob blob;
  std::vector<Blob> done; // answers read, not yet handed over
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

// Takes what the buffer holds of git's answers into `reading->done`; false
// when git went astray. The buffer is read from `start` on and cut once,
// at the end, rather than at each answer: a block of git's output may hold
// hundreds of small blobs.
bool take_output(Reading *reading) {
  const std::string &buffer = reading->buffer;
  size_t &start = reading->start;
  while (true) {
    if (!reading->in_blob) {
      const size_t end = buffer.find('\n', start);
      if (end == std::string::npos)
        break;
      const std::string_view header(buffer.data() + start, end - start);
      start = end + 1;
      // "OBJECT TYPE SIZE", or the name asked for and "missing" (or
      // "ambiguous") with nothing after it.
      const size_t last_space = header.rfind(' ');
      const std::string_view last = last_space == std::string_view::npos
                                        ? std::string_view()
                                        : header.substr(last_space + 1);
      if (last == "missing" || last == "ambiguous") {
        reading->done.push_back(fault("not in git's objects"));
        continue;
      }
      const size_t type_at = header.find(' ');
      if (type_at == std::string_view::npos || type_at == last_space ||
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
        missing, static_cast<int64_t>(buffer.size() - start)));
    reading->blob.bytes.append(buffer, start, take);
    start += take;
    if (static_cast<int64_t>(reading->blob.bytes.size()) < reading->size ||
        start == buffer.size())
      break;
    if (buffer[start] != '\n')
      return false;
    ++start;
    reading->in_blob = false;
    reading->done.push_back(std::move(reading->blob));
  }
  reading->buffer.erase(0, start);
  start = 0;
  return true;
}

// Hands the answers read over, under one lock.
void hand_over(BlobReader *reader, Reading *reading) {
  if (reading->done.empty())
    return;
  {
    const std::lock_guard<std::mutex> lock(reader->mutex);
    for (Blob &blob : reading->done)
      answer(reader, std::move(blob));
  }
  reading->done.clear();
}

// Whether git's output may be read on: the blobs answered and not taken
// leave room (the one being read is not among them).
bool room_to_read(const BlobReader *reader) {
  return reader->held < reader->most_held;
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
      const bool well = take_output(&reading);
      hand_over(reader, &reading);
      if (!well)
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
                       int stop_fd, int64_t most_held) {
  reader->stop_fd = stop_fd;
  reader->most_held = most_held;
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

int64_t queue_blob(BlobReader *reader, std::string_view object) {
  reader->queued.append(object);
  reader->queued.push_back('\n');
  ++reader->queued_count;
  return reader->tickets++;
}

void ask_queued_blobs(BlobReader *reader) {
  if (reader->queued_count == 0)
    return;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(reader->mutex);
    reader->asked += reader->queued_count;
    reader->entries.resize(reader->entries.size() +
                           static_cast<size_t>(reader->queued_count));
    if (reader->over) {
      while (reader->answer_count < reader->asked)
        answer(reader, fault(reader->failure));
    } else {
      reader->pending.append(reader->queued);
      wake = reader->sleeping;
      reader->sleeping = false;
    }
  }
  reader->queued.clear();
  reader->queued_count = 0;
  if (wake)
    poke_wake(reader->wake_fd);
}

int64_t ask_blob(BlobReader *reader, std::string_view object) {
  const int64_t ticket = queue_blob(reader, object);
  ask_queued_blobs(reader);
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
