// The unified diff (diff -u's form, as git apply and patch read it) of a
// file's fixed bytes against its old ones, for --fix --dry-run.
#pragma once

#include <string>
#include <string_view>

// The diff of `old_bytes` to `new_bytes` for the file `name`, with three
// lines of context, appended to `out`; nothing when they are equal. The
// fixer's new lines stand line for line with the old ones, but for lines
// removed at the end, which this relies on: it pairs the lines by number.
void append_fix_diff(std::string *out, std::string_view name,
                     std::string_view old_bytes, std::string_view new_bytes);
