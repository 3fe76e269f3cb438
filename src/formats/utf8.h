// Decoding UTF-8 by the shape the scan's rule gives it, for the writers
// that decode names and lines.
#pragma once

#include <cstddef>

#include "utf8_lead.h"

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
