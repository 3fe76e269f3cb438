// The values of --maxjunk= and of the --accept= items, read the same way by
// both programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int32_t TAKEN_DIGITS = 15; // of an option value or accept item

struct DecimalValue {
  bool valid; // the first TAKEN_DIGITS characters are all decimal digits
  int64_t value;
};

// Reads the first TAKEN_DIGITS characters of `text`; an empty text is not
// valid. At most 15 digits always fit, so the value is exact.
DecimalValue read_decimal_value(const char *text);

// The most digits of a width or length (--max-line-length=, --tab-width=,
// and the EditorConfig properties they stand for).
constexpr size_t MOST_WIDTH_DIGITS = 9;

// A whole number from 1 of at most MOST_WIDTH_DIGITS decimal digits, all
// of `text`; false for anything else.
bool read_width_value(std::string_view text, int64_t *value);
