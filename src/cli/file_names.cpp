/*
 * Quotes names for a line of text, and trims or joins paths. The search for control bytes decides
 * whether a name is quoted at all; a name without them passes through unchanged, even with spaces,
 * quotes or bytes from 128 up.
 */
#include "file_names.h"

namespace {

bool is_control(unsigned char byte) { return byte < 32 || byte == 127; }

// The letter of the escapes that $'...' knows by name; 0 for the others.
char escape_letter(unsigned char byte) {
  switch (byte) {
  case '\a':
    return 'a';
  case '\b':
    return 'b';
  case '\t':
    return 't';
  case '\n':
    return 'n';
  case '\v':
    return 'v';
  case '\f':
    return 'f';
  case '\r':
    return 'r';
  default:
    return 0;
  }
}

} // namespace

bool name_needs_quoting(std::string_view name) {
  for (const char c : name)
    if (is_control(static_cast<unsigned char>(c)))
      return true;
  return false;
}

// Single quotes around the name; every byte outside printable ASCII goes
// into a $'...' part, a run of them into one, as \n or as three octal
// digits; a quote is '\''.
void append_shown_name(std::string *out, std::string_view name) {
  if (!name_needs_quoting(name)) {
    out->append(name);
    return;
  }
  out->push_back('\'');
  bool in_escapes = false; // inside a $'...' part
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Wider than the test for quoting: once a control byte has caused it, bytes from 128 up are
    // escaped too.
    if (byte < 32 || byte >= 127) {
      if (!in_escapes)
        out->append("'$'");
      in_escapes = true;
      out->push_back('\\');
      if (const char letter = escape_letter(byte)) {
        out->push_back(letter);
      } else {
        // Byte 27 becomes \033: 27 >> 6 is 0, (27 >> 3) & 7 is 3 and 27 & 7 is 3.
        out->push_back(static_cast<char>('0' + (byte >> 6)));
        out->push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
        out->push_back(static_cast<char>('0' + (byte & 7)));
      }
      continue;
    }
    if (byte == '\'') {
      // The first quote closes the open part, plain or $'...', and the last opens a plain one,
      // hence the reset.
      out->append("'\\''");
      in_escapes = false;
      continue;
    }
    if (in_escapes)
      out->append("''");
    in_escapes = false;
    out->push_back(c);
  }
  out->push_back('\'');
}

std::string shown_name(std::string_view name) {
  std::string shown;
  append_shown_name(&shown, name);
  return shown;
}

// The view may point into *quoted, so it holds only until that string changes.
std::string_view shown_name_view(std::string_view name, std::string *quoted) {
  if (!name_needs_quoting(name))
    return name;
  quoted->clear();
  append_shown_name(quoted, name);
  return *quoted;
}

std::string_view without_dot_prefix(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    size_t rest = 2;
    while (rest < name.size() && name[rest] == '/')
      ++rest;
    // Nothing but slashes follows the dot: ".//" stays whole, while ".//a" becomes "a".
    if (rest == name.size())
      break;
    name.remove_prefix(rest);
  }
  return name;
}

void append_joined_name(std::string *path, std::string_view name) {
  if (!path->empty() && path->back() != '/')
    path->push_back('/');
  path->append(name);
}
