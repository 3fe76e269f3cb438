// How tidyscan-each writes, trims and joins the names of files: for the
// formats' readers, its diagnostics, and the names its walks and git's list
// give.
#pragma once

#include <string>
#include <string_view>

// True when `name` holds a byte below 32 or 127: written as it is, it could
// break its line in two or reach a terminal as a control.
bool name_needs_quoting(std::string_view name);

// `name` as it stands in a line of text and in a diagnostic: as it is, or,
// when it needs quoting, as `LC_ALL=C ls --quoting-style=shell-escape`
// writes it (GNU wc does the same): 'a'$'\n''b', so that the line stays one
// and a shell gives back the exact bytes.
void append_shown_name(std::string *out, std::string_view name);
std::string shown_name(std::string_view name);
// The same as a view: `name` itself, or `*quoted` filled with its quoted
// form; for writers that put one name before many lines.
std::string_view shown_name_view(std::string_view name, std::string *quoted);

// `name` without its leading "./" (and the slashes after it), again and
// again, as GitLab and GitHub match paths to the repository's files; an
// absolute name stays absolute, and "./" followed by nothing but slashes
// stays as it is, since it still names the directory.
std::string_view without_dot_prefix(std::string_view name);

// Appends `name` to the directory `*path` holds: a "/" between them unless
// the path is empty (the current directory) or already ends in one.
void append_joined_name(std::string *path, std::string_view name);
