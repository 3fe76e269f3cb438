/*
 * Text gathers in a stream's buffer until it holds OUTPUT_CHUNK bytes or a caller flushes; the
 * first write error stays in the stream, and later flushes then write nothing.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>

int write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    // Zero bytes written becomes EIO, since trying again might never end.
    if (written <= 0)
      return written < 0 ? errno : EIO;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

bool flush_output(OutputStream *stream) {
  if (stream->error == 0 && !stream->buffer.empty())
    stream->error =
        write_all(stream->fd, stream->buffer.data(), stream->buffer.size());
  // Dropped after a failure too: part of it may already be out.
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
  // Goes before every non-empty text but the first: three texts get two separators.
  if (stream->any_file_text && stream->separator != nullptr)
    stream->buffer.append(stream->separator);
  stream->any_file_text = true;
  put_run_text(stream, text);
}
