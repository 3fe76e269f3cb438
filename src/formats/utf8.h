// The shape of well-formed UTF-8, as the Unicode standard's table 3-7
// gives it, for the writers that decode names and lines.
#pragma once

#include <cstddef>

struct Utf8Lead {
  size_t length;      // of the sequence; 0 when no sequence starts here
  unsigned char low;  // the range of the sequence's second byte; the
  unsigned char high; // bytes after it lie in 0x80..0xBF
};

constexpr Utf8Lead utf8_lead(unsigned char lead) {
  if (lead < 0x80)
    return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF)
    return {2, 0x80, 0xBF};
  if (lead == 0xE0)
    return {3, 0xA0, 0xBF}; // overlong below
  if (lead == 0xED)
    return {3, 0x80, 0x9F}; // surrogates above
  if (lead >= 0xE1 && lead <= 0xEF)
    return {3, 0x80, 0xBF};
  if (lead == 0xF0)
    return {4, 0x90, 0xBF}; // overlong below
  if (lead >= 0xF1 && lead <= 0xF3)
    return {4, 0x80, 0xBF};
  if (lead == 0xF4)
    return {4, 0x80, 0x8F}; // above U+10FFFF
  return {0, 0, 0};
}

// What a reader decodes at one place: a character, or a maximal ill-formed
// part that it replaces by one U+FFFD (the Unicode standard's recommended
// practice, which Python's and the WHATWG's decoders follow).
struct Utf8Unit {
  size_t length; // 1 to 4 bytes
  bool well_formed;
};

// The unit that starts at bytes[0], of which `available` bytes are there
// (at least 1); a sequence cut short by the end is an ill-formed part.
constexpr Utf8Unit utf8_unit(const unsigned char *bytes, size_t available) {
  const Utf8Lead lead = utf8_lead(bytes[0]);
  if (lead.length <= 1)
    return {1, lead.length == 1};
  size_t length = 1;
  while (length < lead.length && length < available) {
    const unsigned char low = length == 1 ? lead.low : 0x80;
    const unsigned char high = length == 1 ? lead.high : 0xBF;
    if (bytes[length] < low || bytes[length] > high)
      break;
    ++length;
  }
  return {length, length == lead.length};
}

// A UTF-8 byte order mark, which takes no column.
constexpr unsigned char UTF8_BOM[] = {0xEF, 0xBB, 0xBF};
