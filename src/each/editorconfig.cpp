#include "editorconfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>

#include "file_names.h"
#include "option_values.h"

#ifdef TIDYSCAN_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
const bool EDITORCONFIG_BUILT_IN = true;
#else
const bool EDITORCONFIG_BUILT_IN = false;
#endif

// The library reads every .editorconfig file from the file system's root
// down to the file's directory at each lookup, and compiles each section's
// glob twice: some 40 times the cost of checking a one-line file. Its
// answers are kept where that is exact.
//
// A section whose glob holds no "/" applies to a file below its
// .editorconfig's directory exactly when the glob matches the file's last
// component: the library matches "DIR**/GLOB" against the whole path, with
// the "**/" standing for any directories. So for the directories that see
// the same .editorconfig files (a directory without one of its own sees its
// parent's), the answer for a file depends only on which of those sections'
// globs match its last component, and one answer serves every name with the
// same matches. That holds for the globs whose matching this file can judge
// as the library does: "*" (no "/"), braces with two or more plain
// alternatives, and the letters, digits, ".", "_" and "-". A chain of
// .editorconfig files with any other section (a "/", "**", "?", "[...]", a
// number range), or a line this reading cannot be sure of, is asked about
// every name; so are names with control characters, which the library's
// regular expressions treat apart (a line feed ends what "." matches).
// Where this reading misses a "root = true", it looks at more sections than
// the library does, which keeps apart names the library would not: never a
// wrong answer, a few more lookups at worst.

namespace {

// A section glob as this file matches it: a list of pieces, each a star or
// a set of plain alternatives (one for a plain run of characters).
struct GlobPiece {
  bool star;
  std::vector<std::string> alternatives;
};
using Glob = std::vector<GlobPiece>;

// Longer than anything a section line needs; the library splits lines past
// 5000 bytes, whose rest could start a section of its own.
constexpr size_t LONGEST_LINE = 1000;
// The sections whose matches make up one key.
constexpr size_t MOST_GLOBS = 64;

// The directories that see the same .editorconfig files.
struct Chain {
  bool exact; // every section's glob is one this file can match
  std::vector<Glob> globs;
  // By which of `globs` match a name's last component (bit i: globs[i]).
  std::unordered_map<uint64_t, const FileRules *> answers;
};

} // namespace

struct EditorConfigCache {
#ifdef TIDYSCAN_HAVE_EDITORCONFIG
  editorconfig_handle handle = nullptr;
#endif
  std::vector<std::unique_ptr<Chain>> chains;
  std::unordered_map<std::string, Chain *> directories;
  // Each distinct set of the properties that matter, and its rules.
  std::map<std::string, std::unique_ptr<FileRules>> rules;

  ~EditorConfigCache() {
#ifdef TIDYSCAN_HAVE_EDITORCONFIG
    if (handle != nullptr)
      editorconfig_handle_destroy(handle);
#endif
  }
};

void EditorConfigCacheEnd::operator()(EditorConfigCache *cache) const {
  delete cache;
}

namespace {

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Reads `text` as a glob of stars, plain characters and braces with two or
// more plain alternatives; false for anything else.
bool read_glob(std::string_view text, Glob *glob) {
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '*') {
      if (at + 1 < text.size() && text[at + 1] == '*')
        return false;
      glob->push_back({true, {}});
      ++at;
    } else if (is_plain(c)) {
      size_t end = at;
      while (end < text.size() && is_plain(text[end]))
        ++end;
      glob->push_back({false, {std::string(text.substr(at, end - at))}});
      at = end;
    } else if (c == '{') {
      GlobPiece piece = {false, {}};
      std::string alternative;
      for (++at; at < text.size() && text[at] != '}'; ++at) {
        if (text[at] == ',') {
          piece.alternatives.push_back(alternative);
          alternative.clear();
        } else if (is_plain(text[at])) {
          alternative.push_back(text[at]);
        } else {
          return false;
        }
      }
      if (at == text.size())
        return false;
      piece.alternatives.push_back(alternative);
      ++at;
      if (piece.alternatives.size() < 2 ||
          std::any_of(piece.alternatives.begin(), piece.alternatives.end(),
                      [](const std::string &a) { return a.empty(); }))
        return false;
      glob->push_back(std::move(piece));
    } else {
      return false;
    }
  }
  return true;
}

bool matches(const Glob &glob, size_t piece, std::string_view name) {
  if (piece == glob.size())
    return name.empty();
  const GlobPiece &p = glob[piece];
  if (p.star) {
    for (size_t skipped = 0; skipped <= name.size(); ++skipped)
      if (matches(glob, piece + 1, name.substr(skipped)))
        return true;
    return false;
  }
  for (const std::string &alternative : p.alternatives)
    if (name.substr(0, alternative.size()) == alternative &&
        matches(glob, piece + 1, name.substr(alternative.size())))
      return true;
  return false;
}

// The white space of the C locale's isspace, which the library trims with.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && is_space(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && is_space(line.back()))
    line.remove_suffix(1);
  return line;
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
  return equal_ignoring_case(trimmed(line.substr(0, separator)), "root") &&
         equal_ignoring_case(trimmed(line.substr(separator + 1)), "true");
}

// What this file needs of one .editorconfig: its sections' globs, and
// whether it is the root. False when some line cannot be judged.
struct ConfigFile {
  std::vector<Glob> globs;
  bool root;
};

bool read_config_text(std::string_view text, ConfigFile *file) {
  if (text.find('\0') != std::string_view::npos)
    return false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  bool in_preamble = true;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    if (end >= LONGEST_LINE)
      return false;
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    if (line[0] == '[') {
      Glob glob;
      if (line.back() != ']' ||
          !read_glob(line.substr(1, line.size() - 2), &glob) || glob.empty())
        return false;
      file->globs.push_back(std::move(glob));
      in_preamble = false;
    } else if (in_preamble && is_root_line(line)) {
      file->root = true;
    }
  }
  return true;
}

// Reads DIR/.editorconfig. A file that cannot be opened does not exist for
// the library either; one that cannot be read is not judged.
enum class Reading { ABSENT, READ, UNSURE };

Reading read_config_file(const std::string &directory, ConfigFile *file) {
  const std::string path = directory + "/.editorconfig";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return Reading::ABSENT;
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<size_t>(got));
  close(fd);
  if (got < 0 || !read_config_text(text, file))
    return Reading::UNSURE;
  return Reading::READ;
}

Chain *new_chain(EditorConfigCache *cache) {
  cache->chains.push_back(std::make_unique<Chain>());
  return cache->chains.back().get();
}

Chain *chain_of(EditorConfigCache *cache, const std::string &directory);

Chain *make_chain(EditorConfigCache *cache, const std::string &directory) {
  const size_t slash = directory.rfind('/');
  Chain *parent =
      directory.empty() ? nullptr : chain_of(cache, directory.substr(0, slash));
  ConfigFile file = {{}, false};
  const Reading reading = read_config_file(directory, &file);
  if (reading == Reading::ABSENT && parent != nullptr)
    return parent;
  Chain *chain = new_chain(cache);
  chain->exact = reading != Reading::UNSURE;
  if (!file.root && parent != nullptr) {
    chain->exact = chain->exact && parent->exact;
    chain->globs = parent->globs;
  }
  for (Glob &glob : file.globs)
    chain->globs.push_back(std::move(glob));
  chain->exact = chain->exact && chain->globs.size() <= MOST_GLOBS;
  return chain;
}

// The chain of a directory, "" for the root; its parents' chains are made
// on the way.
Chain *chain_of(EditorConfigCache *cache, const std::string &directory) {
  const auto found = cache->directories.find(directory);
  if (found != cache->directories.end())
    return found->second;
  Chain *chain = make_chain(cache, directory);
  cache->directories.emplace(directory, chain);
  return chain;
}

bool has_control_character(std::string_view path) {
  return std::any_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127 || byte == 0x85;
  });
}

// The properties that matter, as the library gives them.
struct Properties {
  std::string_view charset, end_of_line, insert_final_newline, accept, tidyscan;
  bool has_accept, has_tidyscan;
};

// "unset" takes a property back, as EditorConfig has it.
bool is_set(std::string_view value) { return value != "unset"; }

std::string quoted(std::string_view value) { return shown_name(value); }

// tidyscan_accept's value, read as --accept='s.
bool read_accepted(std::string_view value, std::vector<int64_t> *accepted,
                   std::string *fault) {
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const std::string item(value.substr(start, comma - start));
    if (item.empty()) {
      *fault =
          ".editorconfig's tidyscan_accept has an empty item: " + quoted(value);
      return false;
    }
    const DecimalValue byte = read_decimal_value(item.c_str());
    if (!byte.valid) {
      *fault = ".editorconfig's tidyscan_accept wants decimal byte values: " +
               quoted(item);
      return false;
    }
    accepted->push_back(byte.value);
    if (comma == std::string_view::npos)
      return true;
    start = comma + 1;
  }
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return lowered;
}

FileRules rules_for(const EditorConfigBase *base, const Properties *p) {
  FileRules file = {};
  file.report_missing_line_feed = true;
  std::vector<int64_t> accepted = base->accepted;
  TextRules text = base->text;
  if (!p->charset.empty() && is_set(p->charset))
    text.utf8 = p->charset == "utf-8" || p->charset == "utf-8-bom";
  const std::string_view eol = p->end_of_line;
  if (eol == "lf" || eol == "crlf" || eol == "cr") {
    std::erase(accepted, 13);
    text.crlf = eol == "crlf";
    if (eol == "cr")
      accepted.push_back(13);
  }
  if (p->insert_final_newline == "false")
    file.report_missing_line_feed = false;
  else if (p->insert_final_newline == "true")
    file.report_missing_line_feed = true;
  if (p->has_accept && is_set(p->accept) &&
      !read_accepted(p->accept, &accepted, &file.fault))
    return file;
  const std::string tidyscan = lower(p->tidyscan);
  if (p->has_tidyscan && tidyscan == "skip")
    file.skip = true;
  else if (p->has_tidyscan && tidyscan != "unset")
    file.fault = ".editorconfig's tidyscan wants skip: " + quoted(p->tidyscan);
  file.rules =
      make_text_scan_rules(accepted, base->max_junk, base->keep_records, text);
  return file;
}

// The rules for one key (the properties, or the library's error), made once.
const FileRules *rules_by_key(EditorConfigCache *cache, std::string key,
                              const EditorConfigBase *base,
                              const Properties *properties,
                              std::string_view error) {
  const auto found = cache->rules.find(key);
  if (found != cache->rules.end())
    return found->second.get();
  auto rules = std::make_unique<FileRules>();
  if (error.empty()) {
    *rules = rules_for(base, properties);
  } else {
    rules->fault = std::string(error);
  }
  const FileRules *made = rules.get();
  cache->rules.emplace(std::move(key), std::move(rules));
  return made;
}

#ifdef TIDYSCAN_HAVE_EDITORCONFIG

std::string library_error(editorconfig_handle handle, int error) {
  if (error > 0) {
    const char *file = editorconfig_handle_get_err_file(handle);
    return "EditorConfig cannot read " +
           quoted(file != nullptr ? file : ".editorconfig") + ", line " +
           std::to_string(error);
  }
  return std::string("EditorConfig: ") + editorconfig_get_error_msg(error);
}

const FileRules *ask_library(EditorConfigCache *cache,
                             const EditorConfigBase *base,
                             const std::string &path) {
  if (cache->handle == nullptr) {
    cache->handle = editorconfig_handle_init();
    if (cache->handle == nullptr)
      throw std::bad_alloc();
  }
  const int error = editorconfig_parse(path.c_str(), cache->handle);
  if (error == EDITORCONFIG_PARSE_MEMORY_ERROR)
    throw std::bad_alloc();
  if (error != 0) {
    const std::string text = library_error(cache->handle, error);
    return rules_by_key(cache, "error\n" + text, base, nullptr, text);
  }
  Properties properties = {};
  std::string key = "properties";
  const int count = editorconfig_handle_get_name_value_count(cache->handle);
  for (int i = 0; i < count; ++i) {
    const char *name = nullptr;
    const char *value = nullptr;
    editorconfig_handle_get_name_value(cache->handle, i, &name, &value);
    const std::string_view n = name;
    std::string_view *slot = n == "charset"       ? &properties.charset
                             : n == "end_of_line" ? &properties.end_of_line
                             : n == "insert_final_newline"
                                 ? &properties.insert_final_newline
                             : n == "tidyscan_accept" ? &properties.accept
                             : n == "tidyscan"        ? &properties.tidyscan
                                                      : nullptr;
    if (slot == nullptr)
      continue;
    *slot = value;
    properties.has_accept = properties.has_accept || slot == &properties.accept;
    properties.has_tidyscan =
        properties.has_tidyscan || slot == &properties.tidyscan;
    key.append("\n").append(n).append("=").append(value);
  }
  // The library gives each name once, in the order first set, which is the
  // same for the same properties wherever they come from.
  return rules_by_key(cache, std::move(key), base, &properties, {});
}

#else

const FileRules *ask_library(EditorConfigCache *cache,
                             const EditorConfigBase *base,
                             const std::string &) {
  const std::string text = "--editorconfig is not built in";
  return rules_by_key(cache, "error\n" + text, base, nullptr, text);
}

#endif

uint64_t matches_of(const Chain *chain, std::string_view last) {
  uint64_t bits = 0;
  for (size_t i = 0; i < chain->globs.size(); ++i)
    if (matches(chain->globs[i], 0, last))
      bits |= uint64_t{1} << i;
  return bits;
}

} // namespace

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

const FileRules *editorconfig_rules(const EditorConfigBase *base,
                                    EditorConfigCachePointer *cache,
                                    std::string_view name) {
  if (*cache == nullptr)
    cache->reset(new EditorConfigCache);
  EditorConfigCache *kept = cache->get();
  const std::string path = editorconfig_path(base->cwd, name);
  if (has_control_character(path))
    return ask_library(kept, base, path);
  const size_t slash = path.rfind('/');
  Chain *chain = chain_of(kept, path.substr(0, slash));
  if (!chain->exact)
    return ask_library(kept, base, path);
  const uint64_t bits =
      matches_of(chain, std::string_view(path).substr(slash + 1));
  const auto found = chain->answers.find(bits);
  if (found != chain->answers.end())
    return found->second;
  const FileRules *rules = ask_library(kept, base, path);
  chain->answers.emplace(bits, rules);
  return rules;
}
