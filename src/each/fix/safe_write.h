// The replacement of a file by its fixed bytes, so that the name holds
// either the old bytes or the new ones, never a part: the new bytes go to a
// new file in the same directory (created exclusively, with the old one's
// mode, and owner and group where the process may set them), which is
// flushed to the disk and renamed over the name once the old file is found
// unchanged since it was opened; then the directory is flushed, at once or
// with the run's others (directory_flushes.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "directory_flushes.h"
#include "rewrite.h"

// How the fix of one file went.
struct FixOutcome {
  bool fixed = false; // the name holds the new bytes (or, dry, would)
  FixCounts counts = {};
  // Why the file was not fixed when it had something to fix: the old bytes
  // stay. Empty when fixed, or when there was nothing to change.
  std::string failure;
};

// Where a fix works, and what it is allowed.
struct FixPlace {
  const char *path;      // the name to replace (a link's target, resolved)
  int fd;                // the file, open for reading; stays open
  struct stat opened;    // its status when it was opened
  unsigned char *buffer; // for its reads
  size_t buffer_size;
  // --dry-run: nothing is written; the diff goes to `diff` under the name
  // `diff_name`.
  bool dry_run = false;
  std::string *diff = nullptr;
  std::string_view diff_name;
  // The run's directories to flush once each; null: flushed at once.
  DirectoryFlushes *directories = nullptr;
};

// Rewrites the file at `place` by `rules`.
FixOutcome fix_file(const FixPlace &place, const FixRules &rules);

// A patch's trailing white space is content: a name ending in .patch or
// .diff, or a file whose first bytes read as a unified or git diff's start.
bool looks_like_patch(std::string_view name, int fd);
