/*
 * Decides whether a path name is left out by exclusion patterns written as globs. add_exclusion
 * parses one pattern and rejects malformed ones, and the matcher relies on that: it steps past a
 * '[' or a '\' without checking that anything follows. excluded tests each leading directory of a
 * name and then the name itself, going through matches_exclusion and pattern_matches to
 * wild_match. wild_match walks plain characters in a loop and hands over to star_match at the
 * first star, which calls it back for the rest of the glob.
 */
#include "exclude.h"

#include <cctype>
#include <cstring>

namespace {

// --- git's wildmatch, with '/' special (WM_PATHNAME) ---

enum class Match { YES, NO, NEVER }; // NEVER: no later start can match

// The end of a bracket expression that starts at `p` (just after '['), or
// npos when it is not closed.
size_t bracket_end(std::string_view glob, size_t p) {
  if (p < glob.size() && (glob[p] == '!' || glob[p] == '^'))
    ++p;
  // A ']' right after the opening (and its negation) is a member.
  if (p < glob.size() && glob[p] == ']')
    ++p;
  while (p < glob.size() && glob[p] != ']') {
    // An escaped character, even ']', cannot close the bracket. With a '\' as the last byte, p
    // ends up one past the size, which is why the return tests p < size rather than equality.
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
  // An unknown class name holds no character, so "[[:foo:]]" matches nothing, while its negation
  // matches whatever a bracket may match.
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
    // A '-' makes a range only with a member after it: "[a-c]" holds a, b and c, but in "[a-]" p +
    // 2 reaches end, so 'a' and '-' are taken singly. A reversed range such as "c-a" holds
    // nothing.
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

Match wild_match(std::string_view glob, std::string_view text);

// '*' or '**' at glob[p]; `text` from where it stands.
Match star_match(std::string_view glob, size_t p, std::string_view text,
                 bool at_segment_start) {
  size_t after = p + 1;
  bool across = false;
  if (after < glob.size() && glob[after] == '*') {
    while (after < glob.size() && glob[after] == '*')
      ++after;
    // "**" is special only as a whole segment.
    across =
        at_segment_start && (after == glob.size() || glob[after] == '/');
  }
  if (across && after == glob.size())
    return Match::YES; // a trailing "/**" or a lone "**": anything
  if (across) {
    // "**/": zero or more whole directories.
    const std::string_view rest = glob.substr(after + 1);
    for (size_t t = 0;; ) {
      const Match m = wild_match(rest, text.substr(t));
      if (m != Match::NO)
        return m;
      const size_t slash = text.find('/', t);
      if (slash == std::string_view::npos)
        return Match::NEVER;
      t = slash + 1;
    }
  }
  const std::string_view rest = glob.substr(after);
  if (rest.empty())
    return text.find('/') == std::string_view::npos ? Match::YES : Match::NO;
  for (size_t t = 0; t <= text.size(); ++t) {
    const Match m = wild_match(rest, text.substr(t));
    if (m != Match::NO)
      return m;
    if (t < text.size() && text[t] == '/')
      return Match::NO; // '*' stops at a '/'; a later start may still match
  }
  return Match::NEVER;
}

Match wild_match(std::string_view glob, std::string_view text) {
  size_t t = 0;
  for (size_t p = 0; p < glob.size(); ++p) {
    const char g = glob[p];
    // Stars come before the test for the end of the text because they can match nothing: "a*"
    // matches "a". Any other glob character needs a byte, so running out of text is NEVER, and the
    // star loops above stop early instead of trying every shorter tail.
    if (g == '*')
      return star_match(glob, p, text.substr(t), p == 0 || glob[p - 1] == '/');
    if (t == text.size())
      return Match::NEVER;
    const unsigned char c = static_cast<unsigned char>(text[t]);
    if (g == '?') {
      if (c == '/')
        return Match::NO;
    } else if (g == '[') {
      const size_t end = bracket_end(glob, p + 1);
      // The '/' is ruled out first, since a negated bracket such as "[^a]" would otherwise hold
      // it.
      if (c == '/' || !bracket_holds(glob, p + 1, end, c))
        return Match::NO;
      p = end;
    } else {
      const char literal = g == '\\' ? glob[++p] : g;
      if (static_cast<unsigned char>(literal) != c)
        return Match::NO;
    }
    ++t;
  }
  // Text left over is only NO: a later start may fit exactly, as "*b" on "abb" fails at the first
  // 'b' and succeeds at the second.
  return t == text.size() ? Match::YES : Match::NO;
}

bool glob_matches(std::string_view glob, std::string_view text) {
  return wild_match(glob, text) == Match::YES;
}

// Where an unclosed '[' or a trailing '\' makes the glob malformed: a
// message, or null.
const char *glob_fault(std::string_view glob) {
  for (size_t p = 0; p < glob.size(); ++p) {
    if (glob[p] == '\\') {
      if (p + 1 == glob.size())
        return "ends with a lone '\\'";
      ++p;
    } else if (glob[p] == '[') {
      // Uses the matcher's own bracket_end, so both agree on where a bracket closes and a '\'
      // inside it is not judged here.
      const size_t end = bracket_end(glob, p + 1);
      if (end == std::string_view::npos)
        return "has an unclosed '['";
      p = end;
    }
  }
  return nullptr;
}

std::string_view without_dot_slash(std::string_view name) {
  // Strips repeated prefixes and doubled slashes, so ".//./a" becomes "a". A bare "./" is kept as
  // it is.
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
  // An anchored glob must match the whole name; any other is matched against the last component,
  // so "*.o" matches "a/b.o" through "b.o".
  if (pattern->anchored)
    return glob_matches(pattern->glob, name);
  const size_t slash = name.rfind('/');
  return glob_matches(pattern->glob, slash == std::string_view::npos
                                         ? name
                                         : name.substr(slash + 1));
}

} // namespace

// On failure `fault` is set and the exclusions are left as they were; on success `fault` is not
// touched.
bool add_exclusion(Exclusions *exclusions, std::string_view pattern,
                   std::string *fault) {
  const std::string shown = "--exclude=" + std::string(pattern);
  if (pattern.empty()) {
    *fault = "--exclude= needs a pattern";
    return false;
  }
  if (pattern.front() == '!') {
    *fault = "--exclude= patterns have no negation (\\! for a leading '!')";
    return false;
  }
  ExcludePattern parsed = {std::string(pattern), false, false};
  std::string *glob = &parsed.glob;
  // A trailing '/' (not an escaped one) asks for directories.
  if (glob->size() >= 2 && glob->back() == '/' && (*glob)[glob->size() - 2] != '\\') {
    parsed.directory_only = true;
    glob->pop_back();
  }
  // Judged after the trailing '/' is gone and before the leading one is: "build/" stays unanchored
  // and matches at any depth, while "/build" is anchored although its stored glob is just "build".
  parsed.anchored = glob->find('/') != std::string::npos;
  if (!glob->empty() && glob->front() == '/')
    glob->erase(0, 1);
  if (const char *problem = glob_fault(*glob)) {
    *fault = "malformed pattern: " + shown + " " + problem;
    return false;
  }
  // "/" has become empty by now, and "///" has become "/".
  if (glob->empty() || *glob == "/") {
    *fault = "--exclude= pattern matches no name: " + shown;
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

// For "a/b/c" this tests "a" and "a/b" as directories and then the full name with the caller's
// `is_directory`, so the pattern "build/" also excludes "build/x.c". The slash != 0 test skips the
// empty prefix of a name that starts with '/'.
bool excluded(const Exclusions *exclusions, std::string_view name,
              bool is_directory) {
  if (exclusions == nullptr || exclusions->patterns.empty())
    return false;
  name = without_dot_slash(name);
  // The directories the name runs through first, as git walks them.
  for (size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1))
    if (slash != 0 && matches_exclusion(exclusions, name.substr(0, slash), true))
      return true;
  return matches_exclusion(exclusions, name, is_directory);
}

bool excluded_if_directory(const Exclusions *exclusions,
                           std::string_view name) {
  // Without a directory-only pattern, being a directory cannot change the answer, so this returns
  // false even for a name that an ordinary pattern excludes. It adds to a call of excluded and
  // does not replace it.
  if (exclusions == nullptr || !exclusions->any_directory_only)
    return false;
  return excluded(exclusions, name, true);
}
