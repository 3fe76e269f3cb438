#include "editorconfig_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef TIDYSCAN_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#ifdef TIDYSCAN_EDITORCONFIG_SONAME
#include <dlfcn.h>
#endif
const bool EDITORCONFIG_BUILT_IN = true;
#else
const bool EDITORCONFIG_BUILT_IN = false;
#endif

// The library (0.12.6 and the versions before and after it, to 0.12.11 at
// least) turns each section, behind its .editorconfig's directory, into a
// regular expression in arrays of 2 * 4097 bytes on the stack: 0.12.6 copies
// the whole glob into one unchecked (a section of 4,000 characters below a
// deep directory aborts the process) and copies a bracket that holds a "/"
// into the other unchecked (a section of some 2,500 characters overflows
// it in any directory); 0.12.7 checks the bracket, 0.12.11 the copy, and each
// still writes a backslash more for a brace of one alternative without a
// check. So a section goes to the library only if its regular expression
// cannot reach the arrays' size whatever the version: every character is
// counted at the most it may become ("*" 6 bytes, "?" 4, "{" a number
// range's 13, any other character but a letter or digit 2). The sections of
// 4,096 characters or fewer count (the library passes over longer ones),
// in the lines as the library reads them.

bool is_library_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

std::string_view trimmed_as_library(std::string_view line) {
  while (!line.empty() && is_library_space(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && is_library_space(line.back()))
    line.remove_suffix(1);
  return line;
}

namespace {

constexpr size_t LIBRARY_ARRAY = 2 * 4097;
constexpr size_t LONGEST_SECTION = 4096; // the library skips longer ones
constexpr size_t LIBRARY_LINE = 5000;    // its line buffer, with the zero

// The copies' root of a top ("/tmp/tidyscan-each.XXXXXX/12") is at most
// this long wherever it is made, so that what the library takes of a
// section does not depend on where that is.
constexpr size_t COPIES_ROOT_MOST = 64;

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// The library escapes these in a directory, as "\" before the character.
bool is_special(char c) { return std::strchr("?[]\\*-{},", c) != nullptr; }

size_t most_bytes(char c) {
  switch (c) {
  case '*':
    return 6; // [^\/]*
  case '?':
    return 4; // [^/]
  case '{':
    return 13; // ([\+\-]?\d+) for a number range
  default:
    return is_letter_or_digit(c) ? 1 : 2;
  }
}

bool section_fits(std::string_view section,
                  std::string_view relative_directory) {
  // The directory, escaped: a letter or digit stays one byte, any other
  // character is at most two in the glob and in the expression.
  size_t glob = 2 * COPIES_ROOT_MOST;
  size_t expression = 2 * COPIES_ROOT_MOST;
  for (const char c : relative_directory) {
    glob += is_special(c) ? 2 : 1;
    expression += is_letter_or_digit(c) ? 1 : 2;
  }
  // "**/" or "/" before the section.
  glob += 3;
  expression += 4;
  for (const char c : section) {
    glob += c == '{' ? 2 : 1; // a brace of one alternative adds a "\"
    expression += most_bytes(c);
  }
  // With "^", "$" and the ending zero.
  return glob + 1 <= LIBRARY_ARRAY && expression + 3 <= LIBRARY_ARRAY;
}

// The section of a line starting with "[", as the library reads it: up to
// the last "]" before a comment (a ";" or "#" after white space); false
// when there is no "]".
bool library_section(std::string_view line, std::string_view *section) {
  size_t last = 1;
  bool after_space = false;
  for (size_t at = 1; at < line.size(); ++at) {
    const char c = line[at];
    if (after_space && (c == ';' || c == '#'))
      break;
    if (c == ']')
      last = at;
    after_space = is_library_space(c);
  }
  if (last >= line.size() || line[last] != ']')
    return false;
  *section = line.substr(1, last - 1);
  return true;
}

} // namespace

size_t line_past_library_buffers(std::string_view text,
                                 std::string_view relative_directory) {
  size_t line_number = 0;
  while (!text.empty()) {
    // fgets into LIBRARY_LINE bytes: a longer line goes on as another.
    size_t length = std::min(text.find('\n'), text.size());
    length = std::min(length + 1, std::min(text.size(), LIBRARY_LINE - 1));
    std::string_view line = text.substr(0, length);
    text.remove_prefix(length);
    ++line_number;
    line = line.substr(0, line.find('\0'));
    if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
      line.remove_prefix(3);
    line = trimmed_as_library(line);
    std::string_view section;
    if (line.empty() || line[0] != '[' || !library_section(line, &section))
      continue;
    if (section.size() <= LONGEST_SECTION &&
        !section_fits(section, relative_directory))
      return line_number;
  }
  return 0;
}

namespace {

// Removes what the open directory `fd` holds, and closes it: a directory
// with what it holds, anything else (a link too) as itself. Not through
// std::filesystem, whose code and tables, linked in, took longer to load
// and relocate than the run spends on a small file.
void remove_entries(int fd) {
  DIR *stream = fdopendir(fd);
  if (stream == nullptr) {
    close(fd);
    return;
  }
  while (const dirent *entry = readdir(stream)) {
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        unlinkat(dirfd(stream), name, 0) == 0)
      continue;
    const int below = openat(dirfd(stream), name,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below >= 0)
      remove_entries(below);
    unlinkat(dirfd(stream), name, AT_REMOVEDIR);
  }
  closedir(stream);
}

} // namespace

LibraryCopies::~LibraryCopies() {
  if (directory.empty())
    return;
  const int fd =
      open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0)
    remove_entries(fd);
  rmdir(directory.c_str());
}

namespace {

std::string error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// A name no file of a tree or above the copies has: the library looks for
// it in every directory from the root down.
bool random_name(std::string *name) {
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    return false;
  *name = ".editorconfig-";
  for (const unsigned char byte : bytes) {
    name->push_back("0123456789abcdef"[byte >> 4]);
    name->push_back("0123456789abcdef"[byte & 15]);
  }
  return true;
}

// The run's directory of copies, in $TMPDIR when its root fits into
// COPIES_ROOT_MOST, else in /tmp.
bool make_copies_directory(LibraryCopies *copies) {
  if (!copies->directory.empty())
    return true;
  if (!copies->fault.empty())
    return false;
  const char *tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  const std::string leaf = "/tidyscan-each.XXXXXX";
  // With "/" and a root's number of up to ten digits.
  if (base.size() + leaf.size() + 11 > COPIES_ROOT_MOST)
    base = "/tmp";
  std::string pattern = base + leaf;
  if (!random_name(&copies->config_name)) {
    copies->fault =
        "EditorConfig's copies need random bytes: " + error_text(errno);
    return false;
  }
  if (mkdtemp(pattern.data()) == nullptr) {
    copies->fault = "cannot make a directory for EditorConfig in " + base +
                    ": " + error_text(errno);
    return false;
  }
  copies->directory = pattern;
  return true;
}

std::string root_directory(const LibraryCopies *copies, size_t root) {
  return copies->directory + "/" + std::to_string(root);
}

bool make_directory(LibraryCopies *copies, const std::string &path,
                    std::string *fault) {
  if (copies->made_directories.count(path) != 0)
    return true;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *fault =
        "cannot copy a .editorconfig for EditorConfig: " + error_text(errno);
    return false;
  }
  copies->made_directories.insert(path);
  return true;
}

bool write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

} // namespace

bool copy_for_library(LibraryCopies *copies, size_t root,
                      std::string_view relative_directory,
                      std::string_view bytes, std::string *fault) {
  if (!make_copies_directory(copies)) {
    *fault = copies->fault;
    return false;
  }
  std::string path = root_directory(copies, root);
  // The library opens the copy by its whole path.
  if (path.size() + relative_directory.size() + 1 +
          copies->config_name.size() >=
      PATH_MAX) {
    *fault = "too deep for EditorConfig's library";
    return false;
  }
  if (!make_directory(copies, path, fault))
    return false;
  size_t at = 0;
  while (at < relative_directory.size()) {
    const size_t next = std::min(relative_directory.find('/', at + 1),
                                 relative_directory.size());
    path.append(relative_directory.substr(at, next - at));
    if (!make_directory(copies, path, fault))
      return false;
    at = next;
  }
  path.append("/").append(copies->config_name);
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
           0600);
  if (fd < 0 || !write_all_to(fd, bytes)) {
    *fault =
        "cannot copy a .editorconfig for EditorConfig: " + error_text(errno);
    if (fd >= 0)
      close(fd);
    return false;
  }
  close(fd);
  return true;
}

std::string library_path(const LibraryCopies *copies, size_t root,
                         std::string_view relative_name) {
  return root_directory(copies, root) + std::string(relative_name);
}

bool copied_directory(const LibraryCopies *copies, std::string_view copy,
                      size_t *root, std::string *relative_directory) {
  const std::string start = copies->directory + "/";
  const std::string end = "/" + copies->config_name;
  if (copies->directory.empty() || !copy.starts_with(start) ||
      !copy.ends_with(end))
    return false;
  copy = copy.substr(start.size(), copy.size() - start.size() - end.size());
  const size_t slash = std::min(copy.find('/'), copy.size());
  *root = static_cast<size_t>(
      std::strtoull(std::string(copy.substr(0, slash)).c_str(), nullptr, 10));
  *relative_directory = copy.substr(slash);
  return true;
}

#ifdef TIDYSCAN_HAVE_EDITORCONFIG

namespace {

// The library's functions that the adapter calls, or why they cannot be
// had.
struct LibraryCalls {
  decltype(&editorconfig_handle_init) handle_init;
  decltype(&editorconfig_handle_destroy) handle_destroy;
  decltype(&editorconfig_handle_set_conf_file_name) set_conf_file_name;
  decltype(&editorconfig_parse) parse;
  decltype(&editorconfig_handle_get_err_file) get_err_file;
  decltype(&editorconfig_get_error_msg) get_error_msg;
  decltype(&editorconfig_handle_get_name_value_count) get_name_value_count;
  decltype(&editorconfig_handle_get_name_value) get_name_value;
  std::string fault; // empty when every call is there
};

#ifdef TIDYSCAN_EDITORCONFIG_SONAME

// The library is loaded when --editorconfig first needs it, not as the
// program starts: loading it and the PCRE2 it links took a sixth of the
// time of a whole run over one small file, which never asks it.
template <typename Call>
bool find_call(void *library, const char *name, Call *call) {
  void *found = dlsym(library, name);
  *call = reinterpret_cast<Call>(found);
  return found != nullptr;
}

LibraryCalls load_library() {
  LibraryCalls calls = {};
  void *library = dlopen(TIDYSCAN_EDITORCONFIG_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *why = dlerror();
    calls.fault = why != nullptr ? why : TIDYSCAN_EDITORCONFIG_SONAME;
    return calls;
  }
  // The library stays loaded for the rest of the process.
  const bool found =
      find_call(library, "editorconfig_handle_init", &calls.handle_init) &&
      find_call(library, "editorconfig_handle_destroy",
                &calls.handle_destroy) &&
      find_call(library, "editorconfig_handle_set_conf_file_name",
                &calls.set_conf_file_name) &&
      find_call(library, "editorconfig_parse", &calls.parse) &&
      find_call(library, "editorconfig_handle_get_err_file",
                &calls.get_err_file) &&
      find_call(library, "editorconfig_get_error_msg", &calls.get_error_msg) &&
      find_call(library, "editorconfig_handle_get_name_value_count",
                &calls.get_name_value_count) &&
      find_call(library, "editorconfig_handle_get_name_value",
                &calls.get_name_value);
  if (!found)
    calls.fault = std::string(TIDYSCAN_EDITORCONFIG_SONAME) +
                  " lacks a function tidyscan-each calls";
  return calls;
}

#else

LibraryCalls load_library() {
  return {&editorconfig_handle_init,
          &editorconfig_handle_destroy,
          &editorconfig_handle_set_conf_file_name,
          &editorconfig_parse,
          &editorconfig_handle_get_err_file,
          &editorconfig_get_error_msg,
          &editorconfig_handle_get_name_value_count,
          &editorconfig_handle_get_name_value,
          {}};
}

#endif

const LibraryCalls &library_calls() {
  static const LibraryCalls calls = load_library();
  return calls;
}

} // namespace

void load_editorconfig_library() { library_calls(); }

struct LibraryHandle {
  editorconfig_handle handle;
};

void LibraryHandleEnd::operator()(LibraryHandle *handle) const {
  library_calls().handle_destroy(handle->handle);
  delete handle;
}

LibraryAnswer ask_library(LibraryHandlePointer *handle,
                          const LibraryCopies *copies,
                          const std::string &path) {
  const LibraryCalls &calls = library_calls();
  if (!calls.fault.empty())
    return {{}, -1, {}, calls.fault};
  if (*handle == nullptr) {
    editorconfig_handle made = calls.handle_init();
    if (made == nullptr)
      throw std::bad_alloc();
    handle->reset(new LibraryHandle{made});
  }
  const editorconfig_handle h = (*handle)->handle;
  // The handle keeps the pointer, which lives as long as the copies.
  calls.set_conf_file_name(h, copies->config_name.c_str());
  LibraryAnswer answer = {};
  answer.error = calls.parse(path.c_str(), h);
  if (answer.error == EDITORCONFIG_PARSE_MEMORY_ERROR)
    throw std::bad_alloc();
  if (answer.error > 0) {
    const char *file = calls.get_err_file(h);
    answer.error_file = file != nullptr ? file : "";
  } else if (answer.error < 0) {
    answer.error_text = calls.get_error_msg(answer.error);
  } else {
    const int count = calls.get_name_value_count(h);
    for (int i = 0; i < count; ++i) {
      const char *name = nullptr;
      const char *value = nullptr;
      calls.get_name_value(h, i, &name, &value);
      answer.properties.emplace_back(name, value);
    }
  }
  return answer;
}

#else

void load_editorconfig_library() {}

struct LibraryHandle {};

void LibraryHandleEnd::operator()(LibraryHandle *handle) const {
  delete handle;
}

LibraryAnswer ask_library(LibraryHandlePointer *, const LibraryCopies *,
                          const std::string &) {
  return {{}, -1, {}, "--editorconfig is not built in"};
}

#endif
