#include "glob.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// A pattern is read in two passes: its dialect's reader turns it into
// tokens (a byte of a set, "*", a run of anything, a run of whole
// directories, a number, the braces of a choice), and one compiler turns
// the tokens into the steps of an automaton that the matcher runs over the
// text with every live step at once. Each byte of the text moves each live
// step at most once, so a match costs at most the text's length times the
// number of steps: no pattern can make it backtrack (git's wildmatch gets
// the same bound from its abort rule, which a choice of braces would not
// keep).

namespace {

enum class TokenKind {
  BYTE,        // one byte of `set`
  STAR,        // any run of bytes but "/"
  ANY_RUN,     // any run of bytes
  DIRECTORIES, // no directory, or any number of whole ones: "(.*/)?"
  NUMBER,      // an integer of `range`
  OPEN,        // "{", whose choice ends at token `partner`
  COMMA,       // "," between two choices of the braces around it
  CLOSE,       // "}"
  NONE,        // a token that has been read into the one before it
};

struct Token {
  TokenKind kind;
  GlobByteSet set;
  int literal;  // BYTE: the byte as written, or -1 for a class or a "?"
  bool escaped; // BYTE: written after a "\"
  size_t partner;
  GlobNumberRange range;
};

void add_byte(GlobByteSet *set, unsigned char byte) {
  set->bits[byte >> 6] |= uint64_t{1} << (byte & 63);
}

bool holds(const GlobByteSet &set, unsigned char byte) {
  return ((set.bits[byte >> 6] >> (byte & 63)) & 1) != 0;
}

void add_bytes(GlobByteSet *set, unsigned char low, unsigned char high) {
  for (unsigned byte = low; byte <= high; ++byte)
    add_byte(set, static_cast<unsigned char>(byte));
}

void remove_byte(GlobByteSet *set, unsigned char byte) {
  set->bits[byte >> 6] &= ~(uint64_t{1} << (byte & 63));
}

void complement(GlobByteSet *set) {
  for (uint64_t &word : set->bits)
    word = ~word;
}

GlobByteSet all_bytes() {
  GlobByteSet set = {{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}};
  return set;
}

GlobByteSet all_but_slash() {
  GlobByteSet set = all_bytes();
  remove_byte(&set, '/');
  return set;
}

Token byte_token(char byte, bool escaped) {
  Token token = {TokenKind::BYTE, {}, static_cast<unsigned char>(byte),
                 escaped,         0,  {}};
  add_byte(&token.set, static_cast<unsigned char>(byte));
  return token;
}

Token set_token(const GlobByteSet &set) {
  return {TokenKind::BYTE, set, -1, false, 0, {}};
}

Token plain_token(TokenKind kind) { return {kind, {}, -1, false, 0, {}}; }

// --- git's wildmatch ---

// The classes of "[:name:]" as git's own ctype has them: ASCII only, and a
// space is one of " \t\n\r".
bool in_class(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c >= 0x21 && c <= 0x7e;
  if (name == "alnum")
    return upper || lower || digit;
  if (name == "alpha")
    return upper || lower;
  if (name == "blank")
    return c == ' ' || c == '\t';
  if (name == "cntrl")
    return c < 0x20 || c == 0x7f;
  if (name == "digit")
    return digit;
  if (name == "graph")
    return graph;
  if (name == "lower")
    return lower;
  if (name == "print")
    return graph || c == ' ';
  if (name == "punct")
    return graph && !upper && !lower && !digit;
  if (name == "space")
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (name == "upper")
    return upper;
  if (name == "xdigit")
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return false;
}

bool is_class_name(std::string_view name) {
  static const char *const NAMES[] = {"alnum", "alpha", "blank", "cntrl",
                                      "digit", "graph", "lower", "print",
                                      "punct", "space", "upper", "xdigit"};
  return std::any_of(std::begin(NAMES), std::end(NAMES),
                     [name](const char *known) { return name == known; });
}

// Whether the bracket expression at pattern[*at] starts with "!" or "^",
// which both dialects take for a negation; *at is moved past it.
bool read_negation(std::string_view pattern, size_t *at) {
  if (*at < pattern.size() && (pattern[*at] == '!' || pattern[*at] == '^')) {
    ++*at;
    return true;
  }
  return false;
}

// The bracket expression whose members start at pattern[at] (just after
// its "["), read member by member as wildmatch reads it: a "]" first is a
// member, "a-z" a range, "\" escapes, "[:name:]" a class and a "[:" that no
// ":]" closes a "[". Sets `end` to its closing "]"; false when nothing
// closes it. A class of an unknown name makes the whole pattern match
// nothing in git: its set is left empty, which does the same here.
bool read_git_bracket(std::string_view pattern, size_t at, GlobByteSet *set,
                      size_t *end) {
  const size_t size = pattern.size();
  const bool negated = read_negation(pattern, &at);
  GlobByteSet members = {};
  bool unknown_class = false;
  int previous = -1; // the member before, that a "-" may range from
  do {
    if (at >= size)
      return false;
    const unsigned char c = static_cast<unsigned char>(pattern[at]);
    if (c == '\\') {
      if (++at >= size)
        return false;
      previous = static_cast<unsigned char>(pattern[at]);
      add_byte(&members, static_cast<unsigned char>(previous));
    } else if (c == '-' && previous >= 0 && at + 1 < size &&
               pattern[at + 1] != ']') {
      unsigned char high = static_cast<unsigned char>(pattern[++at]);
      if (high == '\\') {
        if (++at >= size)
          return false;
        high = static_cast<unsigned char>(pattern[at]);
      }
      if (previous <= high)
        add_bytes(&members, static_cast<unsigned char>(previous), high);
      previous = -1;
    } else if (c == '[' && at + 1 < size && pattern[at + 1] == ':') {
      const size_t name_start = at + 2;
      const size_t close = pattern.find(']', name_start);
      if (close == std::string_view::npos)
        return false;
      if (close == name_start || pattern[close - 1] != ':') {
        // No ":]": the "[" is a member, and the ":" after it is read next.
        add_byte(&members, '[');
        previous = '[';
      } else {
        const std::string_view name =
            pattern.substr(name_start, close - 1 - name_start);
        if (!is_class_name(name))
          unknown_class = true;
        for (unsigned byte = 0; byte < 256; ++byte)
          if (in_class(name, static_cast<unsigned char>(byte)))
            add_byte(&members, static_cast<unsigned char>(byte));
        previous = -1;
        at = close;
      }
    } else {
      add_byte(&members, c);
      previous = c;
    }
    ++at;
  } while (at >= size || pattern[at] != ']');
  if (negated)
    complement(&members);
  // With WM_PATHNAME no bracket matches a "/".
  remove_byte(&members, '/');
  *set = unknown_class ? GlobByteSet{} : members;
  *end = at;
  return true;
}

// The run of stars at pattern[at] ("**" as a whole segment runs across
// directories), appended to `tokens`; returns where the pattern goes on.
size_t read_git_stars(std::string_view pattern, size_t at,
                      std::vector<Token> *tokens) {
  size_t after = at;
  while (after < pattern.size() && pattern[after] == '*')
    ++after;
  const bool at_segment_start = at == 0 || pattern[at - 1] == '/';
  const bool slash_next =
      after < pattern.size() &&
      (pattern[after] == '/' ||
       (pattern[after] == '\\' && pattern.substr(after + 1, 1) == "/"));
  if (after - at < 2 || !at_segment_start ||
      (after < pattern.size() && !slash_next)) {
    tokens->push_back(plain_token(TokenKind::STAR));
    return after;
  }
  if (after < pattern.size() && pattern[after] == '/') {
    tokens->push_back(plain_token(TokenKind::DIRECTORIES));
    return after + 1;
  }
  // Last, or before an escaped "/", which wildmatch does not skip with it.
  tokens->push_back(plain_token(TokenKind::ANY_RUN));
  return after;
}

bool read_gitignore(std::string_view pattern, std::vector<Token> *tokens,
                    std::string *fault) {
  for (size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '\\') {
      if (at + 1 == pattern.size()) {
        *fault = "ends with a lone '\\'";
        return false;
      }
      tokens->push_back(byte_token(pattern[at + 1], true));
      at += 2;
    } else if (c == '?') {
      tokens->push_back(set_token(all_but_slash()));
      ++at;
    } else if (c == '*') {
      at = read_git_stars(pattern, at, tokens);
    } else if (c == '[') {
      GlobByteSet set;
      size_t end;
      if (!read_git_bracket(pattern, at + 1, &set, &end)) {
        *fault = "has an unclosed '['";
        return false;
      }
      tokens->push_back(set_token(set));
      at = end + 1;
    } else {
      tokens->push_back(byte_token(c, false));
      ++at;
    }
  }
  return true;
}

// --- EditorConfig ---

// The bracket expression whose members start at pattern[at], read as a
// regular expression's class (the library hands it to one): a "]" first is
// a member, "a-z" a range, "\" escapes. A negated one matches "/" too, as
// the library's does. False when nothing closes it.
bool read_editorconfig_bracket(std::string_view pattern, size_t at,
                               GlobByteSet *set, size_t *end) {
  const size_t size = pattern.size();
  const bool negated = read_negation(pattern, &at);
  GlobByteSet members = {};
  for (bool first = true;; first = false) {
    if (at >= size)
      return false;
    if (pattern[at] == ']' && !first)
      break;
    if (pattern[at] == '\\' && at + 1 < size)
      ++at;
    const unsigned char low = static_cast<unsigned char>(pattern[at]);
    if (at + 2 < size && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
      at += 2;
      if (pattern[at] == '\\' && at + 1 < size)
        ++at;
      const unsigned char high = static_cast<unsigned char>(pattern[at]);
      if (low <= high)
        add_bytes(&members, low, high);
    } else {
      add_byte(&members, low);
    }
    ++at;
  }
  if (negated)
    complement(&members);
  *set = members;
  *end = at;
  return true;
}

// Whether a "[" at pattern[at] holds a "/" before its first "]" (escapes
// skipped): the library then reads the brackets as themselves.
bool bracket_holds_slash(std::string_view pattern, size_t at) {
  for (; at < pattern.size() && pattern[at] != ']'; ++at) {
    if (pattern[at] == '\\' && at + 1 < pattern.size())
      ++at;
    else if (pattern[at] == '/')
      return true;
  }
  return false;
}

void read_literally(std::string_view text, std::vector<Token> *tokens) {
  for (const char c : text)
    tokens->push_back(byte_token(c, false));
}

size_t read_editorconfig_bracket_at(std::string_view pattern, size_t at,
                                    std::vector<Token> *tokens) {
  if (bracket_holds_slash(pattern, at)) {
    const size_t close = std::min(pattern.find(']', at), pattern.size());
    const size_t end = std::min(close + 1, pattern.size());
    read_literally(pattern.substr(at, end - at), tokens);
    return end;
  }
  GlobByteSet set;
  size_t end;
  if (!read_editorconfig_bracket(pattern, at + 1, &set, &end)) {
    tokens->push_back(byte_token('[', false));
    return at + 1;
  }
  tokens->push_back(set_token(set));
  return end + 1;
}

void read_editorconfig_tokens(std::string_view pattern,
                              std::vector<Token> *tokens) {
  for (size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '\\') {
      // A "\" last is itself.
      const bool last = at + 1 == pattern.size();
      tokens->push_back(byte_token(last ? '\\' : pattern[at + 1], !last));
      at += last ? 1 : 2;
    } else if (c == '?') {
      tokens->push_back(set_token(all_but_slash()));
      ++at;
    } else if (c == '*') {
      const bool two = pattern.substr(at, 2) == "**";
      tokens->push_back(
          plain_token(two ? TokenKind::ANY_RUN : TokenKind::STAR));
      at += two ? 2 : 1;
    } else if (c == '/' && pattern.substr(at, 4) == "/**/") {
      tokens->push_back(byte_token('/', false));
      tokens->push_back(plain_token(TokenKind::DIRECTORIES));
      at += 4;
    } else if (c == '[') {
      at = read_editorconfig_bracket_at(pattern, at, tokens);
    } else if (c == '{' || c == ',' || c == '}') {
      tokens->push_back(plain_token(c == '{'   ? TokenKind::OPEN
                                    : c == ',' ? TokenKind::COMMA
                                               : TokenKind::CLOSE));
      ++at;
    } else {
      tokens->push_back(byte_token(c, false));
      ++at;
    }
  }
}

// The integer written in tokens[from, to) from an optional sign on,
// unescaped; false for anything else or one past 64 bits.
bool read_integer(const std::vector<Token> &tokens, size_t from, size_t to,
                  int64_t *value) {
  bool negative = false;
  if (from < to && !tokens[from].escaped &&
      (tokens[from].literal == '+' || tokens[from].literal == '-')) {
    negative = tokens[from].literal == '-';
    ++from;
  }
  if (from == to)
    return false;
  uint64_t magnitude = 0;
  for (size_t at = from; at < to; ++at) {
    const int c = tokens[at].literal;
    if (tokens[at].kind != TokenKind::BYTE || tokens[at].escaped || c < '0' ||
        c > '9')
      return false;
    if (magnitude > (uint64_t{1} << 62))
      return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  if (magnitude > (uint64_t{1} << 62))
    return false;
  *value = negative ? -static_cast<int64_t>(magnitude)
                    : static_cast<int64_t>(magnitude);
  return true;
}

// "{num1..num2}": the tokens between the braces at `open` and `close`.
bool read_number_range(const std::vector<Token> &tokens, size_t open,
                       size_t close, GlobNumberRange *range) {
  for (size_t dots = open + 1; dots + 1 < close; ++dots) {
    if (tokens[dots].literal == '.' && !tokens[dots].escaped &&
        tokens[dots + 1].literal == '.' && !tokens[dots + 1].escaped)
      return read_integer(tokens, open + 1, dots, &range->low) &&
             read_integer(tokens, dots + 2, close, &range->high);
  }
  return false;
}

// Pairs the braces as they nest. A brace left unpaired is itself; so is a
// pair without a comma of its own ("{}", "{single}"), unless it holds a
// number range; a comma outside every pair is itself.
void pair_braces(std::vector<Token> *tokens, Glob *glob) {
  std::vector<size_t> open;
  for (size_t at = 0; at < tokens->size(); ++at) {
    Token &token = (*tokens)[at];
    if (token.kind == TokenKind::OPEN) {
      open.push_back(at);
    } else if (token.kind == TokenKind::CLOSE && !open.empty()) {
      (*tokens)[open.back()].partner = at;
      token.partner = open.back();
      open.pop_back();
    } else if (token.kind == TokenKind::CLOSE) {
      token = byte_token('}', false);
      glob->literal_braces = true;
    }
  }
  for (const size_t at : open) {
    (*tokens)[at] = byte_token('{', false);
    glob->literal_braces = true;
  }
  // Inner pairs first, so that an outer pair's count of its own commas
  // skips them whatever they became.
  std::vector<size_t> depth; // the pairs around the token being read
  for (size_t at = 0; at < tokens->size(); ++at) {
    Token &token = (*tokens)[at];
    if (token.kind == TokenKind::OPEN) {
      depth.push_back(at);
      continue;
    }
    if (token.kind == TokenKind::COMMA && depth.empty()) {
      token = byte_token(',', false);
      continue;
    }
    if (token.kind != TokenKind::CLOSE)
      continue;
    const size_t opening = depth.back();
    depth.pop_back();
    bool comma = false;
    for (size_t inner = opening + 1; inner < at; ++inner) {
      const TokenKind kind = (*tokens)[inner].kind;
      if (kind == TokenKind::OPEN)
        inner = (*tokens)[inner].partner;
      else if (kind == TokenKind::COMMA)
        comma = true;
    }
    if (comma)
      continue;
    GlobNumberRange range;
    if (read_number_range(*tokens, opening, at, &range)) {
      Token number = plain_token(TokenKind::NUMBER);
      number.range = range;
      (*tokens)[opening] = number;
      for (size_t inner = opening + 1; inner <= at; ++inner)
        (*tokens)[inner] = plain_token(TokenKind::NONE);
      glob->number_ranges = true;
    } else {
      (*tokens)[opening] = byte_token('{', false);
      token = byte_token('}', false);
      glob->literal_braces = true;
    }
  }
}

// --- The compiler ---

uint32_t set_index(Glob *glob, const GlobByteSet &set) {
  for (size_t i = 0; i < glob->sets.size(); ++i)
    if (std::memcmp(glob->sets[i].bits, set.bits, sizeof set.bits) == 0)
      return static_cast<uint32_t>(i);
  glob->sets.push_back(set);
  return static_cast<uint32_t>(glob->sets.size() - 1);
}

uint32_t next_step(const Glob *glob) {
  return static_cast<uint32_t>(glob->steps.size());
}

void emit_byte(Glob *glob, const GlobByteSet &set, uint32_t next) {
  const uint32_t index = set_index(glob, set);
  glob->steps.push_back({GlobStepKind::BYTE, next, index});
}

// Any run of bytes of `set`: a split that takes one more or goes on.
void emit_run(Glob *glob, const GlobByteSet &set) {
  const uint32_t loop = next_step(glob);
  glob->steps.push_back({GlobStepKind::SPLIT, loop + 1, loop + 2});
  emit_byte(glob, set, loop);
}

// "(.*/)?": go on at once, or take any run and then a "/".
void emit_directories(Glob *glob) {
  const uint32_t start = next_step(glob);
  glob->steps.push_back({GlobStepKind::SPLIT, start + 1, start + 4});
  glob->steps.push_back({GlobStepKind::SPLIT, start + 2, start + 3});
  emit_byte(glob, all_bytes(), start + 1);
  GlobByteSet slash = {};
  add_byte(&slash, '/');
  emit_byte(glob, slash, start + 4);
}

void emit_sequence(Glob *glob, const std::vector<Token> &tokens, size_t from,
                   size_t to);

// The choices of the braces at tokens[open], each from a split that tries
// it or the choices after it, each ending in a jump past the last.
void emit_choice(Glob *glob, const std::vector<Token> &tokens, size_t open) {
  const size_t close = tokens[open].partner;
  std::vector<size_t> starts = {open + 1};
  for (size_t at = open + 1; at < close; ++at) {
    if (tokens[at].kind == TokenKind::OPEN)
      at = tokens[at].partner;
    else if (tokens[at].kind == TokenKind::COMMA)
      starts.push_back(at + 1);
  }
  std::vector<uint32_t> jumps;
  for (size_t choice = 0; choice < starts.size(); ++choice) {
    const size_t end =
        choice + 1 < starts.size() ? starts[choice + 1] - 1 : close;
    const uint32_t split = next_step(glob);
    const bool last = choice + 1 == starts.size();
    if (!last)
      glob->steps.push_back({GlobStepKind::SPLIT, split + 1, 0});
    emit_sequence(glob, tokens, starts[choice], end);
    // A split to its one way is a jump.
    jumps.push_back(next_step(glob));
    glob->steps.push_back({GlobStepKind::SPLIT, 0, 0});
    if (!last)
      glob->steps[split].other = next_step(glob);
  }
  for (const uint32_t jump : jumps)
    glob->steps[jump].next = glob->steps[jump].other = next_step(glob);
}

void emit_sequence(Glob *glob, const std::vector<Token> &tokens, size_t from,
                   size_t to) {
  for (size_t at = from; at < to; ++at) {
    const Token &token = tokens[at];
    switch (token.kind) {
    case TokenKind::BYTE:
      emit_byte(glob, token.set, next_step(glob) + 1);
      break;
    case TokenKind::STAR:
      emit_run(glob, all_but_slash());
      break;
    case TokenKind::ANY_RUN:
      emit_run(glob, all_bytes());
      break;
    case TokenKind::DIRECTORIES:
      emit_directories(glob);
      break;
    case TokenKind::NUMBER:
      glob->ranges.push_back(token.range);
      glob->steps.push_back({GlobStepKind::NUMBER, next_step(glob) + 1,
                             static_cast<uint32_t>(glob->ranges.size() - 1)});
      break;
    case TokenKind::OPEN:
      emit_choice(glob, tokens, at);
      at = token.partner;
      break;
    case TokenKind::COMMA: // read by emit_choice
    case TokenKind::CLOSE:
    case TokenKind::NONE:
      break;
    }
  }
}

// --- The matcher ---

// The lists of live steps and what building them needs, kept per thread so
// that a match allocates nothing once its thread has made one of its size.
struct Scratch {
  std::vector<uint32_t> now;   // the live steps before the byte at hand
  std::vector<uint32_t> then;  // those after it
  std::vector<uint32_t> mark;  // of each step: the list it was last put in
  std::vector<uint32_t> stack; // of add_step
  uint32_t generation = 0;
  // Steps that a number ending at a later byte makes live there.
  std::vector<std::vector<uint32_t>> later;
  size_t work = 0; // steps looked at since the stop flag was
};

thread_local Scratch scratch;

// Makes `step` live in `list`, and the steps its splits lead to.
void add_step(const Glob &glob, std::vector<uint32_t> *list, uint32_t step) {
  scratch.stack.push_back(step);
  while (!scratch.stack.empty()) {
    const uint32_t at = scratch.stack.back();
    scratch.stack.pop_back();
    if (scratch.mark[at] == scratch.generation)
      continue;
    scratch.mark[at] = scratch.generation;
    ++scratch.work;
    const GlobStep &s = glob.steps[at];
    if (s.kind == GlobStepKind::SPLIT) {
      scratch.stack.push_back(s.other);
      scratch.stack.push_back(s.next);
    } else {
      list->push_back(at);
    }
  }
}

void new_list(std::vector<uint32_t> *list) {
  list->clear();
  if (++scratch.generation == 0) {
    std::fill(scratch.mark.begin(), scratch.mark.end(), 0);
    scratch.generation = 1;
  }
}

// Every end after text[at] of an integer in `range` that starts there:
// its step's next is made live at each. The library takes a sign, then
// digits, and refuses a number whose first character is "0".
size_t add_number_ends(const GlobStep &step, const GlobNumberRange &range,
                       std::string_view text, size_t at) {
  if (at == text.size() || text[at] == '0')
    return 0;
  size_t digit = at;
  const bool negative = text[at] == '-';
  if (text[at] == '+' || negative)
    ++digit;
  uint64_t magnitude = 0;
  size_t added = 0;
  for (; digit < text.size() && text[digit] >= '0' && text[digit] <= '9';
       ++digit) {
    // Past 2^62 no bound is near: the value stays out of every range.
    if (magnitude <= (uint64_t{1} << 62))
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[digit] - '0');
    if (magnitude > (uint64_t{1} << 62))
      continue;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude)
                                   : static_cast<int64_t>(magnitude);
    if (value >= range.low && value <= range.high) {
      scratch.later[digit + 1].push_back(step.next);
      ++added;
    }
  }
  return added;
}

// Work between two looks at the stop flag: a few microseconds.
constexpr size_t WORK_BETWEEN_LOOKS = 4096;

bool told_to_stop(const std::atomic<bool> *stop) {
  if (scratch.work < WORK_BETWEEN_LOOKS)
    return false;
  scratch.work = 0;
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

bool is_literal(const Token &token) {
  return token.kind == TokenKind::BYTE && token.literal >= 0;
}

// The prefix and suffix of plain bytes, and what lies between them.
void read_shortcuts(const std::vector<Token> &tokens, Glob *glob) {
  size_t first = 0;
  while (first < tokens.size() && is_literal(tokens[first]))
    glob->prefix.push_back(static_cast<char>(tokens[first++].literal));
  size_t last = tokens.size();
  while (last > first && (is_literal(tokens[last - 1]) ||
                          tokens[last - 1].kind == TokenKind::NONE))
    --last;
  // The suffix is read backwards; a number's NONE tokens hold no byte.
  for (size_t at = tokens.size(); at > last; --at)
    if (is_literal(tokens[at - 1]))
      glob->suffix.insert(glob->suffix.begin(),
                          static_cast<char>(tokens[at - 1].literal));
  if (first == last)
    glob->middle = Glob::Middle::NOTHING;
  else if (last - first == 1 && tokens[first].kind == TokenKind::STAR)
    glob->middle = Glob::Middle::NO_SLASH_RUN;
  else if (last - first == 1 && tokens[first].kind == TokenKind::ANY_RUN)
    glob->middle = Glob::Middle::ANY_RUN;
}

// The steps live once `from` is, splits followed: bit sets of `words`.
void mark_reached(const Glob &glob, uint32_t from, uint64_t *set) {
  std::vector<uint32_t> stack = {from};
  std::vector<bool> seen(glob.steps.size(), false);
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    if (seen[at])
      continue;
    seen[at] = true;
    const GlobStep &step = glob.steps[at];
    if (step.kind == GlobStepKind::SPLIT) {
      stack.push_back(step.other);
      stack.push_back(step.next);
    } else {
      set[at / 64] |= uint64_t{1} << (at % 64);
    }
  }
}

void make_step_sets(Glob *glob) {
  if (glob->steps.size() > MOST_SET_STEPS || !glob->ranges.empty())
    return;
  const size_t words = (glob->steps.size() + 63) / 64;
  glob->words = words;
  glob->taking.assign(256 * words, 0);
  glob->after.assign(glob->steps.size() * words, 0);
  glob->start.assign(words, 0);
  for (uint32_t at = 0; at < glob->steps.size(); ++at) {
    const GlobStep &step = glob->steps[at];
    if (step.kind != GlobStepKind::BYTE)
      continue;
    for (unsigned byte = 0; byte < 256; ++byte)
      if (holds(glob->sets[step.other], static_cast<unsigned char>(byte)))
        glob->taking[byte * words + at / 64] |= uint64_t{1} << (at % 64);
    mark_reached(*glob, step.next, &glob->after[at * words]);
  }
  mark_reached(*glob, static_cast<uint32_t>(glob->prefix.size()),
               glob->start.data());
}

// Runs the steps as bit sets over `text`, the bytes after the prefix.
GlobAnswer run_step_sets(const Glob &glob, std::string_view text,
                         const std::atomic<bool> *stop) {
  const size_t words = glob.words;
  uint64_t live[MOST_SET_STEPS / 64];
  uint64_t next[MOST_SET_STEPS / 64];
  std::copy(glob.start.begin(), glob.start.end(), live);
  for (size_t at = 0; at < text.size(); ++at) {
    const uint64_t *taking =
        &glob.taking[static_cast<unsigned char>(text[at]) * words];
    std::fill(next, next + words, 0);
    uint64_t any = 0;
    for (size_t word = 0; word < words; ++word) {
      for (uint64_t took = live[word] & taking[word]; took != 0;
           took &= took - 1) {
        const size_t step = word * 64 + std::countr_zero(took);
        const uint64_t *after = &glob.after[step * words];
        for (size_t into = 0; into < words; ++into)
          next[into] |= after[into];
      }
    }
    for (size_t word = 0; word < words; ++word)
      any |= live[word] = next[word];
    if (any == 0)
      return GlobAnswer::NO_MATCH;
    scratch.work += words * 64;
    if (told_to_stop(stop))
      return GlobAnswer::STOPPED;
  }
  const size_t match = glob.steps.size() - 1;
  return (live[match / 64] >> (match % 64)) & 1 ? GlobAnswer::MATCH
                                                : GlobAnswer::NO_MATCH;
}

// Runs the steps from `first` over `text`.
GlobAnswer run_steps(const Glob &glob, uint32_t first, std::string_view text,
                     const std::atomic<bool> *stop);

} // namespace

bool compile_glob(std::string_view pattern, GlobDialect dialect, Glob *glob,
                  std::string *fault) {
  *glob = Glob{};
  std::vector<Token> tokens;
  if (dialect == GlobDialect::GITIGNORE) {
    if (!read_gitignore(pattern, &tokens, fault))
      return false;
  } else {
    read_editorconfig_tokens(pattern, &tokens);
    pair_braces(&tokens, glob);
  }
  emit_sequence(glob, tokens, 0, tokens.size());
  glob->steps.push_back({GlobStepKind::MATCH, 0, 0});
  read_shortcuts(tokens, glob);
  make_step_sets(glob);
  return true;
}

GlobAnswer glob_match(const Glob &glob, std::string_view text,
                      const std::atomic<bool> *stop) {
  const std::string_view prefix = glob.prefix;
  const std::string_view suffix = glob.suffix;
  if (text.size() < prefix.size() + suffix.size() ||
      text.substr(0, prefix.size()) != prefix ||
      text.substr(text.size() - suffix.size()) != suffix)
    return GlobAnswer::NO_MATCH;
  const std::string_view middle =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  switch (glob.middle) {
  case Glob::Middle::NOTHING:
    return middle.empty() ? GlobAnswer::MATCH : GlobAnswer::NO_MATCH;
  case Glob::Middle::NO_SLASH_RUN:
    return middle.find('/') == std::string_view::npos ? GlobAnswer::MATCH
                                                      : GlobAnswer::NO_MATCH;
  case Glob::Middle::ANY_RUN:
    return GlobAnswer::MATCH;
  case Glob::Middle::STEPS:
    break;
  }
  // The prefix's bytes are the first steps, one each.
  if (glob.words != 0)
    return run_step_sets(glob, text.substr(prefix.size()), stop);
  return run_steps(glob, static_cast<uint32_t>(prefix.size()),
                   text.substr(prefix.size()), stop);
}

namespace {

GlobAnswer run_steps(const Glob &glob, uint32_t first, std::string_view text,
                     const std::atomic<bool> *stop) {
  if (scratch.mark.size() < glob.steps.size())
    scratch.mark.resize(glob.steps.size(), 0);
  const bool numbers = !glob.ranges.empty();
  if (numbers && scratch.later.size() < text.size() + 1)
    scratch.later.resize(text.size() + 1);
  size_t pending = 0; // numbers' ends not reached yet
  new_list(&scratch.now);
  add_step(glob, &scratch.now, first);
  for (size_t at = 0;; ++at) {
    if (numbers) {
      for (const uint32_t step : scratch.later[at])
        add_step(glob, &scratch.now, step);
      pending -= scratch.later[at].size();
      scratch.later[at].clear();
    }
    if (at == text.size())
      break;
    if (scratch.now.empty() && pending == 0)
      return GlobAnswer::NO_MATCH;
    if (told_to_stop(stop)) {
      for (size_t rest = at + 1; numbers && rest <= text.size(); ++rest)
        scratch.later[rest].clear();
      return GlobAnswer::STOPPED;
    }
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    new_list(&scratch.then);
    for (const uint32_t live : scratch.now) {
      const GlobStep &step = glob.steps[live];
      if (step.kind == GlobStepKind::BYTE && holds(glob.sets[step.other], byte))
        add_step(glob, &scratch.then, step.next);
      else if (step.kind == GlobStepKind::NUMBER)
        pending += add_number_ends(step, glob.ranges[step.other], text, at);
    }
    std::swap(scratch.now, scratch.then);
  }
  for (const uint32_t live : scratch.now)
    if (glob.steps[live].kind == GlobStepKind::MATCH)
      return GlobAnswer::MATCH;
  return GlobAnswer::NO_MATCH;
}

} // namespace
