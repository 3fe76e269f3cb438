// tidyscan-each's standard output: file texts collected in one buffer and
// written with write(2), the separator of array formats between non-empty
// file texts and pieces of them, and the first write error kept. Texts
// made on other threads can go out from where they lie, without a copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Bytes collected before a write.
constexpr size_t OUTPUT_CHUNK = 64 * 1024;

struct OutputStream {
  int fd;
  const char *separator; // of the format; null for none
  std::string buffer;
  bool any_file_text; // a non-empty file text has been put
  int error;          // errno of the first failed write; 0 while none
};

// Writes all of data[0..size) to fd, through short writes, signals and a
// non-blocking descriptor's waits; returns 0 or the errno of the failure.
int write_all(int fd, const char *data, size_t size);

// Puts one file's text, or a piece of it. A file's text that goes out in
// pieces is cut where the format starts an element, and each piece starts
// without a separator as a whole text does, so a separator goes between
// any two pieces as between any two texts.
void put_file_text(OutputStream *stream, std::string_view text);
// Puts pieces of file texts as put_file_text puts each, but writes them
// where they lie, after what the buffer holds and in one writev, rather than
// copy them.
void write_file_pieces(OutputStream *stream,
                       const std::vector<std::string_view> &pieces);
// Puts what frames the run (the format's run_start and run_end).
void put_run_text(OutputStream *stream, std::string_view text);
// Writes what is collected; false once a write has failed.
bool flush_output(OutputStream *stream);
