// The staged content of the names of git's list under --staged: one
// `git cat-file --batch` for a directory operand, shared by the checks,
// which each take a blob's bytes into a file in memory and scan that as
// they would the file. The bytes held at once are bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "git_child.h"

// The most bytes of blobs that the checks hold at once; one blob larger
// than that is held alone.
constexpr int64_t MOST_BLOB_BYTES = 256 << 20;

struct BlobReader {
  std::mutex mutex; // one blob at a time through git
  GitChild child;
  int in_fd = -1;
  bool failed = false;   // git could not be started, or went astray
  std::string buffer;    // of git's output, past what was taken
  std::mutex held_mutex; // of `held`
  std::condition_variable room;
  int64_t held = 0; // bytes of blobs being scanned
  BlobReader() = default;
  BlobReader(const BlobReader &) = delete;
  BlobReader &operator=(const BlobReader &) = delete;
  ~BlobReader(); // ends git
};

// Starts git cat-file --batch in `directory`.
void start_blob_reader(BlobReader *reader, const GitProgram *git,
                       char *const *environment, const char *directory);

// A blob in a file in memory.
struct Blob {
  int fd = -1; // at position 0; the caller closes it
  int64_t size = 0;
  std::string fault; // why there is none, when fd is -1
};

// The bytes of `object`, once there is room for them among those held.
Blob read_blob(BlobReader *reader, std::string_view object);

// The blob of `size` bytes is no longer held.
void let_go_of_blob(BlobReader *reader, int64_t size);
