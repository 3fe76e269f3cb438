// The adapter of the EditorConfig project's library (libeditorconfig): the
// one unit that calls it. The library never reads a tree's .editorconfig
// files itself: it is handed copies of the bytes already read, in a
// private directory of the run under a file name of its own, and each
// section is first held to what the library's fixed buffers take.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "editorconfig_map.h"

// Whether this build has the library; without it --editorconfig is refused.
extern const bool EDITORCONFIG_BUILT_IN;

// The white space of the C locale's isspace, which the library trims its
// lines with, and a line trimmed of it at both ends.
bool is_library_space(char c);
std::string_view trimmed_as_library(std::string_view line);

// The first line, counted as the library counts them (from 1), of a
// .editorconfig's text `text` whose section, joined with the directory
// `relative_directory` below the copies' root (empty for the root, else
// starting with "/"), could pass the library's buffers; 0 when there is
// none.
size_t line_past_library_buffers(std::string_view text,
                                 std::string_view relative_directory);

// The private directory of copies that the library reads, one tree's top
// at a time (each top has a root of its own in it). Made on first use and
// removed with it.
struct LibraryCopies {
  std::string directory;   // "" until made
  std::string config_name; // what the copies are called, in place of
                           // .editorconfig, so that no other file counts
  std::string fault;       // why the directory could not be made
  std::unordered_set<std::string> made_directories; // not made again
  ~LibraryCopies();
};

// Writes `bytes` as the copy of the .editorconfig of `relative_directory`
// below the root `root` (a number) of the copies; false with the reason
// in `*fault` when it cannot be.
bool copy_for_library(LibraryCopies *copies, size_t root,
                      std::string_view relative_directory,
                      std::string_view bytes, std::string *fault);

// The path that the library is asked about for a name `relative_name`
// (starting with "/") below the root `root` of the copies.
std::string library_path(const LibraryCopies *copies, size_t root,
                         std::string_view relative_name);

// The directory below the copies' root of the copy the library named in
// an error, or false when it names none of them.
bool copied_directory(const LibraryCopies *copies, std::string_view copy,
                      size_t *root, std::string *relative_directory);

// Loads the library, if it is not loaded yet: on the main thread, before
// the workers, whose stacks may be small, come to ask it.
void load_editorconfig_library();

// One thread's handle of the library.
struct LibraryHandle;
struct LibraryHandleEnd {
  void operator()(LibraryHandle *handle) const;
};
using LibraryHandlePointer = std::unique_ptr<LibraryHandle, LibraryHandleEnd>;

// The library's answer for a path: the properties, or its error.
struct LibraryAnswer {
  EditorConfigProperties properties;
  int error;              // 0, a line (> 0) of `error_file`, or below 0
  std::string error_file; // of an error on a line
  std::string error_text; // the library's words for an error below 0
};

// Asks the library, on the handle `*handle` (made on first use), for the
// properties of `path` as the copies give them. Memory that runs out
// throws std::bad_alloc.
LibraryAnswer ask_library(LibraryHandlePointer *handle,
                          const LibraryCopies *copies, const std::string &path);
