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
// glob into a regular expression twice: over 100,000 one-line files in 5,000
// directories a lookup for each made the run 6.5 times as long (1221 ms
// against 187 ms, AMD EPYC, 15 cores, shared, 2026-12-19, hyperfine
// medians). Its answers are kept where that is exact: the same run then took
// 189.0 ms against 187.5 without --editorconfig (medians of 60 runs in
// alternating rounds).
//
// The directories that see the same .editorconfig files (a directory
// without one of its own sees its parent's) get the same answer for two
// names whenever the same sections apply to both: the library folds the
// matching sections' properties in their order, and nothing else of the
// name counts. Whether a section applies is its glob matched against the
// name's path below the section's .editorconfig; this file matches the
// globs whose translation into the library's regular expression it follows
// exactly: "*" (any run without "/"), "**" (any run), "?" (one character
// but "/"), "/**/" (one "/" or any run between two), braces with two or more
// alternatives not nested, letters, digits, ".", "_", "-" and "/"; and the
// "**/" put before a glob without "/" (such a glob without "**" is matched
// against the last component alone). So one answer serves every name with
// the same matches. A chain of .editorconfig files with any other section
// ("[...]", "\\", a number range, other characters), or a line this reading
// cannot be sure of, is asked about every name; so are names with control
// characters, which the library's regular expressions treat apart (a line
// feed ends what "**" matches). Where this reading misses a "root = true",
// it looks at more sections than the library does, which keeps apart names
// the library would not: never a wrong answer, a few more lookups at worst.

namespace {

// A section glob as this file matches it, against a name's path below the
// glob's .editorconfig (from the "/" after that directory): its braces
// expanded, each alternative a list of pieces.
enum class PieceKind { TEXT, STAR, STARS, ONE, SLASH_STARS_SLASH, BRACE };
struct GlobPiece {
  PieceKind kind;
  std::string text; // of TEXT
};
struct Glob {
  size_t directory_length; // of the .editorconfig's directory in a path
  // A section without "/" or "**" can match nothing but a name's last
  // component, after the "**/" put before it: matched against that alone.
  bool last_component;
  std::vector<std::vector<GlobPiece>> alternatives;
};

// Longer than anything a section line needs; the library splits lines past
// 5000 bytes, whose rest could start a section of its own.
constexpr size_t LONGEST_LINE = 1000;
// The sections whose matches make up one key.
constexpr size_t MOST_GLOBS = 64;
// A glob's alternatives once its braces are expanded, and its wildcards:
// a bound on the work of matching one name.
constexpr size_t MOST_ALTERNATIVES = 64;
constexpr size_t MOST_WILDCARDS = 8;

// One answer of the library: the rules it makes, and every property it
// gives, for editorconfig_properties.
struct Answer {
  FileRules rules;
  EditorConfigProperties properties;
};

// The directories that see the same .editorconfig files.
struct Chain {
  bool exact; // every section's glob is one this file can match
  std::vector<Glob> globs;
  // By which of `globs` match a name (bit i: globs[i]).
  std::unordered_map<uint64_t, const Answer *> answers;
};

} // namespace

struct EditorConfigCache {
#ifdef TIDYSCAN_HAVE_EDITORCONFIG
  editorconfig_handle handle = nullptr;
#endif
  std::vector<std::unique_ptr<Chain>> chains;
  std::unordered_map<std::string, Chain *> directories;
  // Each distinct set of properties (or error), and its answer.
  std::map<std::string, std::unique_ptr<Answer>> answers;
  // The directory of the name before, and its chain.
  std::string last_directory;
  Chain *last_chain = nullptr;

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

void add_text(std::vector<GlobPiece> *pieces, char c) {
  if (pieces->empty() || pieces->back().kind != PieceKind::TEXT)
    pieces->push_back({PieceKind::TEXT, {}});
  pieces->back().text.push_back(c);
}

// A brace's place among the pieces as the text is read.
enum class Brace { NONE, OPEN, COMMA, CLOSE };

// The pieces of `pattern` from left to right as the library reads them,
// braces included (a "/**/" is read on the text as it stands, braces and
// all), each brace marked in `braces`; false for a character it does not
// follow, an unpaired or nested brace or a comma outside braces.
bool read_pieces(std::string_view pattern, std::vector<GlobPiece> *pieces,
                 std::vector<Brace> *braces) {
  size_t wildcards = 0;
  bool inside = false;
  const auto add = [&](PieceKind kind, Brace brace) {
    pieces->push_back({kind, {}});
    braces->resize(pieces->size() - 1, Brace::NONE);
    braces->push_back(brace);
  };
  for (size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '/' && pattern.substr(at, 4) == "/**/") {
      add(PieceKind::SLASH_STARS_SLASH, Brace::NONE);
      at += 3;
      ++wildcards;
    } else if (c == '*') {
      const bool two = pattern.substr(at, 2) == "**";
      add(two ? PieceKind::STARS : PieceKind::STAR, Brace::NONE);
      at += two ? 1 : 0;
      ++wildcards;
    } else if (c == '?') {
      add(PieceKind::ONE, Brace::NONE);
      ++wildcards;
    } else if (c == '{' || c == ',' || c == '}') {
      if (inside != (c != '{'))
        return false;
      inside = c != '}';
      add(PieceKind::BRACE, c == '{'   ? Brace::OPEN
                            : c == ',' ? Brace::COMMA
                                       : Brace::CLOSE);
    } else if (is_plain(c) || c == '/') {
      add_text(pieces, c);
    } else {
      return false;
    }
  }
  braces->resize(pieces->size(), Brace::NONE);
  return !inside && wildcards <= MOST_WILDCARDS;
}

// `pattern` (the "**/" or "/" the library puts first, then the section) as
// its alternatives: braces with two or more alternatives, not nested, are
// expanded. False for a glob this file does not follow.
bool read_glob(std::string_view pattern, Glob *glob) {
  std::vector<GlobPiece> pieces;
  std::vector<Brace> braces;
  if (!read_pieces(pattern, &pieces, &braces))
    return false;
  std::vector<std::vector<GlobPiece>> expanded = {{}};
  for (size_t at = 0; at < pieces.size(); ++at) {
    if (braces[at] != Brace::OPEN) {
      for (std::vector<GlobPiece> &so_far : expanded)
        so_far.push_back(pieces[at]);
      continue;
    }
    std::vector<std::vector<GlobPiece>> choices = {{}};
    for (++at; braces[at] != Brace::CLOSE; ++at) {
      if (braces[at] == Brace::COMMA)
        choices.emplace_back();
      else
        choices.back().push_back(pieces[at]);
    }
    // "{one}" is read as it stands, and a number range is matched apart.
    if (choices.size() < 2 ||
        expanded.size() * choices.size() > MOST_ALTERNATIVES)
      return false;
    std::vector<std::vector<GlobPiece>> next;
    for (const std::vector<GlobPiece> &so_far : expanded)
      for (const std::vector<GlobPiece> &choice : choices) {
        next.push_back(so_far);
        next.back().insert(next.back().end(), choice.begin(), choice.end());
      }
    expanded = std::move(next);
  }
  glob->alternatives = std::move(expanded);
  return true;
}

bool matches_from(const std::vector<GlobPiece> &pieces, size_t piece,
                  std::string_view path) {
  if (piece == pieces.size())
    return path.empty();
  const GlobPiece &p = pieces[piece];
  switch (p.kind) {
  case PieceKind::TEXT:
    return path.substr(0, p.text.size()) == p.text &&
           matches_from(pieces, piece + 1, path.substr(p.text.size()));
  case PieceKind::ONE:
    return !path.empty() && path[0] != '/' &&
           matches_from(pieces, piece + 1, path.substr(1));
  case PieceKind::STAR:
  case PieceKind::STARS:
    for (size_t skipped = 0; skipped <= path.size(); ++skipped) {
      if (matches_from(pieces, piece + 1, path.substr(skipped)))
        return true;
      if (p.kind == PieceKind::STAR && skipped < path.size() &&
          path[skipped] == '/')
        return false;
    }
    return false;
  case PieceKind::SLASH_STARS_SLASH:
    // One "/", or a run between two.
    if (path.empty() || path[0] != '/')
      return false;
    for (size_t slash = 0; slash < path.size(); ++slash)
      if (path[slash] == '/' &&
          matches_from(pieces, piece + 1, path.substr(slash + 1)))
        return true;
    return false;
  case PieceKind::BRACE: // expanded before any match
    break;
  }
  return false;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

// `path` is the name's whole path; `last` its last component.
bool matches(const Glob &glob, std::string_view path, std::string_view last) {
  const std::string_view below =
      glob.last_component ? last : path.substr(glob.directory_length);
  return std::any_of(glob.alternatives.begin(), glob.alternatives.end(),
                     [below](const std::vector<GlobPiece> &pieces) {
                       // Most globs end with a text ("*.c"), which most names
                       // lack.
                       if (!pieces.empty() &&
                           pieces.back().kind == PieceKind::TEXT &&
                           !ends_with(below, pieces.back().text))
                         return false;
                       return matches_from(pieces, 0, below);
                     });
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

bool read_config_text(std::string_view text, size_t directory_length,
                      ConfigFile *file) {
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
      Glob glob = {directory_length, last_component, {}};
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
  if (got < 0 || !read_config_text(text, directory.size(), file))
    return Reading::UNSURE;
  return Reading::READ;
}

Chain *new_chain(EditorConfigCache *cache) {
  cache->chains.push_back(std::make_unique<Chain>());
  return cache->chains.back().get();
}

// The chain of `directory` below the chain of its parent, null for the root.
Chain *make_chain(EditorConfigCache *cache, const std::string &directory,
                  Chain *parent) {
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

// The chain of a directory, "" for the root; those of the directories above
// it are made on the way down.
Chain *chain_of(EditorConfigCache *cache, const std::string &directory) {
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
    if (at.empty())
      break;
    at.resize(at.rfind('/'));
  }
  for (auto below = unknown.rbegin(); below != unknown.rend(); ++below) {
    chain = make_chain(cache, *below, chain);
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

// The answer for one key (every property, or the library's error), made
// once; `all` are the properties of the key.
const Answer *answer_by_key(EditorConfigCache *cache, std::string key,
                            const EditorConfigBase *base,
                            const Properties *properties,
                            EditorConfigProperties *all,
                            std::string_view error) {
  const auto found = cache->answers.find(key);
  if (found != cache->answers.end())
    return found->second.get();
  auto answer = std::make_unique<Answer>();
  if (error.empty()) {
    answer->rules = rules_for(base, properties);
    answer->properties = std::move(*all);
  } else {
    answer->rules.fault = std::string(error);
  }
  const Answer *made = answer.get();
  cache->answers.emplace(std::move(key), std::move(answer));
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

const Answer *ask_library(EditorConfigCache *cache,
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
    return answer_by_key(cache, "error\n" + text, base, nullptr, nullptr, text);
  }
  Properties properties = {};
  EditorConfigProperties all;
  std::string key = "properties";
  const int count = editorconfig_handle_get_name_value_count(cache->handle);
  for (int i = 0; i < count; ++i) {
    const char *name = nullptr;
    const char *value = nullptr;
    editorconfig_handle_get_name_value(cache->handle, i, &name, &value);
    const std::string_view n = name;
    all.emplace_back(name, value);
    key.append("\n").append(n).append("=").append(value);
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
  }
  // The library gives each name once, in the order first set, which is the
  // same for the same properties wherever they come from.
  return answer_by_key(cache, std::move(key), base, &properties, &all, {});
}

#else

const Answer *ask_library(EditorConfigCache *cache,
                          const EditorConfigBase *base, const std::string &) {
  const std::string text = "--editorconfig is not built in";
  return answer_by_key(cache, "error\n" + text, base, nullptr, nullptr, text);
}

#endif

uint64_t matches_of(const Chain *chain, std::string_view path,
                    std::string_view last) {
  uint64_t bits = 0;
  for (size_t i = 0; i < chain->globs.size(); ++i)
    if (matches(chain->globs[i], path, last))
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

namespace {

const Answer *answer_for(const EditorConfigBase *base,
                         EditorConfigCachePointer *cache,
                         std::string_view name) {
  if (*cache == nullptr)
    cache->reset(new EditorConfigCache);
  EditorConfigCache *kept = cache->get();
  const std::string path = editorconfig_path(base->cwd, name);
  if (has_control_character(path))
    return ask_library(kept, base, path);
  const size_t slash = path.rfind('/');
  // Names come in runs from one directory.
  const std::string_view directory = std::string_view(path).substr(0, slash);
  if (kept->last_chain == nullptr || directory != kept->last_directory) {
    kept->last_chain = chain_of(kept, std::string(directory));
    kept->last_directory = directory;
  }
  Chain *chain = kept->last_chain;
  if (!chain->exact)
    return ask_library(kept, base, path);
  const uint64_t bits =
      matches_of(chain, path, std::string_view(path).substr(slash + 1));
  const auto found = chain->answers.find(bits);
  if (found != chain->answers.end())
    return found->second;
  const Answer *answer = ask_library(kept, base, path);
  chain->answers.emplace(bits, answer);
  return answer;
}

} // namespace

const FileRules *editorconfig_rules(const EditorConfigBase *base,
                                    EditorConfigCachePointer *cache,
                                    std::string_view name) {
  return &answer_for(base, cache, name)->rules;
}

const EditorConfigProperties *
editorconfig_properties(const EditorConfigBase *base,
                        EditorConfigCachePointer *cache,
                        std::string_view name) {
  return &answer_for(base, cache, name)->properties;
}
