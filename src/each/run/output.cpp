#include "output.h"

#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Parts handed to one writev.
constexpr size_t WRITE_PARTS = 64;

// Whether a write that failed with `error` may be tried again: one that a
// signal cut short before any byte went, or one to a non-blocking
// descriptor (as some CI runners hand down) whose reader is slow, once it
// can take more. A slow reader is no failure.
bool may_write_again(int fd, int error) {
  if (error == EINTR)
    return true;
  if (error != EAGAIN && error != EWOULDBLOCK)
    return false;
  struct pollfd room = {fd, POLLOUT, 0};
  while (poll(&room, 1, -1) < 0)
    if (errno != EINTR)
      return false;
  return true;
}

// Writes parts[0..count) whole; returns 0 or the errno of the failure.
int write_parts(int fd, struct iovec *parts, size_t count) {
  while (count > 0) {
    const ssize_t written = writev(fd, parts, static_cast<int>(count));
    if (written < 0) {
      const int error = errno;
      if (may_write_again(fd, error))
        continue;
      return error;
    }
    if (written == 0)
      return EIO;
    size_t left = static_cast<size_t>(written);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char *>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return 0;
}

} // namespace

int write_all(int fd, const char *data, size_t size) {
  struct iovec part = {const_cast<char *>(data), size};
  return write_parts(fd, &part, 1);
}

bool flush_output(OutputStream *stream) {
  if (stream->error == 0 && !stream->buffer.empty())
    stream->error =
        write_all(stream->fd, stream->buffer.data(), stream->buffer.size());
  stream->buffer.clear();
  return stream->error == 0;
}

void put_run_text(OutputStream *stream, std::string_view text) {
  if (stream->error != 0)
    return;
  stream->buffer.append(text);
  if (stream->buffer.size() >= OUTPUT_CHUNK)
    flush_output(stream);
}

void put_file_text(OutputStream *stream, std::string_view text) {
  if (text.empty())
    return;
  const bool separated = stream->any_file_text && stream->separator != nullptr;
  // Room first: memory that runs short leaves no separator without a text.
  stream->buffer.reserve(stream->buffer.size() + text.size() +
                         (separated ? std::strlen(stream->separator) : 0));
  if (separated)
    stream->buffer.append(stream->separator);
  stream->any_file_text = true;
  put_run_text(stream, text);
}

void write_file_pieces(OutputStream *stream,
                       const std::vector<std::string_view> &pieces) {
  static_assert(WRITE_PARTS <= IOV_MAX);
  if (stream->error != 0)
    return;
  struct iovec parts[WRITE_PARTS];
  size_t count = 0;
  if (!stream->buffer.empty())
    parts[count++] = {stream->buffer.data(), stream->buffer.size()};
  for (const std::string_view piece : pieces) {
    if (piece.empty())
      continue;
    if (stream->any_file_text && stream->separator != nullptr)
      parts[count++] = {const_cast<char *>(stream->separator),
                        std::strlen(stream->separator)};
    stream->any_file_text = true;
    parts[count++] = {const_cast<char *>(piece.data()), piece.size()};
    if (count + 2 > WRITE_PARTS) {
      stream->error = write_parts(stream->fd, parts, count);
      count = 0;
      if (stream->error != 0)
        break;
    }
  }
  if (count > 0)
    stream->error = write_parts(stream->fd, parts, count);
  stream->buffer.clear();
}
