#include "git_blobs.h"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Writes all of `text` to git, which may have gone: the SIGPIPE that would
// end the process is held back on this thread and taken, and the write
// fails with EPIPE.
bool write_to_git(int fd, std::string_view text) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool well = true;
  while (!text.empty()) {
    const ssize_t wrote = write(fd, text.data(), text.size());
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN))
      continue; // our end is non-blocking; git takes a line soon
    if (wrote <= 0) {
      well = false;
      break;
    }
    text.remove_prefix(static_cast<size_t>(wrote));
  }
  if (!well && errno == EPIPE) {
    const struct timespec none = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return well;
}

// Reads more of git's output onto the buffer; false at its end.
bool read_more(BlobReader *reader) {
  char block[65536];
  while (true) {
    const ssize_t got = read(reader->child.out_fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    reader->buffer.append(block, static_cast<size_t>(got));
    return true;
  }
}

// git's header line for the object: "OBJECT blob SIZE", or what it says
// instead ("OBJECT missing").
bool read_header(BlobReader *reader, std::string *header) {
  size_t end = 0;
  while ((end = reader->buffer.find('\n')) == std::string::npos)
    if (!read_more(reader))
      return false;
  header->assign(reader->buffer, 0, end);
  reader->buffer.erase(0, end + 1);
  return true;
}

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

// Waits until the blob fits among those held (or none is held).
void wait_for_room(BlobReader *reader, int64_t size) {
  std::unique_lock<std::mutex> lock(reader->held_mutex);
  reader->room.wait(lock, [&] {
    return reader->held == 0 || reader->held + size <= MOST_BLOB_BYTES;
  });
  reader->held += size;
}

bool write_all_to(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

// How a blob's copy went.
enum class Copied { WELL, GIT_ENDED, NOT_HELD };

// Moves `size` bytes of git's output, and the line feed after them, into
// `fd` (-1: nowhere). A file that refuses them does not stop the reading,
// so that git's output stays in step; its errno goes into `error`.
Copied copy_content(BlobReader *reader, int fd, int64_t size, int *error) {
  bool held = fd >= 0;
  int64_t left = size;
  while (left > 0) {
    if (reader->buffer.empty() && !read_more(reader))
      return Copied::GIT_ENDED;
    const size_t take =
        static_cast<size_t>(std::min<int64_t>(left, reader->buffer.size()));
    if (held && !write_all_to(fd, reader->buffer.data(), take)) {
      *error = errno;
      held = false;
    }
    reader->buffer.erase(0, take);
    left -= static_cast<int64_t>(take);
  }
  while (reader->buffer.empty())
    if (!read_more(reader))
      return Copied::GIT_ENDED;
  if (reader->buffer[0] != '\n')
    return Copied::GIT_ENDED; // out of step: taken as git's failure
  reader->buffer.erase(0, 1);
  return held ? Copied::WELL : Copied::NOT_HELD;
}

Blob fault(std::string text) {
  Blob blob;
  blob.fault = std::move(text);
  return blob;
}

// git failed: so says the blob, with the first line of git's words.
Blob git_failed(BlobReader *reader) {
  reader->failed = true;
  std::string said = git_messages(&reader->child, 4096);
  said = said.substr(0, said.find('\n'));
  return fault(said.empty() ? "git cat-file failed"
                            : "git cat-file failed: " + said);
}

} // namespace

BlobReader::~BlobReader() {
  if (in_fd >= 0)
    close(in_fd);
  end_git_child(&child);
}

void start_blob_reader(BlobReader *reader, const GitProgram *git,
                       char *const *environment, const char *directory) {
  // Its messages are kept: a directory outside a work tree has a reader
  // that is never asked, and fails there.
  reader->failed = !start_fed_git_child(&reader->child, git, environment,
                                        directory, {"cat-file", "--batch"},
                                        GitMessages::KEPT, &reader->in_fd);
}

Blob read_blob(BlobReader *reader, std::string_view object) {
  const std::lock_guard<std::mutex> lock(reader->mutex);
  if (reader->failed)
    return git_failed(reader);
  std::string line(object);
  line.push_back('\n');
  std::string header;
  if (!write_to_git(reader->in_fd, line) || !read_header(reader, &header))
    return git_failed(reader);
  // "OBJECT TYPE SIZE", or the name asked for and "missing" (or
  // "ambiguous"), with nothing after it.
  const size_t last_space = header.rfind(' ');
  const std::string_view last =
      last_space == std::string::npos
          ? std::string_view()
          : std::string_view(header).substr(last_space + 1);
  if (last == "missing" || last == "ambiguous")
    return fault("not in git's objects: " + std::string(last));
  int64_t size = 0;
  const size_t type_at = header.find(' ');
  if (type_at == std::string::npos || type_at == last_space ||
      !parse_size(last, &size))
    return git_failed(reader);
  wait_for_room(reader, size);
  Blob blob;
  blob.size = size;
  blob.fd = memfd_create("staged", MFD_CLOEXEC);
  int error = blob.fd < 0 ? errno : 0;
  const Copied copied = copy_content(reader, blob.fd, size, &error);
  if (copied == Copied::WELL) {
    lseek(blob.fd, 0, SEEK_SET);
    return blob;
  }
  if (blob.fd >= 0)
    close(blob.fd);
  let_go_of_blob(reader, size);
  if (copied == Copied::GIT_ENDED)
    return git_failed(reader);
  return fault(std::string("staged content could not be held: ") +
               std::strerror(error));
}

void let_go_of_blob(BlobReader *reader, int64_t size) {
  {
    const std::lock_guard<std::mutex> lock(reader->held_mutex);
    reader->held -= size;
  }
  reader->room.notify_all();
}
