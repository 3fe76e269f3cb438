// What both programs hold alike about the names they take and the status
// they end with when they cannot check.
#pragma once

#include <cstdint>

constexpr int32_t PATH_LIMIT = 1023; // characters, without the final zero

// Could not check: bad options, a missing file, not a regular file, a read
// error. It has both finding bits set.
constexpr uint8_t STATUS_NOT_CHECKED = 255;
