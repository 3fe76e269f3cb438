// A run of tidyscan-each: every name checked, on the calling thread or on
// worker threads, and the texts written in the order of the names through a
// bounded reorder window.
#pragma once

#include <cstdint>
#include <vector>

#include "check.h"
#include "names.h"

struct RunPlan {
  const CheckSettings *check;
  const OutputFormat *format; // frames the run; null under --quiet
  int32_t jobs;               // 1: everything on the calling thread
  const std::vector<const char *> *operands; // the names, without a list
  NameList *list;                            // the names, from a list
  const char *list_label;                    // the list as named
  bool progress; // a progress line on standard error, a terminal
};

// Checks every name and returns the bitwise OR of the statuses, 255 when the
// list or standard output failed. Writes standard output and error.
uint8_t run_checks(const RunPlan *plan);
