// The values of --maxjunk= and of the --accept= items, read the same way by
// both programs.
#pragma once

#include <cstdint>

constexpr int32_t TAKEN_DIGITS = 15; // of an option value or accept item

struct DecimalValue {
  bool valid; // the first TAKEN_DIGITS characters are all decimal digits
  int64_t value;
};

// Reads the first TAKEN_DIGITS characters of `text`; an empty text is not
// valid. At most 15 digits always fit, so the value is exact.
DecimalValue read_decimal_value(const char *text);
