#include "exclude.h"

#include <cctype>

#include "file_names.h"

namespace {

// --- git's wildmatch, with '/' special (WM_PATHNAME) ---

// The place of the ']' that closes a bracket expression whose members
// start at `p` (just after '['), or npos when nothing closes it.
size_t bracket_end(std::string_view glob, size_t p) {
  if (p < glob.size() && (glob[p] == '!' || glob[p] == '^'))
    ++p;
  // A ']' right after the opening (and its negation) is a member.
  if (p < glob.size() && glob[p] == ']')
    ++p;
  while (p < glob.size() && glob[p] != ']') {
    if (glob[p] == '\\') {
      ++p;
    } else if (glob[p] == '[' && p + 1 < glob.size() && glob[p + 1] == ':') {
      const size_t close = glob.find(":]", p + 2);
      if (close != std::string_view::npos)
        p = close + 1;
    }
    ++p;
  }
  return p < glob.size() ? p : std::string_view::npos;
}

bool in_class(std::string_view name, unsigned char c) {
  struct Class {
    const char *name;
    int (*test)(int);
  };
  static const Class CLASSES[] = {
      {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank},
      {"cntrl", iscntrl}, {"digit", isdigit}, {"graph", isgraph},
      {"lower", islower}, {"print", isprint}, {"punct", ispunct},
      {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
  };
  for (const Class &entry : CLASSES)
    if (name == entry.name)
      return entry.test(c) != 0;
  return false;
}

// Whether `c` is a member of the bracket expression glob[from, end).
bool bracket_holds(std::string_view glob, size_t from, size_t end,
                   unsigned char c) {
  bool negated = false;
  if (glob[from] == '!' || glob[from] == '^') {
    negated = true;
    ++from;
  }
  bool member = false;
  for (size_t p = from; p < end; ++p) {
    if (glob[p] == '[' && p + 1 < end && glob[p + 1] == ':') {
      const size_t close = glob.find(":]", p + 2);
      if (close != std::string_view::npos && close < end) {
        member = member || in_class(glob.substr(p + 2, close - p - 2), c);
        p = close + 1;
        continue;
      }
    }
    unsigned char low = static_cast<unsigned char>(glob[p]);
    if (low == '\\' && p + 1 < end)
      low = static_cast<unsigned char>(glob[++p]);
    unsigned char high = low;
    if (p + 2 < end && glob[p + 1] == '-') {
      p += 2;
      if (glob[p] == '\\' && p + 1 < end)
        ++p;
      high = static_cast<unsigned char>(glob[p]);
    }
    member = member || (c >= low && c <= high);
  }
  return member != negated;
}

bool glob_matches(std::string_view glob, std::string_view text);

// The '*' or '**' at glob[p] and what follows it, against `text`.
bool star_matches(std::string_view glob, size_t p, std::string_view text) {
  const bool at_segment_start = p == 0 || glob[p - 1] == '/';
  size_t after = p + 1;
  while (after < glob.size() && glob[after] == '*')
    ++after;
  // "**" runs across directories only as a whole segment; elsewhere it is
  // a '*'.
  const bool across = after - p >= 2 && at_segment_start &&
                      (after == glob.size() || glob[after] == '/');
  if (across && after == glob.size())
    return true; // a trailing "/**" or a lone "**": anything
  if (across) {
    // "**/": no directory, or any number of whole ones.
    const std::string_view rest = glob.substr(after + 1);
    for (size_t t = 0;;) {
      if (glob_matches(rest, text.substr(t)))
        return true;
      const size_t slash = text.find('/', t);
      if (slash == std::string_view::npos)
        return false;
      t = slash + 1;
    }
  }
  const std::string_view rest = glob.substr(after);
  // '*' runs up to a '/' at most.
  for (size_t t = 0; t <= text.size(); ++t) {
    if (glob_matches(rest, text.substr(t)))
      return true;
    if (t < text.size() && text[t] == '/')
      return false;
  }
  return false;
}

bool glob_matches(std::string_view glob, std::string_view text) {
  size_t t = 0;
  for (size_t p = 0; p < glob.size(); ++p) {
    const char g = glob[p];
    if (g == '*')
      return star_matches(glob, p, text.substr(t));
    if (t == text.size())
      return false;
    const unsigned char c = static_cast<unsigned char>(text[t]);
    if (g == '?') {
      if (c == '/')
        return false;
    } else if (g == '[') {
      const size_t end = bracket_end(glob, p + 1);
      if (c == '/' || !bracket_holds(glob, p + 1, end, c))
        return false;
      p = end;
    } else {
      // A '\' at the end was refused when the pattern was read.
      const char literal = g == '\\' ? glob[++p] : g;
      if (static_cast<unsigned char>(literal) != c)
        return false;
    }
    ++t;
  }
  return t == text.size();
}

// What makes a glob malformed (an unclosed '[', a trailing '\'), or null.
const char *glob_fault(std::string_view glob) {
  for (size_t p = 0; p < glob.size(); ++p) {
    if (glob[p] == '\\') {
      if (p + 1 == glob.size())
        return "ends with a lone '\\'";
      ++p;
    } else if (glob[p] == '[') {
      const size_t end = bracket_end(glob, p + 1);
      if (end == std::string_view::npos)
        return "has an unclosed '['";
      p = end;
    }
  }
  return nullptr;
}

std::string_view without_dot_slash(std::string_view name) {
  while (name.size() > 2 && name.substr(0, 2) == "./") {
    name.remove_prefix(2);
    while (!name.empty() && name.front() == '/')
      name.remove_prefix(1);
  }
  return name;
}

bool pattern_matches(const ExcludePattern *pattern, std::string_view name,
                     bool is_directory) {
  if (pattern->directory_only && !is_directory)
    return false;
  if (pattern->anchored)
    return glob_matches(pattern->glob, name);
  const size_t slash = name.rfind('/');
  return glob_matches(pattern->glob, slash == std::string_view::npos
                                         ? name
                                         : name.substr(slash + 1));
}

} // namespace

bool add_exclusion(Exclusions *exclusions, std::string_view pattern,
                   std::string *fault) {
  // Quoted as names are, so that the message stays one line.
  const std::string shown = shown_name(pattern);
  if (pattern.empty()) {
    *fault = "--exclude= needs a value";
    return false;
  }
  if (pattern.front() == '!') {
    *fault = "--exclude= has no negation (\\! for a name that starts with "
             "'!'): " +
             shown;
    return false;
  }
  ExcludePattern parsed = {std::string(pattern), false, false};
  std::string *glob = &parsed.glob;
  // A trailing '/' asks for directories.
  if (glob->size() >= 2 && glob->back() == '/' &&
      (*glob)[glob->size() - 2] != '\\') {
    parsed.directory_only = true;
    glob->pop_back();
  }
  parsed.anchored = glob->find('/') != std::string::npos;
  if (!glob->empty() && glob->front() == '/')
    glob->erase(0, 1);
  if (glob->empty() || glob->back() == '/') {
    *fault = "--exclude= matches no name: " + shown;
    return false;
  }
  if (const char *problem = glob_fault(*glob)) {
    *fault = std::string("--exclude= ") + problem + ": " + shown;
    return false;
  }
  exclusions->any_directory_only =
      exclusions->any_directory_only || parsed.directory_only;
  exclusions->patterns.push_back(std::move(parsed));
  return true;
}

bool matches_exclusion(const Exclusions *exclusions, std::string_view name,
                       bool is_directory) {
  for (const ExcludePattern &pattern : exclusions->patterns)
    if (pattern_matches(&pattern, name, is_directory))
      return true;
  return false;
}

bool excluded(const Exclusions *exclusions, std::string_view name,
              bool is_directory) {
  if (exclusions == nullptr || exclusions->patterns.empty())
    return false;
  name = without_dot_slash(name);
  // The directories the name runs through first, as git meets them.
  for (size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1))
    if (slash != 0 &&
        matches_exclusion(exclusions, name.substr(0, slash), true))
      return true;
  return matches_exclusion(exclusions, name, is_directory);
}

bool excluded_if_directory(const Exclusions *exclusions,
                           std::string_view name) {
  if (exclusions == nullptr || !exclusions->any_directory_only)
    return false;
  return excluded(exclusions, name, true);
}
