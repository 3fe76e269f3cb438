// Where the line feed that a file lacks at its end belongs, for formats
// that place the finding there (gcc's "no newline at end of file").
#pragma once

#include <cstdint>

#include "format.h"

// The last line of the `file_size` bytes open on `fd` and the byte column
// one past its last byte, read with pread; line 0 when the file cannot be
// read. The whole file is read again: the scan stops counting lines at its
// limit.
FileEnd find_file_end(int fd, int64_t file_size);
