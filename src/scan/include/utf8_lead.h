// The shape of well-formed UTF-8 by a character's first byte, as the
// Unicode Standard's table 3-7 gives it: the scan's rule and the writers
// that decode names and lines share it.
#pragma once

#include <cstddef>

struct Utf8Lead {
  size_t length;      // of the character: 1 for ASCII, 0 when no character
                      // starts here
  unsigned char low;  // the range of the second byte; the bytes after it
  unsigned char high; // lie in 0x80..0xBF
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
