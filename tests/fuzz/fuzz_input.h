// Reading a fuzz input: header bytes first, then the bytes to scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
