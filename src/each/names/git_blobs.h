// The staged content of the names under --staged: one `git cat-file
// --batch` for a directory operand (and one for the names given), asked
// for each blob as the run meets its name on the main thread and read on a
// thread of its own as git answers, so that neither waits for the other;
// the check of a name takes its blob's bytes, writes them into a file in
// memory and scans that as it would the file. The bytes read ahead and not
// yet taken are bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "git_child.h"

// Past this many bytes of blobs read ahead and not yet taken, no more of
// git's output is read until some are taken; so the bytes held are at most
// this and the blob being read, whatever its size. The readers of a
// directory share it: each holds at most its share and the blob it reads.
constexpr int64_t MOST_BLOB_BYTES = 64 << 20;

// How many names go to one git cat-file in a row before the next takes its
// turn, when several read the blobs of one list.
constexpr int64_t BLOB_SHARE = 64;

// One blob, or why there is none.
struct Blob {
  bool found = false;
  std::string bytes;
  std::string fault; // when not found
};

struct BlobReader {
  std::mutex mutex;
  std::condition_variable done; // for the wait for git's end
  struct Entry {
    bool answered = false;
    bool taken = false;
    std::condition_variable *waiter = nullptr;
    Blob blob;
  };
  std::deque<Entry> entries; // by ticket, from first_ticket
  int64_t first_ticket = 0;
  int64_t asked = 0;
  int64_t answer_count = 0;
  int64_t held = 0;                    // bytes answered and not yet taken
  int64_t most_held = MOST_BLOB_BYTES; // past which no more is read
  std::string pending;
  bool names_ended = false;
  bool over = false;
  bool sleeping = false;
  bool quitting = false;
  std::string failure; // why git answers no more, once it is over
  // The asker's, on its thread alone: the questions not yet asked, each
  // ended by a line feed, and the tickets given.
  std::string queued;
  int64_t queued_count = 0;
  int64_t tickets = 0;
  // The thread's:
  GitChild child;
  int in_fd = -1;
  int wake_fd = -1;
  int stop_fd = -1;
  std::thread thread;
  BlobReader() = default;
  BlobReader(const BlobReader &) = delete;
  BlobReader &operator=(const BlobReader &) = delete;
  ~BlobReader(); // ends git and the thread
};

// Starts git cat-file --batch in `directory` (null: where we run), its
// messages kept, and the thread that talks to it, which holds at most
// `most_held` bytes of blobs read ahead (see MOST_BLOB_BYTES).
void start_blob_reader(BlobReader *reader, const GitProgram *git,
                       char *const *environment, const char *directory,
                       int stop_fd, int64_t most_held);

// Asks for the blob that `object` names (an object, or ":./" and a path);
// returns its ticket. On the main thread; never waits for git.
int64_t ask_blob(BlobReader *reader, std::string_view object);

// As ask_blob, but the question waits, with those queued after it, for
// ask_queued_blobs, which asks them under one lock; its blob must not be
// taken before.
int64_t queue_blob(BlobReader *reader, std::string_view object);
void ask_queued_blobs(BlobReader *reader);

// No more blobs will be asked for.
void end_blob_questions(BlobReader *reader);

// The blob of `ticket`, waited for; each ticket is taken once.
Blob take_blob(BlobReader *reader, int64_t ticket);

// A ticket whose blob is not wanted.
void drop_blob(BlobReader *reader, int64_t ticket);
