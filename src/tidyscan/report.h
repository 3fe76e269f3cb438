// tidyscan's scan of its one file: the file scan, with its findings turned
// into report lines and its failures into the bare check.
#pragma once

#include <cstdint>

#include "rules.h"

uint8_t scan_file(const RunSettings *settings, const char *path,
                  const AcceptNode *list);
