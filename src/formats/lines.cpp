#include "lines.h"

#include "messages.h"

namespace {

void nothing_at_run_edge(std::string *, int64_t, uint8_t) {}
void nothing_at_run_start(std::string *) {}
void nothing_at_file_end(std::string *, std::string_view, uint8_t) {}
void nothing_not_checked(std::string *, std::string_view, std::string_view) {}

// --- default: every line tidyscan writes, behind "NAME: " ---------------

void put_prefix(std::string *out, std::string_view file) {
  out->append(file);
  out->append(": ");
}

void default_bad_bytes(std::string *out, std::string_view file,
                       const BadByte *records, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    put_prefix(out, file);
    out->append("Bad ASCII (decimal ");
    append_number(out, records[i].byte_value);
    out->append(") at offset ");
    append_number(out, records[i].offset);
    out->push_back('\n');
    put_prefix(out, file);
    out->append("<Coordinates : line ");
    append_number(out, records[i].line);
    out->append(" ; column ");
    append_number(out, records[i].column);
    out->append(">\n");
  }
}

void default_no_final_line_feed(std::string *out, std::string_view file) {
  put_prefix(out, file);
  out->append("<file> is NOEOL\n");
}

void default_summary(std::string *out, std::string_view file, int64_t bad,
                     int64_t total, const BadByte *first) {
  put_prefix(out, file);
  out->append("Bad ASCII chars/Total bytes = ");
  append_number(out, bad);
  out->push_back('/');
  append_number(out, total);
  out->push_back('\n');
  if (first == nullptr)
    return;
  put_prefix(out, file);
  out->append("First bad ASCII (decimal ");
  append_number(out, first->byte_value);
  out->append(") at offset ");
  append_number(out, first->offset);
  out->push_back('\n');
  put_prefix(out, file);
  out->append("Coordinates: line ");
  append_number(out, first->line);
  out->append("; column ");
  append_number(out, first->column);
  out->push_back('\n');
}

// --- gcc: NAME:LINE:COLUMN: message ---------------------------------------

void gcc_bad_byte(std::string *out, std::string_view file, const BadByte &bad) {
  out->append(file);
  out->push_back(':');
  append_number(out, bad.line);
  out->push_back(':');
  append_number(out, bad.column);
  out->append(": ");
  append_bad_byte_message(out, bad);
  out->push_back('\n');
}

void gcc_bad_bytes(std::string *out, std::string_view file,
                   const BadByte *records, size_t count) {
  for (size_t i = 0; i < count; ++i)
    gcc_bad_byte(out, file, records[i]);
}

void gcc_no_final_line_feed(std::string *out, std::string_view file) {
  out->append(file);
  out->append(": ");
  out->append(NO_FINAL_LINE_FEED_MESSAGE);
  out->push_back('\n');
}

void gcc_summary(std::string *out, std::string_view file, int64_t bad,
                 int64_t total, const BadByte *first) {
  if (first == nullptr)
    return;
  out->append(file);
  out->append(": ");
  append_bad_count(out, bad, total);
  out->push_back('\n');
  gcc_bad_byte(out, file, *first);
}

// --- github: workflow commands --------------------------------------------

// A property value escapes ':' and ',' on top of what a message escapes.
void put_property(std::string *out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
    case '%':
      out->append("%25");
      break;
    case '\r':
      out->append("%0D");
      break;
    case '\n':
      out->append("%0A");
      break;
    case ':':
      out->append("%3A");
      break;
    case ',':
      out->append("%2C");
      break;
    default:
      out->push_back(c);
    }
  }
}

void github_command(std::string *out, const char *command,
                    std::string_view file) {
  out->append("::");
  out->append(command);
  out->append(" file=");
  put_property(out, file);
}

void github_bad_byte(std::string *out, std::string_view file,
                     const BadByte &bad) {
  github_command(out, "error", file);
  out->append(",line=");
  append_number(out, bad.line);
  out->append(",col=");
  append_number(out, bad.column);
  out->append("::");
  append_bad_byte_message(out, bad);
  out->push_back('\n');
}

void github_bad_bytes(std::string *out, std::string_view file,
                      const BadByte *records, size_t count) {
  for (size_t i = 0; i < count; ++i)
    github_bad_byte(out, file, records[i]);
}

void github_no_final_line_feed(std::string *out, std::string_view file) {
  github_command(out, "error", file);
  out->append("::");
  out->append(NO_FINAL_LINE_FEED_MESSAGE);
  out->push_back('\n');
}

void github_summary(std::string *out, std::string_view file, int64_t bad,
                    int64_t total, const BadByte *first) {
  if (first == nullptr)
    return;
  github_command(out, "notice", file);
  out->append("::");
  append_bad_count(out, bad, total);
  out->push_back('\n');
  github_bad_byte(out, file, *first);
}

// The reason stays on standard error; the annotation only marks the file.
void github_not_checked(std::string *out, std::string_view file,
                        std::string_view) {
  github_command(out, "error", file);
  out->append("::could not be checked\n");
}

} // namespace

const OutputFormat DEFAULT_FORMAT = {"default",
                                     nullptr,
                                     nothing_at_run_start,
                                     default_bad_bytes,
                                     default_no_final_line_feed,
                                     default_summary,
                                     nothing_not_checked,
                                     nothing_at_file_end,
                                     nothing_at_run_edge,
                                     false};

const OutputFormat GCC_FORMAT = {"gcc",
                                 nullptr,
                                 nothing_at_run_start,
                                 gcc_bad_bytes,
                                 gcc_no_final_line_feed,
                                 gcc_summary,
                                 nothing_not_checked,
                                 nothing_at_file_end,
                                 nothing_at_run_edge,
                                 false};

const OutputFormat GITHUB_FORMAT = {"github",
                                    nullptr,
                                    nothing_at_run_start,
                                    github_bad_bytes,
                                    github_no_final_line_feed,
                                    github_summary,
                                    github_not_checked,
                                    nothing_at_file_end,
                                    nothing_at_run_edge,
                                    false};
