// Where the line feed that a file lacks at its end belongs, for formats
// that place the finding there (gcc's "no newline at end of file").
#pragma once

#include <cstddef>
#include <cstdint>

#include "format.h"

// The last line of the `file_size` bytes open on `fd` and the byte column
// one past its last byte, read with pread into buffer[0..size); line 0 when
// the file cannot be read. For a scan that stopped at its limit before the
// end, which stopped counting lines there.
FileEnd find_file_end(int fd, int64_t file_size, unsigned char *buffer,
                      size_t size);
