/*
 * Reads digits under a length limit applied before the arithmetic, so that the int64_t sums cannot
 * overflow.
 */
#include "option_values.h"

#include <cstring>

DecimalValue read_decimal_value(const char *text) {
  const size_t length = strnlen(text, TAKEN_DIGITS);
  DecimalValue result = {length != 0, 0};
  for (size_t i = 0; i < length && result.valid; ++i) {
    result.valid = text[i] >= '0' && text[i] <= '9';
    result.value = result.value * 10 + (text[i] - '0');
  }
  // The loop has already added the character that failed, so the sum is dropped.
  if (!result.valid)
    result.value = 0;
  return result;
}

bool read_width_value(std::string_view text, int64_t *value) {
  if (text.empty() || text.size() > MOST_WIDTH_DIGITS)
    return false;
  int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    result = result * 10 + (c - '0');
  }
  // Refuses zeros of any length, such as "000".
  if (result == 0)
    return false;
  *value = result;
  return true;
}
