// tidyscan's accept list, linked from a list of values, for the tests of
// scan_file and is_acceptable.
#pragma once

#include <cstdint>
#include <vector>

#include "report.h"

// The nodes point at each other: a list is neither copied nor moved.
struct AcceptList {
  explicit AcceptList(const std::vector<int64_t> &values)
      : nodes(values.size()) {
    for (size_t i = 0; i < values.size(); ++i)
      nodes[i] = {values[i], i + 1 < values.size() ? &nodes[i + 1] : nullptr};
  }
  AcceptList(const AcceptList &) = delete;
  AcceptList &operator=(const AcceptList &) = delete;

  const AcceptNode *head() const { return nodes.empty() ? nullptr : &nodes[0]; }

  std::vector<AcceptNode> nodes;
};
