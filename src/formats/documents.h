// The formats of tidyscan-each that machines read: JSON Lines, one SARIF
// 2.1.0 document, and a Code Climate issue array as GitLab reads it.
#pragma once

#include "format.h"

extern const OutputFormat JSON_FORMAT, SARIF_FORMAT, CODECLIMATE_FORMAT;
