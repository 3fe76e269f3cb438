// Texts that several output formats of tidyscan-each share.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "hidden.h"
#include "scan.h"

inline void append_number(std::string *out, int64_t value) {
  char digits[24];
  const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, static_cast<size_t>(end - digits));
}

// "bad byte VALUE at offset OFFSET"
inline void append_bad_byte_message(std::string *out, const BadByte &bad) {
  out->append("bad byte ");
  append_number(out, bad.byte_value);
  out->append(" at offset ");
  append_number(out, bad.offset);
}

// `value` in at least `digits` hex digits of `alphabet`. Written out by
// hand: the records are written from inside the scan, where the stack may be
// small, and printf's formatting takes kilobytes of it.
inline void append_hex_digits(std::string *out, uint64_t value, int digits,
                              const char *alphabet) {
  char text[16];
  int length = 0;
  while (length < 16 && (value != 0 || length < digits)) {
    text[15 - length++] = alphabet[value & 15];
    value >>= 4;
  }
  out->append(text + 16 - length, static_cast<size_t>(length));
}

// "U+202E RIGHT-TO-LEFT OVERRIDE": the code point, and its name when the
// build has the names and the character has one.
inline void append_code_point(std::string *out, int64_t code_point) {
  const auto value = static_cast<uint32_t>(code_point);
  out->append("U+");
  append_hex_digits(out, value, 4, "0123456789ABCDEF");
  const std::string_view name = hidden_name(value);
  if (!name.empty()) {
    out->push_back(' ');
    out->append(name);
  }
}

// "hidden character U+202E RIGHT-TO-LEFT OVERRIDE at offset OFFSET"
inline void append_hidden_message(std::string *out, const BadByte &hidden) {
  out->append("hidden character ");
  append_code_point(out, hidden.byte_value);
  out->append(" at offset ");
  append_number(out, hidden.offset);
}

// "BAD of TOTAL bytes are bad"
inline void append_bad_count(std::string *out, int64_t bad, int64_t total) {
  append_number(out, bad);
  out->append(" of ");
  append_number(out, total);
  out->append(" bytes are bad");
}

// "%XX", the byte in two upper-case hex digits, as URIs and GitHub's
// workflow commands escape it.
inline void append_percent_byte(std::string *out, unsigned char byte) {
  static const char HEX[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(HEX[byte >> 4]);
  out->push_back(HEX[byte & 0x0F]);
}

constexpr std::string_view NO_FINAL_LINE_FEED_MESSAGE =
    "no line feed at end of file";

// Put before the reason of a file that could not be checked.
constexpr std::string_view NOT_CHECKED_MESSAGE = "could not be checked: ";
