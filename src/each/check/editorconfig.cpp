#include "editorconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "file_names.h"
#include "glob.h"

// The library reads every .editorconfig file from the file system's root
// down to the file's directory at each lookup, and compiles each section's
// glob into a regular expression twice: over 100,000 one-line files in 5,000
// directories a lookup for each made the run 6.5 times as long (1221 ms
// against 187 ms, AMD EPYC, 15 cores, shared, 2026-12-19, hyperfine
// medians). Its answers are kept where that is exact: the same run then took
// 189.0 ms against 187.5 without --editorconfig (medians of 60 runs in
// alternating rounds). One cache serves every thread of the run, so that
// each .editorconfig is read once and each answer asked for once, whatever
// the number of threads.
//
// The directories that see the same .editorconfig files (a directory
// without one of its own sees its parent's) get the same answer for two
// names whenever the same sections apply to both: the library folds the
// matching sections' properties in their order, and nothing else of the
// name counts. Whether a section applies is its glob matched against the
// name's path below the section's .editorconfig, by the glob library in its
// EditorConfig dialect; this file keeps answers only for the globs whose
// reading there is exactly the library's translation into a regular
// expression: "*", "**", "?", "/**/", braces that pair and hold
// alternatives (nested too), letters, digits, ".", "_", "-", "," and "/";
// and the "**/" put before a glob without "/" (such a glob without "**" is
// matched against the last component alone). So one answer serves every
// name with the same matches. A chain of .editorconfig files with any other
// section ("[...]", "\\", a number range, a brace read as itself, other
// characters), or a line this reading cannot be sure of, is asked about
// every name; so are names with control characters, which the library's
// regular expressions treat apart (a line feed ends what "**" matches).
// Where this reading misses a "root = true", it looks at more sections than
// the library does, which keeps apart names the library would not: never a
// wrong answer, a few more lookups at worst.
//
// The library is handed copies of the bytes read here (editorconfig_library),
// from the top of the file's tree down: what it reads is what was read
// here, once for the run, and nothing above the top counts. The top is the
// nearest directory holding a .git (the git work tree's top); outside any,
// the highest of the working directory and the directory operands that
// holds the file, else the file's own directory; under --editorconfig-above
// the file system's root.

namespace {

// A .editorconfig larger than this is not read.
constexpr int64_t LARGEST_CONFIG = 1 << 20;

// A section's glob, compiled, as matched against a name's path below the
// glob's .editorconfig (from the "/" after that directory).
struct SectionGlob {
  size_t directory_length; // of the .editorconfig's directory in a path
  // A section without "/" or "**" can match nothing but a name's last
  // component, after the "**/" put before it: matched against that alone.
  bool last_component;
  Glob compiled;
};

// Longer than anything a section line needs; the library splits lines past
// 5000 bytes, whose rest could start a section of its own.
constexpr size_t LONGEST_LINE = 1000;
// The sections whose matches make up one key.
constexpr size_t MOST_GLOBS = 64;

// One answer: the rules the properties make, and every property, for
// editorconfig_properties.
struct Answer {
  FileRules rules;
  EditorConfigProperties properties;
};

// A directory's .editorconfig as read once for the run.
struct ConfigFile {
  std::string directory; // absolute, "" for the root
  std::string bytes;
  bool copied = false;            // for the library
  std::vector<std::string> notes; // unknown_value_notes
};

// The directories that see the same .editorconfig files.
struct Chain {
  std::string top; // of the tree: no file above it counts
  // The top is the chain's own directory for want of another (a file
  // outside the working directory and the operands): none below shares it.
  bool own_top = false;
  size_t root = 0;                 // of the top among the library's copies
  std::vector<ConfigFile *> files; // from the last root = true down
  EditorConfigNotes notes;         // of `files`, in their order
  const Answer *fault = nullptr;   // a file of the chain that is not read
  bool exact = true; // every section's glob is one this file can match
  // The cache's globs, shared with the chains below that see them too: a
  // compiled glob holds a few KiB of bit sets.
  std::vector<const SectionGlob *> globs;
  // By which of `globs` match a name (bit i: globs[i]).
  std::unordered_map<uint64_t, const Answer *> answers;
};

} // namespace

struct EditorConfigCache {
  EditorConfigBase base;
  std::mutex lock; // over everything below
  std::vector<std::unique_ptr<Chain>> chains;
  std::vector<std::unique_ptr<ConfigFile>> files;
  std::vector<std::unique_ptr<SectionGlob>> globs;
  std::unordered_map<std::string, Chain *> directories;
  std::unordered_map<std::string, bool> holds_git;
  std::vector<std::string> tops; // by root among the copies
  LibraryCopies copies;
  // Each distinct set of properties (or fault), and its answer.
  std::map<std::string, std::unique_ptr<Answer>> answers;
  const Answer *no_properties = nullptr;
};

// What a thread has already had from the cache, kept so that the names
// after it need not take the cache's lock: chains and answers, once made,
// do not change.
struct EditorConfigThread {
  LibraryHandlePointer library;
  // The directory of the name before, and its chain.
  std::string last_directory;
  Chain *last_chain = nullptr;
  std::unordered_map<std::string, Chain *> directories;
  // By chain, the answers by matches (as Chain::answers).
  std::unordered_map<const Chain *,
                     std::unordered_map<uint64_t, const Answer *>>
      answers;
};

void EditorConfigCacheEnd::operator()(EditorConfigCache *cache) const {
  delete cache;
}

void EditorConfigThreadEnd::operator()(EditorConfigThread *thread) const {
  delete thread;
}

namespace {

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// `pattern` (the "**/" or "/" the library puts first, then the section)
// compiled into `glob`. False for a glob whose reading this file cannot be
// sure is the library's: a character but those of is_plain, "/", "*", "?"
// and braces with commas; a brace read as itself; a number range. On what
// is left every brace pairs and holds a comma of its own, so the library's
// scan for a "," before the next "}" always finds one, and its group of
// alternatives is the glob's.
bool read_glob(std::string_view pattern, SectionGlob *glob) {
  const bool followed = std::all_of(pattern.begin(), pattern.end(), [](char c) {
    return is_plain(c) || c == '/' || c == '*' || c == '?' || c == '{' ||
           c == ',' || c == '}';
  });
  std::string fault;
  return followed &&
         compile_glob(pattern, GlobDialect::EDITORCONFIG, &glob->compiled,
                      &fault) &&
         !glob->compiled.literal_braces && !glob->compiled.number_ranges;
}

// `path` is the name's whole path; `last` its last component. The work is
// bounded by the glob's length (at most LONGEST_LINE) times the name's, so
// the match is not told about a stop.
bool matches(const SectionGlob &glob, std::string_view path,
             std::string_view last) {
  const std::string_view below =
      glob.last_component ? last : path.substr(glob.directory_length);
  return glob_match(glob.compiled, below, nullptr) == GlobAnswer::MATCH;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// "root = true" (or ":") alone on its line, as the library takes it.
bool is_root_line(std::string_view line) {
  const size_t separator = line.find_first_of("=:");
  if (separator == std::string_view::npos)
    return false;
  return equal_ignoring_case(trimmed_as_library(line.substr(0, separator)),
                             "root") &&
         equal_ignoring_case(trimmed_as_library(line.substr(separator + 1)),
                             "true");
}

// What this file needs of one .editorconfig: its sections' globs, whether
// it is the root, and whether every line could be judged.
struct Sections {
  std::vector<SectionGlob> globs;
  bool root = false;
  bool exact = true;
};

bool read_sections_text(std::string_view text, size_t directory_length,
                        Sections *file) {
  if (text.find('\0') != std::string_view::npos)
    return false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  bool in_preamble = true;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    if (end >= LONGEST_LINE)
      return false;
    const std::string_view line = trimmed_as_library(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3)
        return false;
      const std::string_view section = line.substr(1, line.size() - 2);
      // What the library puts before the section.
      const bool has_slash = section.find('/') != std::string_view::npos;
      const bool last_component =
          !has_slash && section.find("**") == std::string_view::npos;
      const std::string_view before = last_component      ? ""
                                      : !has_slash        ? "**/"
                                      : section[0] != '/' ? "/"
                                                          : "";
      SectionGlob glob = {directory_length, last_component, {}};
      if (!read_glob(std::string(before) + std::string(section), &glob))
        return false;
      file->globs.push_back(std::move(glob));
      in_preamble = false;
    } else if (in_preamble && is_root_line(line)) {
      file->root = true;
    }
  }
  return true;
}

Sections read_sections(std::string_view text, size_t directory_length) {
  Sections file;
  file.exact = read_sections_text(text, directory_length, &file);
  return file;
}

std::string error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// Reads DIR/.editorconfig without waiting: what is no regular file of at
// most LARGEST_CONFIG bytes, or cannot be read, is a fault (why, in
// `*fault`), as it would be the library's. One that is not there does not
// count.
enum class Reading { ABSENT, READ, FAULT };

Reading read_config_file(const std::string &directory, std::string *bytes,
                         std::string *fault) {
  const std::string path = directory + "/.editorconfig";
  const int fd =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
    return Reading::ABSENT;
  const std::string cannot =
      "EditorConfig cannot read " + shown_name(path) + ": ";
  if (fd < 0) {
    *fault = cannot + error_text(errno);
    return Reading::FAULT;
  }
  struct stat status;
  std::string why;
  if (fstat(fd, &status) != 0) {
    why = error_text(errno);
  } else if (!S_ISREG(status.st_mode)) {
    why = "not a regular file";
  } else if (status.st_size > LARGEST_CONFIG) {
    why = "larger than 1 MiB";
  } else {
    // Read into the string itself: a thread's stack may be small.
    constexpr size_t CHUNK = 16384;
    ssize_t got;
    do {
      const size_t had = bytes->size();
      bytes->resize(had + CHUNK);
      got = read(fd, bytes->data() + had, CHUNK);
      const int error = errno;
      bytes->resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
      if (got < 0 && error == EINTR)
        continue;
      if (got < 0) {
        why = error_text(error);
        break;
      }
      if (bytes->size() > static_cast<size_t>(LARGEST_CONFIG)) {
        why = "larger than 1 MiB";
        break;
      }
    } while (got != 0);
  }
  close(fd);
  if (why.empty())
    return Reading::READ;
  *fault = cannot + why;
  return Reading::FAULT;
}

std::string parent_of(std::string_view directory) {
  return std::string(directory.substr(0, directory.rfind('/')));
}

bool holds(std::string_view outer, std::string_view inner) {
  return inner.starts_with(outer) &&
         (inner.size() == outer.size() || inner[outer.size()] == '/');
}

bool is_candidate_top(const EditorConfigCache *cache,
                      const std::string &directory) {
  return directory == cache->base.cwd ||
         std::find(cache->base.operand_directories.begin(),
                   cache->base.operand_directories.end(),
                   directory) != cache->base.operand_directories.end();
}

bool holds_git(EditorConfigCache *cache, const std::string &directory) {
  const auto found = cache->holds_git.find(directory);
  if (found != cache->holds_git.end())
    return found->second;
  struct stat status;
  const bool git = lstat((directory + "/.git").c_str(), &status) == 0;
  cache->holds_git.emplace(directory, git);
  return git;
}

// The top of the tree of `directory`: no .editorconfig above it counts.
std::string top_of(EditorConfigCache *cache, const std::string &directory) {
  if (cache->base.above)
    return "";
  for (std::string at = directory;; at = parent_of(at)) {
    if (holds_git(cache, at))
      return at;
    if (at.empty())
      break;
  }
  const std::string *top = nullptr;
  const auto consider = [&](const std::string &candidate) {
    if (holds(candidate, directory) &&
        (top == nullptr || candidate.size() < top->size()))
      top = &candidate;
  };
  consider(cache->base.cwd);
  for (const std::string &operand : cache->base.operand_directories)
    consider(operand);
  return top != nullptr ? *top : directory;
}

size_t root_of(EditorConfigCache *cache, const std::string &top) {
  const auto found = std::find(cache->tops.begin(), cache->tops.end(), top);
  if (found != cache->tops.end())
    return static_cast<size_t>(found - cache->tops.begin());
  cache->tops.push_back(top);
  return cache->tops.size() - 1;
}

// The answer for one key (every property, or a fault), made once.
const Answer *answer_by_key(EditorConfigCache *cache, std::string key,
                            EditorConfigProperties *all,
                            std::string_view fault) {
  const auto found = cache->answers.find(key);
  if (found != cache->answers.end())
    return found->second.get();
  auto answer = std::make_unique<Answer>();
  if (fault.empty()) {
    answer->rules = rules_from_properties(&cache->base, *all);
    answer->properties = std::move(*all);
  } else {
    answer->rules.fault = std::string(fault);
    answer->rules.fault_shared = true;
  }
  const Answer *made = answer.get();
  cache->answers.emplace(std::move(key), std::move(answer));
  return made;
}

const Answer *fault_answer(EditorConfigCache *cache, std::string_view fault) {
  return answer_by_key(cache, "fault\n" + std::string(fault), nullptr, fault);
}

// The chain of `directory` below the chain of its parent (null at the top).
Chain *make_chain(EditorConfigCache *cache, const std::string &directory,
                  const std::string &top, Chain *parent) {
  std::string bytes;
  std::string fault;
  const Reading reading = read_config_file(directory, &bytes, &fault);
  if (reading == Reading::ABSENT && parent != nullptr)
    return parent;
  cache->chains.push_back(std::make_unique<Chain>());
  Chain *chain = cache->chains.back().get();
  chain->top = top;
  chain->root = root_of(cache, top);
  const std::string_view below = std::string_view(directory).substr(top.size());
  if (reading == Reading::READ) {
    const size_t line = line_past_library_buffers(bytes, below);
    if (line != 0)
      fault = shown_name(directory + "/.editorconfig") + ", line " +
              std::to_string(line) + ": a section too long for EditorConfig";
  }
  if (!fault.empty()) {
    chain->fault = fault_answer(cache, fault);
    return chain;
  }
  Sections sections;
  if (reading == Reading::READ)
    sections = read_sections(bytes, directory.size());
  if (!sections.root && parent != nullptr) {
    chain->fault = parent->fault;
    chain->exact = parent->exact;
    chain->globs = parent->globs;
    chain->files = parent->files;
    chain->notes = parent->notes;
  }
  if (reading == Reading::READ) {
    std::vector<std::string> notes =
        unknown_value_notes(directory + "/.editorconfig", bytes);
    cache->files.push_back(std::make_unique<ConfigFile>(
        ConfigFile{directory, std::move(bytes), false, std::move(notes)}));
    chain->files.push_back(cache->files.back().get());
    for (const std::string &note : chain->files.back()->notes)
      chain->notes.push_back(&note);
  }
  chain->exact = chain->exact && sections.exact;
  for (SectionGlob &glob : sections.globs) {
    cache->globs.push_back(std::make_unique<SectionGlob>(std::move(glob)));
    chain->globs.push_back(cache->globs.back().get());
  }
  chain->exact = chain->exact && chain->globs.size() <= MOST_GLOBS;
  return chain;
}

// The chain of a directory, "" for the root; those of the directories
// between it and its top are made on the way down.
Chain *chain_of(EditorConfigCache *cache, const std::string &directory) {
  const auto known = cache->directories.find(directory);
  if (known != cache->directories.end())
    return known->second;
  const std::string top = top_of(cache, directory);
  const bool own_top = !cache->base.above && top == directory &&
                       !holds_git(cache, top) && !is_candidate_top(cache, top);
  std::vector<std::string> unknown; // from `directory` up
  Chain *chain = nullptr;
  std::string at = directory;
  while (true) {
    const auto found = cache->directories.find(at);
    if (found != cache->directories.end()) {
      chain = found->second;
      break;
    }
    unknown.push_back(at);
    if (at.size() <= top.size())
      break;
    at = parent_of(at);
  }
  for (auto below = unknown.rbegin(); below != unknown.rend(); ++below) {
    chain = make_chain(cache, *below, top, chain);
    // Written only into the top's chain, which is new: a chain that
    // make_chain shares from above is read by the threads without the lock.
    if (own_top && *below == top)
      chain->own_top = true;
    cache->directories.emplace(*below, chain);
  }
  return chain;
}

bool has_control_character(std::string_view path) {
  return std::any_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127 || byte == 0x85;
  });
}

uint64_t matches_of(const Chain *chain, std::string_view path,
                    std::string_view last) {
  uint64_t bits = 0;
  for (size_t i = 0; i < chain->globs.size(); ++i)
    if (matches(*chain->globs[i], path, last))
      bits |= uint64_t{1} << i;
  return bits;
}

// Copies the chain's files for the library; a fault when one cannot be.
const Answer *copy_chain(EditorConfigCache *cache, Chain *chain) {
  for (ConfigFile *file : chain->files) {
    if (file->copied)
      continue;
    std::string fault;
    if (!copy_for_library(
            &cache->copies, chain->root,
            std::string_view(file->directory).substr(chain->top.size()),
            file->bytes, &fault))
      return fault_answer(cache, fault);
    file->copied = true;
  }
  return nullptr;
}

// The library's error in words, with the .editorconfig it names.
std::string library_fault(const EditorConfigCache *cache,
                          const LibraryAnswer &answer) {
  if (answer.error < 0)
    return "EditorConfig: " + answer.error_text;
  size_t root = 0;
  std::string below;
  const std::string file =
      copied_directory(&cache->copies, answer.error_file, &root, &below) &&
              root < cache->tops.size()
          ? cache->tops[root] + below + "/.editorconfig"
          : ".editorconfig";
  return "EditorConfig cannot read " + shown_name(file) + ", line " +
         std::to_string(answer.error);
}

// The key of an answer of the library: every property in its order (the
// library gives each name once, in the order first set, which is the same
// for the same properties wherever they come from), or its fault.
const Answer *kept_library_answer(EditorConfigCache *cache,
                                  LibraryAnswer *answer) {
  if (answer->error != 0)
    return fault_answer(cache, library_fault(cache, *answer));
  std::string key = "properties";
  for (const auto &[name, value] : answer->properties)
    key.append("\n").append(name).append("=").append(value);
  return answer_by_key(cache, std::move(key), &answer->properties, {});
}

// Whether `directory` holds neither a .git nor a .editorconfig, as far as
// two failed look-ups tell (anything else is left to the cache).
bool holds_neither(const std::string &directory) {
  struct stat status;
  if (lstat((directory + "/.git").c_str(), &status) == 0 || errno != ENOENT)
    return false;
  const std::string config = directory + "/.editorconfig";
  const int fd =
      open(config.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0)
    close(fd);
  return fd < 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The chain of `directory` as the thread has it. A directory that holds
// neither a .git nor a .editorconfig, below one the thread knows, has its
// parent's chain: the thread finds that alone, so that threads meeting the
// same new directories at once do not queue for the cache's lock (which
// made a run of 100,000 files in 5,000 directories 1.6 times as long). The
// cache itself reads each .editorconfig once.
Chain *thread_chain_of(EditorConfigCache *cache, EditorConfigThread *thread,
                       const std::string &directory) {
  const auto known = thread->directories.find(directory);
  if (known != thread->directories.end())
    return known->second;
  Chain *chain = nullptr;
  if (!directory.empty() && !is_candidate_top(cache, directory)) {
    Chain *parent = thread_chain_of(cache, thread, parent_of(directory));
    if (!parent->own_top && holds_neither(directory))
      chain = parent;
  }
  if (chain == nullptr) {
    std::lock_guard<std::mutex> hold(cache->lock);
    chain = chain_of(cache, directory);
  }
  thread->directories.emplace(directory, chain);
  return chain;
}

Chain *thread_chain(EditorConfigCache *cache, EditorConfigThread *thread,
                    std::string_view directory) {
  // Names come in runs from one directory.
  if (thread->last_chain != nullptr && directory == thread->last_directory)
    return thread->last_chain;
  thread->last_directory = directory;
  thread->last_chain = thread_chain_of(cache, thread, thread->last_directory);
  return thread->last_chain;
}

const Answer *answer_for(EditorConfigCache *cache,
                         EditorConfigThreadPointer *thread_pointer,
                         std::string_view name,
                         const EditorConfigNotes **notes) {
  if (*thread_pointer == nullptr)
    thread_pointer->reset(new EditorConfigThread);
  EditorConfigThread *thread = thread_pointer->get();
  const std::string path = editorconfig_path(cache->base.cwd, name);
  const size_t slash = path.rfind('/');
  Chain *chain =
      thread_chain(cache, thread, std::string_view(path).substr(0, slash));
  if (notes != nullptr)
    *notes = &chain->notes;
  // What a chain holds but its answers is not changed once it is made.
  if (chain->fault != nullptr)
    return chain->fault;
  if (chain->files.empty())
    return cache->no_properties;
  const bool exact = chain->exact && !has_control_character(path);
  const uint64_t bits =
      exact ? matches_of(chain, path, std::string_view(path).substr(slash + 1))
            : 0;
  std::unordered_map<uint64_t, const Answer *> *had =
      exact ? &thread->answers[chain] : nullptr;
  if (exact) {
    const auto found = had->find(bits);
    if (found != had->end())
      return found->second;
  }
  std::string asked;
  {
    std::lock_guard<std::mutex> hold(cache->lock);
    if (exact) {
      const auto found = chain->answers.find(bits);
      if (found != chain->answers.end()) {
        had->emplace(bits, found->second);
        return found->second;
      }
    }
    if (const Answer *fault = copy_chain(cache, chain))
      return fault;
    asked = library_path(&cache->copies, chain->root,
                         std::string_view(path).substr(chain->top.size()));
  }
  // The library works on the thread's own handle, outside the lock.
  LibraryAnswer got = ask_library(&thread->library, &cache->copies, asked);
  std::lock_guard<std::mutex> hold(cache->lock);
  const Answer *answer = kept_library_answer(cache, &got);
  if (exact) {
    // Another thread may have asked too: the first answer is kept.
    answer = chain->answers.emplace(bits, answer).first->second;
    had->emplace(bits, answer);
  }
  return answer;
}

} // namespace

EditorConfigCachePointer make_editorconfig_cache(const EditorConfigBase &base) {
  load_editorconfig_library();
  EditorConfigCachePointer cache(new EditorConfigCache);
  cache->base = base;
  cache->base.cwd = editorconfig_path("/", base.cwd);
  if (cache->base.cwd == "/")
    cache->base.cwd.clear();
  for (std::string &operand : cache->base.operand_directories) {
    operand = editorconfig_path(cache->base.cwd, operand);
    if (operand == "/")
      operand.clear();
  }
  EditorConfigProperties none;
  cache->no_properties = answer_by_key(cache.get(), "properties", &none, {});
  return cache;
}

std::string editorconfig_path(std::string_view cwd, std::string_view name) {
  std::vector<std::string_view> parts;
  const auto take = [&parts](std::string_view text) {
    while (!text.empty()) {
      const size_t slash = std::min(text.find('/'), text.size());
      const std::string_view part = text.substr(0, slash);
      text.remove_prefix(std::min(slash + 1, text.size()));
      if (part.empty() || part == ".")
        continue;
      if (part == "..") {
        if (!parts.empty())
          parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  };
  if (name.empty() || name[0] != '/')
    take(cwd);
  take(name);
  std::string path;
  for (const std::string_view part : parts)
    path.append("/").append(part);
  return path.empty() ? "/" : path;
}

const FileRules *editorconfig_rules(EditorConfigCache *cache,
                                    EditorConfigThreadPointer *thread,
                                    std::string_view name,
                                    const EditorConfigNotes **notes) {
  return &answer_for(cache, thread, name, notes)->rules;
}

const EditorConfigProperties *
editorconfig_properties(EditorConfigCache *cache,
                        EditorConfigThreadPointer *thread,
                        std::string_view name) {
  return &answer_for(cache, thread, name, nullptr)->properties;
}
