// Reading a fuzz input: header bytes first, then the bytes to scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan.h"

struct Input {
  const uint8_t *data;
  size_t size;
};

// The next header byte, or 0 once the input is used up.
inline uint8_t take_byte(Input *input) {
  if (input->size == 0)
    return 0;
  --input->size;
  return *input->data++;
}

// An accept list of up to seven values, some of them above 255.
inline std::vector<int64_t> take_accept_list(Input *input) {
  std::vector<int64_t> values(take_byte(input) % 8);
  for (int64_t &value : values)
    value = take_byte(input) % 2 == 0 ? take_byte(input)
                                      : 200 + take_byte(input) * 2;
  return values;
}

// Layout rules from two header bytes: each rule on or off or one of its
// kinds, a tab width of 1 to 8 and a longest line around a block's length.
inline LayoutRules take_layout_rules(Input *input) {
  const uint8_t first = take_byte(input);
  const uint8_t second = take_byte(input);
  static const int64_t LONGEST[] = {0, 3, 40, 64, 65, 80, 100, 127};
  LayoutRules rules;
  rules.trailing_whitespace = (first & 1) != 0;
  rules.blank_at_eof = (first & 2) != 0;
  rules.line_ends = static_cast<LineEndRule>((first >> 2) % 4 % 3);
  rules.final_line_feed = static_cast<FinalLineFeed>((first >> 4) % 4 % 3);
  rules.bom = static_cast<ByteOrderMark>((first >> 6) % 3);
  rules.indent = static_cast<IndentRule>(second % 4 % 3);
  rules.tab_width = 1 + (second >> 2) % 8;
  rules.max_line_length = LONGEST[second >> 5];
  return rules;
}
