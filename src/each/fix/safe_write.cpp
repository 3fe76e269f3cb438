#include "safe_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "unified_diff.h"

namespace {

std::string error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// FNV-1a over the bytes, to tell whether a file read again is the one the
// rewrite read.
uint64_t add_hash(uint64_t hash, const unsigned char *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}
constexpr uint64_t HASH_START = 0xcbf29ce484222325ULL;

// Reads up to `count` bytes at `offset`; short only at the end. -1 with
// errno on a failure.
ssize_t read_at(int fd, unsigned char *buffer, size_t count, int64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(fd, buffer + done, count - done,
              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool write_all(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0) {
      if (wrote == 0)
        errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// The hash of the whole file as it reads now, and its length; false with
// errno when it cannot be read.
bool hash_file(int fd, unsigned char *buffer, size_t size, uint64_t *hash,
               int64_t *length) {
  *hash = HASH_START;
  *length = 0;
  for (;;) {
    const ssize_t got = read_at(fd, buffer, size, *length);
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    *hash = add_hash(*hash, buffer, static_cast<size_t>(got));
    *length += got;
  }
}

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The name still names the file that was opened, and that file is as it
// was: its size and modification time as when it was opened, and its bytes
// those the rewrite read.
std::string changed_since_read(const FixPlace &place, uint64_t read_hash,
                               int64_t read_length) {
  struct stat now;
  if (fstat(place.fd, &now) != 0)
    return error_text(errno);
  if (now.st_size != place.opened.st_size ||
      !same_time(now.st_mtim, place.opened.st_mtim))
    return "it changed while it was being fixed";
  struct stat named;
  if (lstat(place.path, &named) != 0)
    return "it was removed while it was being fixed";
  if (named.st_dev != now.st_dev || named.st_ino != now.st_ino)
    return "it was replaced while it was being fixed";
  uint64_t hash;
  int64_t length;
  if (!hash_file(place.fd, place.buffer, place.buffer_size, &hash, &length))
    return "read error: " + error_text(errno);
  if (hash != read_hash || length != read_length)
    return "it changed while it was being fixed";
  return {};
}

// The new file beside the old one, named after it, with its mode and, where
// the process may set them, its owner and group (a set-gid directory's
// group is what a new file gets otherwise). The mode is set after the owner,
// which may clear set-uid and set-gid bits.
int make_beside(const FixPlace &place, std::string *temporary,
                std::string *failure) {
  const char *slash = strrchr(place.path, '/');
  const std::string_view base = slash == nullptr ? place.path : slash + 1;
  *temporary = slash == nullptr
                   ? std::string()
                   : std::string(place.path,
                                 static_cast<size_t>(slash - place.path + 1));
  temporary->push_back('.');
  temporary->append(base);
  temporary->append(".tidyscan-fix-XXXXXX");
  std::vector<char> name(temporary->begin(), temporary->end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *failure = "cannot create a file beside it: " + error_text(errno);
    return -1;
  }
  temporary->assign(name.data());
  const struct stat &old = place.opened;
  if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither may be set by this process: the new file keeps its own.
  }
  if (fchmod(fd, old.st_mode & 07777) != 0) {
    *failure = "cannot set the mode of the new file: " + error_text(errno);
    close(fd);
    unlink(temporary->c_str());
    return -1;
  }
  return fd;
}

// The directory of the name, now holding the new file, flushed: at once,
// or once for the run with the other fixes' directories.
void flush_directory_of(const FixPlace &place) {
  const std::string directory = directory_of(place.path);
  if (place.directories != nullptr) {
    try {
      note_renamed_into(place.directories, directory);
      return;
    } catch (const std::bad_alloc &) {
      // No room to keep it: flushed now instead.
    }
  }
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  // A directory that cannot be flushed (some file systems refuse) still
  // holds the new name; the rename is done.
  fsync(fd);
  close(fd);
}

// Where the rewrite reads a held run again (the old file, which stays
// open) and hands on what it has made meanwhile.
struct RewriteIo {
  int fd;
  int out_fd;             // -1 under --dry-run
  std::string *new_bytes; // under --dry-run
  bool write_failed;      // a flush could not write: errno in the stream
};

bool read_held(void *context, int64_t offset, unsigned char *buffer,
               size_t count) {
  const RewriteIo *io = static_cast<const RewriteIo *>(context);
  const ssize_t got = read_at(io->fd, buffer, count, offset);
  if (got >= 0 && static_cast<size_t>(got) != count)
    errno = 0; // cut short since it was read: it changed
  return got >= 0 && static_cast<size_t>(got) == count;
}

bool flush_made(void *context, std::string *out) {
  RewriteIo *io = static_cast<RewriteIo *>(context);
  if (io->out_fd < 0)
    io->new_bytes->append(*out);
  else if (!write_all(io->out_fd, *out)) {
    io->write_failed = true;
    return false;
  }
  out->clear();
  return true;
}

std::string rewrite_failure(const FixStream *stream) {
  if (stream->error == 0)
    return "it changed while it was being fixed";
  return "read error: " + error_text(stream->error);
}

// The rewrite streamed from the old file to `out_fd` (or, dry, into
// memory for the diff); the hash and length of what was read.
bool stream_rewrite(const FixPlace &place, const FixRules &rules, int out_fd,
                    FixStream *stream, uint64_t *hash, int64_t *length,
                    std::string *old_bytes, std::string *new_bytes,
                    std::string *failure) {
  RewriteIo io = {place.fd, place.dry_run ? -1 : out_fd, new_bytes, false};
  start_fix(stream, rules, {read_held, flush_made, &io});
  *hash = HASH_START;
  *length = 0;
  std::string chunk;
  for (;;) {
    const ssize_t got =
        read_at(place.fd, place.buffer, place.buffer_size, *length);
    if (got < 0) {
      *failure = "read error at offset " + std::to_string(*length) + ": " +
                 error_text(errno);
      return false;
    }
    const size_t count = static_cast<size_t>(got);
    *hash = add_hash(*hash, place.buffer, count);
    *length += got;
    chunk.clear();
    if (count == 0)
      fix_end(stream, &chunk);
    else
      fix_take(stream, place.buffer, count, &chunk);
    if (stream->failed) {
      *failure = io.write_failed
                     ? "cannot write the new file: " + error_text(stream->error)
                     : rewrite_failure(stream);
      return false;
    }
    if (place.dry_run) {
      old_bytes->append(reinterpret_cast<const char *>(place.buffer), count);
      new_bytes->append(chunk);
    } else if (!write_all(out_fd, chunk)) {
      *failure = "cannot write the new file: " + error_text(errno);
      return false;
    }
    if (count == 0)
      return true;
  }
}

// For tests only, in a build with TIDYSCAN_TEST_HOOKS: with
// TIDYSCAN_FIX_PAUSE naming a FIFO, the fix waits there, once the new file
// is written and before the old one is looked at again, until a writer has
// opened the FIFO and closed it, so that a test can change the old file at
// that moment.
void pause_for_tests() {
#ifdef TIDYSCAN_TEST_HOOKS
  const char *fifo = getenv("TIDYSCAN_FIX_PAUSE");
  if (fifo == nullptr || *fifo == '\0')
    return;
  const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  char byte;
  while (read(fd, &byte, 1) > 0) {
  }
  close(fd);
#endif
}

} // namespace

FixOutcome fix_file(const FixPlace &place, const FixRules &rules) {
  FixOutcome outcome;
  FixStream stream;
  uint64_t hash;
  int64_t length;
  if (place.dry_run) {
    std::string old_bytes, new_bytes;
    if (!stream_rewrite(place, rules, -1, &stream, &hash, &length, &old_bytes,
                        &new_bytes, &outcome.failure))
      return outcome;
    outcome.counts = stream.counts;
    outcome.fixed = changed_anything(stream.counts);
    if (outcome.fixed && place.diff != nullptr)
      append_fix_diff(place.diff, place.diff_name, old_bytes, new_bytes);
    return outcome;
  }
  // A file that nobody may write is kept as it is, though its directory
  // would let a new one take its name.
  if ((place.opened.st_mode & 0222) == 0) {
    outcome.failure = "it is read-only";
    return outcome;
  }
  std::string temporary;
  const int out_fd = make_beside(place, &temporary, &outcome.failure);
  if (out_fd < 0)
    return outcome;
  auto give_up = [&](std::string why) {
    close(out_fd);
    unlink(temporary.c_str());
    outcome.failure = std::move(why);
    return outcome;
  };
  std::string failure;
  if (!stream_rewrite(place, rules, out_fd, &stream, &hash, &length, nullptr,
                      nullptr, &failure))
    return give_up(failure);
  outcome.counts = stream.counts;
  if (!changed_anything(stream.counts)) {
    close(out_fd);
    unlink(temporary.c_str());
    return outcome;
  }
  if (fsync(out_fd) != 0)
    return give_up("cannot flush the new file: " + error_text(errno));
  pause_for_tests();
  failure = changed_since_read(place, hash, length);
  if (!failure.empty())
    return give_up(failure);
  if (close(out_fd) != 0) {
    unlink(temporary.c_str());
    outcome.failure = "cannot write the new file: " + error_text(errno);
    return outcome;
  }
  if (rename(temporary.c_str(), place.path) != 0) {
    outcome.failure =
        "cannot rename the new file over it: " + error_text(errno);
    unlink(temporary.c_str());
    return outcome;
  }
  flush_directory_of(place);
  outcome.fixed = true;
  return outcome;
}

bool looks_like_patch(std::string_view name, int fd) {
  if (name.ends_with(".patch") || name.ends_with(".diff"))
    return true;
  unsigned char start[512];
  const ssize_t got = read_at(fd, start, sizeof start, 0);
  if (got <= 0)
    return false;
  const std::string_view text(reinterpret_cast<const char *>(start),
                              static_cast<size_t>(got));
  if (text.starts_with("diff --git ") || text.starts_with("Index: "))
    return true;
  if (!text.starts_with("--- "))
    return false;
  const size_t line_end = text.find('\n');
  return line_end != std::string_view::npos &&
         text.substr(line_end + 1).starts_with("+++ ");
}
