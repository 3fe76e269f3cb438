#include "rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// What a rewrite appends to its output before a long run read again hands
// it to the source's flush.
constexpr size_t FLUSH_SIZE = 64 * 1024;
// The piece a run is read again in: on the stack, which a thread may have
// little of.
constexpr size_t REREAD_SIZE = 8 * 1024;

bool read_again(FixStream *stream, int64_t offset, unsigned char *buffer,
                size_t count) {
  if (stream->failed)
    return false;
  if (stream->source.read_at(stream->source.context, offset, buffer, count))
    return true;
  stream->failed = true;
  stream->error = errno;
  return false;
}

void flush_if_big(FixStream *stream, std::string *out) {
  if (stream->source.flush == nullptr || out->size() < FLUSH_SIZE ||
      stream->failed)
    return;
  if (!stream->source.flush(stream->source.context, out)) {
    stream->failed = true;
    stream->error = errno;
  }
}

void drop_blank(FixStream *stream) {
  stream->blank_start = stream->blank_end;
  stream->blank_kept_length = 0;
  stream->blank_spilled = false;
}

// Keeps `bytes` of a held blank line as they would go, while they fit.
void keep_blank(FixStream *stream, std::string_view bytes) {
  if (stream->blank_spilled ||
      FIX_KEPT_SIZE - stream->blank_kept_length < bytes.size()) {
    stream->blank_spilled = true;
    return;
  }
  std::copy(bytes.begin(), bytes.end(),
            stream->blank_kept + stream->blank_kept_length);
  stream->blank_kept_length += bytes.size();
}

// The run of spaces and tabs held back, from memory or read again: it
// stays.
void put_white(FixStream *stream, std::string *out) {
  if (stream->white_length <= static_cast<int64_t>(FIX_KEPT_SIZE)) {
    put(stream, out,
        {stream->white_kept, static_cast<size_t>(stream->white_length)});
    stream->white_length = 0;
    return;
  }
  unsigned char buffer[REREAD_SIZE];
  int64_t at = stream->white_start;
  const int64_t end = stream->white_start + stream->white_length;
  while (at < end && !stream->failed) {
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(end - at, sizeof buffer));
    if (!read_again(stream, at, buffer, count))
      break;
    put(stream, out, {reinterpret_cast<const char *>(buffer), count});
    flush_if_big(stream, out);
    at += static_cast<int64_t>(count);
  }
  stream->white_length = 0;
}

// The blank lines held back, from memory or read again and made as
// end_line made them: they stay. They hold spaces, tabs and line ends
// alone, and a carriage return in them is the start of a CR LF.
void put_blank(FixStream *stream, std::string *out) {
  if (!stream->blank_spilled) {
    put(stream, out, {stream->blank_kept, stream->blank_kept_length});
    drop_blank(stream);
    return;
  }
  unsigned char buffer[REREAD_SIZE];
  int64_t at = stream->blank_start;
  bool after_cr = false;
  while (at < stream->blank_end && !stream->failed) {
    const size_t count = static_cast<size_t>(
        std::min<int64_t>(stream->blank_end - at, sizeof buffer));
    if (!read_again(stream, at, buffer, count))
      break;
    for (size_t i = 0; i < count; ++i) {
      const unsigned char byte = buffer[i];
      if (byte == '\n') {
        put(stream, out,
            kind_text(fixed_kind(stream, after_cr ? KIND_CRLF : KIND_LF)));
      } else if (byte != '\r' && !stream->rules.trailing_whitespace) {
        const char white = static_cast<char>(byte);
        put(stream, out, {&white, 1});
      }
      after_cr = byte == '\r';
    }
    flush_if_big(stream, out);
    at += static_cast<int64_t>(count);
  }
  drop_blank(stream);
}

// A byte that is not white space, nor a line end: the blank lines held
// back and the white space before it are no longer at the end.
void take_text(FixStream *stream, unsigned char byte, std::string *out) {
  stream->line_started = true;
  if (stream->blank_end != stream->blank_start)
    put_blank(stream, out);
  stream->blank_lines = 0;
  if (stream->white_length != 0)
    put_white(stream, out);
  const char text = static_cast<char>(byte);
  put(stream, out, {&text, 1});
  stream->line_has_text = true;
}

// `next`: the input offset after the line end.
void end_line(FixStream *stream, uint8_t kind, int64_t next, std::string *out) {
  if (stream->first_kind == 0)
    stream->first_kind = kind;
  if (stream->rules.trailing_whitespace && stream->white_length != 0) {
    ++stream->counts.trailing_whitespace;
    stream->white_length = 0;
  }
  const uint8_t made = fixed_kind(stream, kind);
  if (made != kind)
    ++stream->counts.line_ends;
  if (!stream->line_has_text && stream->rules.blank_at_eof) {
    // A line end changed in a blank line that the end removes is counted
    // as changed all the same: the scan reported it.
    if (stream->blank_end == stream->blank_start)
      stream->blank_start = stream->line_start;
    stream->blank_end = next;
    ++stream->blank_lines;
    if (stream->white_length != 0)
      keep_blank(stream, {stream->white_kept,
                          static_cast<size_t>(std::min<int64_t>(
                              stream->white_length, FIX_KEPT_SIZE))});
    if (stream->white_length > static_cast<int64_t>(FIX_KEPT_SIZE))
      stream->blank_spilled = true;
    keep_blank(stream, kind_text(made));
  } else {
    if (stream->white_length != 0)
      put_white(stream, out);
    put(stream, out, kind_text(made));
  }
  stream->white_length = 0;
  stream->line_has_text = false;
  stream->line_started = false;
  stream->line_start = next;
}

// The byte at input offset `offset`.
void take_byte(FixStream *stream, unsigned char byte, int64_t offset,
               std::string *out) {
  if (stream->cr_pending) {
    stream->cr_pending = false;
    if (byte == '\n') {
      end_line(stream, KIND_CRLF, offset + 1, out);
      return;
    }
    take_text(stream, '\r', out);
  }
  if (byte == '\n') {
    end_line(stream, KIND_LF, offset + 1, out);
    return;
  }
  stream->line_started = true;
  if (byte == ' ' || byte == '\t') {
    if (stream->white_length == 0)
      stream->white_start = offset;
    if (stream->white_length < static_cast<int64_t>(FIX_KEPT_SIZE))
      stream->white_kept[stream->white_length] = static_cast<char>(byte);
    ++stream->white_length;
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
    take_byte(stream, stream->start[i], i, out);
}

void take_start_byte(FixStream *stream, unsigned char byte, int64_t offset,
                     std::string *out) {
  if (byte != BOM[stream->start_count]) {
    start_without_mark(stream, out);
    take_byte(stream, byte, offset, out);
    return;
  }
  stream->start[stream->start_count++] = byte;
  if (stream->start_count < sizeof BOM)
    return;
  stream->start_decided = true;
  if (stream->rules.bom == ByteOrderMark::FORBID) {
    ++stream->counts.bom;
    // The first line starts after the mark that goes.
    stream->line_start = sizeof BOM;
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

void start_fix(FixStream *stream, const FixRules &rules, FixSource source) {
  *stream = {};
  stream->rules = rules;
  stream->source = source;
}

void fix_take(FixStream *stream, const unsigned char *bytes, size_t count,
              std::string *out) {
  const int64_t base = stream->taken;
  size_t i = 0;
  for (; i < count && !stream->start_decided; ++i)
    take_start_byte(stream, bytes[i], base + static_cast<int64_t>(i), out);
  while (i < count) {
    // Nothing held: a run of bytes that are no white space and no line end
    // goes out whole.
    if (!stream->cr_pending && stream->white_length == 0 &&
        stream->blank_end == stream->blank_start) {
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
    take_byte(stream, bytes[i], base + static_cast<int64_t>(i), out);
    ++i;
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
      end_line(stream, KIND_CRLF, stream->taken, out);
    } else {
      take_text(stream, '\r', out);
    }
  }
  // A last line without a line feed.
  if (stream->line_started) {
    if (stream->rules.trailing_whitespace && stream->white_length != 0) {
      ++stream->counts.trailing_whitespace;
      stream->white_length = 0;
    }
    if (!stream->line_has_text && stream->rules.blank_at_eof) {
      if (stream->white_length != 0)
        ++stream->blank_lines;
    } else if (stream->white_length != 0) {
      put_white(stream, out);
    }
    stream->white_length = 0;
  }
  if (stream->rules.blank_at_eof) {
    stream->counts.blank_lines += stream->blank_lines;
    drop_blank(stream);
    stream->blank_lines = 0;
  }
  if (stream->rules.final_line_feed && stream->written > 0 &&
      !ends_in_line_end(stream)) {
    put(stream, out, final_line_end(stream));
    ++stream->counts.final_line_feed;
  }
}

namespace {

bool read_memory(void *context, int64_t offset, unsigned char *buffer,
                 size_t count) {
  const std::string_view *bytes =
      static_cast<const std::string_view *>(context);
  if (offset < 0 || static_cast<size_t>(offset) > bytes->size() ||
      bytes->size() - static_cast<size_t>(offset) < count) {
    errno = EIO;
    return false;
  }
  std::memcpy(buffer, bytes->data() + offset, count);
  return true;
}

} // namespace

FixSource memory_source(const std::string_view *bytes) {
  return {read_memory, nullptr,
          const_cast<void *>(static_cast<const void *>(bytes))};
}

std::string fixed_bytes(std::string_view bytes, const FixRules &rules,
                        FixCounts *counts) {
  FixStream stream;
  start_fix(&stream, rules, memory_source(&bytes));
  std::string out;
  fix_take(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
           bytes.size(), &out);
  fix_end(&stream, &out);
  if (counts != nullptr)
    *counts = stream.counts;
  return out;
}
