// The line formats of tidyscan-each: tidyscan's own lines behind the name,
// compiler-style lines and GitHub Actions workflow commands.
#pragma once

#include "format.h"

extern const OutputFormat DEFAULT_FORMAT, GCC_FORMAT, GITHUB_FORMAT;
