// The directories that renames of fixed files went into, flushed to the
// disk once each rather than once for each file: a directory's flush is a
// commit of the file system's journal, as costly as the file's own, and a
// run that fixes many files in one directory needs it only once, after the
// last. A rename that is not yet flushed may be undone by a crash, which
// leaves the old file whole: a name holds its old bytes or its new ones
// either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// At most this many directories wait for their flush; one more flushes
// those first, so that a run over many directories holds no more.
constexpr size_t MOST_PENDING_DIRECTORIES = 64;

struct DirectoryFlushes {
  std::mutex mutex;
  std::vector<std::string> pending; // distinct, at most the bound
  // One line for each directory whose flush failed, for the run's end.
  std::string failures;
};

// The directory `path` is in, as its name would be opened: "." for a bare
// name.
std::string directory_of(const char *path);

// A rename went into `directory`: it is flushed before the run ends.
void note_renamed_into(DirectoryFlushes *flushes, const std::string &directory);

// Flushes every directory still waiting. The lines of the failures met in
// the run ("tidyscan-each: DIR: cannot flush the directory: REASON ..."),
// empty when none failed. A file system that cannot flush a directory at
// all (EINVAL) is no failure: its renames are as safe as it makes them.
std::string flush_pending_directories(DirectoryFlushes *flushes);
