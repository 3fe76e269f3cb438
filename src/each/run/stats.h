// The lines that end a run with --stats, or at a terminal: what the run
// met, and the hints that follow from what its files would have needed.
#pragma once

#include <string>

#include "format.h"

// "tidyscan-each: 9 files checked, 2 with findings, 3 skipped (binary 3);
// findings: bad-byte 2", then a line for each hint whose count is not 0
// (UTF-8 text without --utf8, binary files without --skip-binary, CR LF
// text without --crlf).
std::string run_stats_text(const RunTally *tally);
