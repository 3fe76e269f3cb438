// Reading a fuzz input: header bytes first, then the bytes to scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules.h"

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

// An accept list of up to seven values, some of them above 255, linked in
// order; the vector must not change size afterwards.
inline std::vector<AcceptNode> take_accept_list(Input *input) {
  std::vector<AcceptNode> nodes(take_byte(input) % 8);
  for (AcceptNode &node : nodes)
    node.value = take_byte(input) % 2 == 0 ? take_byte(input)
                                           : 200 + take_byte(input) * 2;
  for (size_t i = 0; i < nodes.size(); ++i)
    nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
  return nodes;
}
