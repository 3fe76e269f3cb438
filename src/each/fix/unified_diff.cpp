/*
 * Writes the difference of two byte strings as unified diff text, pairing lines by index rather
 * than searching for a best match. Both inputs are first cut into views, so line bytes are copied
 * only when appended to the output. One scan over the line numbers then gathers nearby changes
 * into a hunk, prints its header and lines, and resumes behind it.
 */
#include "unified_diff.h"

#include <cstddef>
#include <vector>

namespace {

constexpr size_t CONTEXT = 3;

// The lines of `bytes`, each with its line feed but the last, which may
// lack one.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  while (from < bytes.size()) {
    const size_t end = bytes.find('\n', from);
    const size_t to = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(from, to - from));
    from = to;
  }
  return lines;
}

void append_line(std::string *out, char mark, std::string_view line) {
  out->push_back(mark);
  out->append(line);
  // The marker brings its own line feed first, as this line has none to end it.
  if (line.empty() || line.back() != '\n')
    out->append("\n\\ No newline at end of file\n");
}

// "start,count", or "start" for one line; an empty range starts at the line
// before it.
void append_range(std::string *out, size_t first, size_t count) {
  // `first` counts from 0, the header from 1: first 4 with count 3 gives "5,3".
  out->append(std::to_string(count == 0 ? first : first + 1));
  if (count != 1) {
    out->push_back(',');
    out->append(std::to_string(count));
  }
}

} // namespace

void append_fix_diff(std::string *out, std::string_view name,
                     std::string_view old_bytes, std::string_view new_bytes) {
  if (old_bytes == new_bytes)
    return;
  const std::vector<std::string_view> old_lines = lines_of(old_bytes);
  const std::vector<std::string_view> new_lines = lines_of(new_bytes);
  const size_t old_count = old_lines.size();
  const size_t new_count = new_lines.size();
  // An index past either end counts as changed, so an unchanged one is valid in both vectors.
  auto changed = [&](size_t i) {
    return i >= new_count || i >= old_count || old_lines[i] != new_lines[i];
  };
  const size_t total = old_count > new_count ? old_count : new_count;
  out->append("--- a/");
  out->append(name);
  out->append("\n+++ b/");
  out->append(name);
  out->push_back('\n');
  size_t i = 0;
  while (i < total) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A hunk: from CONTEXT lines before the first change to CONTEXT lines
    // after the last one that is no further than 2 * CONTEXT from the next.
    const size_t start = i > CONTEXT ? i - CONTEXT : 0;
    size_t end = i;
    size_t last_change = i;
    // Changes at indexes 10 and 17 share a hunk. With 10 and 18 the scan breaks at 17, this hunk
    // stops before 14 and the next starts at 15, so the two cannot overlap.
    while (end < total) {
      if (changed(end))
        last_change = end;
      else if (end - last_change > 2 * CONTEXT)
        break;
      ++end;
    }
    end = last_change + 1 + CONTEXT < total ? last_change + 1 + CONTEXT : total;
    // Each side is clipped to its own length: 10 old lines, 6 new ones and a hunk from 3 to 10
    // give counts 7 and 3.
    const size_t old_end = end < old_count ? end : old_count;
    const size_t new_end = end < new_count ? end : new_count;
    const size_t old_in = old_end > start ? old_end - start : 0;
    const size_t new_in = new_end > start ? new_end - start : 0;
    out->append("@@ -");
    append_range(out, start, old_in);
    out->append(" +");
    append_range(out, start, new_in);
    out->append(" @@\n");
    size_t line = start;
    while (line < end) {
      if (!changed(line)) {
        append_line(out, ' ', old_lines[line]);
        ++line;
        continue;
      }
      size_t run_end = line;
      while (run_end < end && changed(run_end))
        ++run_end;
      for (size_t k = line; k < run_end && k < old_count; ++k)
        append_line(out, '-', old_lines[k]);
      for (size_t k = line; k < run_end && k < new_count; ++k)
        append_line(out, '+', new_lines[k]);
      line = run_end;
    }
    i = end;
  }
}
