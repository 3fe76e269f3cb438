#include "rewrite.h"

namespace {

constexpr unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t KIND_LF = 1;
constexpr uint8_t KIND_CRLF = 2;

void put(FixStream *stream, std::string *out, std::string_view bytes) {
  if (bytes.empty())
    return;
  out->append(bytes);
  stream->written += static_cast<int64_t>(bytes.size());
  stream->last_out = static_cast<unsigned char>(bytes.back());
}

std::string_view kind_text(uint8_t kind) {
  return kind == KIND_CRLF ? std::string_view("\r\n") : std::string_view("\n");
}

// The line end a line end of `kind` becomes.
uint8_t fixed_kind(const FixStream *stream, uint8_t kind) {
  switch (stream->rules.line_ends) {
  case LineEndFix::KEEP:
    return kind;
  case LineEndFix::LF:
    return KIND_LF;
  case LineEndFix::CRLF:
    return KIND_CRLF;
  case LineEndFix::SAME:
    return stream->first_kind;
  }
  return kind;
}

// A byte that is not white space, nor a line end: the blank lines held
// back and the white space before it are no longer at the end.
void take_text(FixStream *stream, unsigned char byte, std::string *out) {
  stream->line_started = true;
  if (!stream->blank.empty()) {
    put(stream, out, stream->blank);
    stream->blank.clear();
  }
  stream->blank_lines = 0;
  put(stream, out, stream->white);
  stream->white.clear();
  const char text = static_cast<char>(byte);
  put(stream, out, {&text, 1});
  stream->line_has_text = true;
}

void end_line(FixStream *stream, uint8_t kind, std::string *out) {
  if (stream->first_kind == 0)
    stream->first_kind = kind;
  if (stream->rules.trailing_whitespace && !stream->white.empty()) {
    ++stream->counts.trailing_whitespace;
    stream->white.clear();
  }
  const uint8_t made = fixed_kind(stream, kind);
  if (made != kind)
    ++stream->counts.line_ends;
  if (!stream->line_has_text && stream->rules.blank_at_eof) {
    // A line end changed in a blank line that the end removes is counted
    // as changed all the same: the scan reported it.
    stream->blank.append(stream->white);
    stream->blank.append(kind_text(made));
    ++stream->blank_lines;
  } else {
    put(stream, out, stream->white);
    put(stream, out, kind_text(made));
  }
  stream->white.clear();
  stream->line_has_text = false;
  stream->line_started = false;
}

void take_byte(FixStream *stream, unsigned char byte, std::string *out) {
  if (stream->cr_pending) {
    stream->cr_pending = false;
    if (byte == '\n') {
      end_line(stream, KIND_CRLF, out);
      return;
    }
    take_text(stream, '\r', out);
  }
  if (byte == '\n') {
    end_line(stream, KIND_LF, out);
    return;
  }
  stream->line_started = true;
  if (byte == ' ' || byte == '\t') {
    stream->white.push_back(static_cast<char>(byte));
    return;
  }
  // A line end if a line feed follows: the run before it stays open.
  if (byte == '\r') {
    stream->cr_pending = true;
    return;
  }
  take_text(stream, byte, out);
}

// The file does not start with a whole mark: one is put in front where one
// is required, and it is text of the first line, as the scan counts it.
void start_without_mark(FixStream *stream, std::string *out) {
  stream->start_decided = true;
  if (stream->rules.bom == ByteOrderMark::REQUIRE) {
    put(stream, out, {reinterpret_cast<const char *>(BOM), sizeof BOM});
    ++stream->counts.bom;
    stream->line_has_text = true;
    stream->line_started = true;
  }
  for (uint8_t i = 0; i < stream->start_count; ++i)
    take_byte(stream, stream->start[i], out);
}

void take_start_byte(FixStream *stream, unsigned char byte, std::string *out) {
  if (byte != BOM[stream->start_count]) {
    start_without_mark(stream, out);
    take_byte(stream, byte, out);
    return;
  }
  stream->start[stream->start_count++] = byte;
  if (stream->start_count < sizeof BOM)
    return;
  stream->start_decided = true;
  if (stream->rules.bom == ByteOrderMark::FORBID) {
    ++stream->counts.bom;
    return;
  }
  for (unsigned char mark : BOM)
    take_text(stream, mark, out);
}

// The bytes the rewrite looks at one by one.
bool is_special(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

bool ends_in_line_end(const FixStream *stream) {
  return stream->last_out == (stream->rules.cr_line_ends ? '\r' : '\n');
}

std::string_view final_line_end(const FixStream *stream) {
  if (stream->rules.cr_line_ends)
    return "\r";
  return kind_text(fixed_kind(
      stream, stream->first_kind != 0 ? stream->first_kind : KIND_LF));
}

} // namespace

FixRules fix_rules_of(const ScanRules &rules, bool declared_lf,
                      bool report_missing_line_feed) {
  const LayoutRules &layout = rules.layout;
  FixRules fix;
  fix.trailing_whitespace = layout.trailing_whitespace;
  fix.blank_at_eof = layout.blank_at_eof;
  fix.cr_line_ends = layout.cr_line_ends;
  if (!layout.cr_line_ends) {
    if (layout.line_ends == LineEndRule::CRLF)
      fix.line_ends = LineEndFix::CRLF;
    else if (layout.line_ends == LineEndRule::SAME)
      fix.line_ends = LineEndFix::SAME;
    else if (declared_lf && !rules.crlf)
      fix.line_ends = LineEndFix::LF;
  }
  fix.final_line_feed = report_missing_line_feed &&
                        layout.final_line_feed == FinalLineFeed::REQUIRE;
  fix.bom = layout.bom;
  return fix;
}

bool fixes_anything(const FixRules &rules) {
  return rules.trailing_whitespace || rules.blank_at_eof ||
         rules.line_ends != LineEndFix::KEEP || rules.final_line_feed ||
         rules.bom != ByteOrderMark::ANY;
}

void start_fix(FixStream *stream, const FixRules &rules) {
  *stream = {};
  stream->rules = rules;
}

void fix_take(FixStream *stream, const unsigned char *bytes, size_t count,
              std::string *out) {
  size_t i = 0;
  for (; i < count && !stream->start_decided; ++i)
    take_start_byte(stream, bytes[i], out);
  while (i < count) {
    // Nothing held: a run of bytes that are no white space and no line end
    // goes out whole.
    if (!stream->cr_pending && stream->white.empty() && stream->blank.empty()) {
      size_t end = i;
      while (end < count && !is_special(bytes[end]))
        ++end;
      if (end > i) {
        put(stream, out, {reinterpret_cast<const char *>(bytes + i), end - i});
        stream->line_started = true;
        stream->line_has_text = true;
        i = end;
        continue;
      }
    }
    take_byte(stream, bytes[i++], out);
  }
  stream->taken += static_cast<int64_t>(count);
}

void fix_end(FixStream *stream, std::string *out) {
  // An empty file stays empty: no mark, no line feed.
  if (stream->taken == 0)
    return;
  if (!stream->start_decided)
    start_without_mark(stream, out);
  if (stream->cr_pending) {
    stream->cr_pending = false;
    // The line feed added after a last carriage return makes the two a
    // line end, of the kind the rules make, as a fix run again would see
    // it.
    if (stream->rules.final_line_feed && !stream->rules.cr_line_ends) {
      ++stream->counts.final_line_feed;
      end_line(stream, KIND_CRLF, out);
    } else {
      take_text(stream, '\r', out);
    }
  }
  // A last line without a line feed.
  if (stream->line_started) {
    if (stream->rules.trailing_whitespace && !stream->white.empty()) {
      ++stream->counts.trailing_whitespace;
      stream->white.clear();
    }
    if (!stream->line_has_text && stream->rules.blank_at_eof) {
      if (!stream->white.empty())
        ++stream->blank_lines;
    } else {
      put(stream, out, stream->white);
    }
    stream->white.clear();
  }
  if (stream->rules.blank_at_eof) {
    stream->counts.blank_lines += stream->blank_lines;
    stream->blank.clear();
    stream->blank_lines = 0;
  }
  if (stream->rules.final_line_feed && stream->written > 0 &&
      !ends_in_line_end(stream)) {
    put(stream, out, final_line_end(stream));
    ++stream->counts.final_line_feed;
  }
}

std::string fixed_bytes(std::string_view bytes, const FixRules &rules,
                        FixCounts *counts) {
  FixStream stream;
  start_fix(&stream, rules);
  std::string out;
  fix_take(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
           bytes.size(), &out);
  fix_end(&stream, &out);
  if (counts != nullptr)
    *counts = stream.counts;
  return out;
}
