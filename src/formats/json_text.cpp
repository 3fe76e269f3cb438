/*
 * Turns raw bytes, file names above all, into text that JSON documents can hold: quoted strings,
 * base64 and URI references. Each appending function adds to the end of the caller's string and
 * keeps no state between calls. Strings are walked one UTF-8 unit at a time, and malformed units
 * are replaced, which loses the original bytes; base64 keeps every byte. Names become URIs in two
 * steps, first the path is settled, then its bytes are percent-encoded.
 */
#include "json_text.h"

#include <cstdint>

#include "file_names.h"
#include "messages.h"
#include "utf8.h"

namespace {

// `i` must be less than bytes.size(), or there is no byte to decode.
Utf8Unit unit_at(std::string_view bytes, size_t i) {
  return utf8_unit(reinterpret_cast<const unsigned char *>(bytes.data()) + i,
                   bytes.size() - i);
}

// Every byte but the unreserved ones and "/" as %XX.
void append_percent_encoded(std::string *out, std::string_view path) {
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up match no range, so a two-byte character such as C3 A9 becomes two
    // escapes, %C3%A9.
    const bool unreserved = (byte >= 'A' && byte <= 'Z') ||
                            (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' ||
                            byte == '.' || byte == '_' || byte == '~';
    if (unreserved || byte == '/')
      out->push_back(c);
    else
      append_percent_byte(out, byte);
  }
}

// An absolute name as the path of the file URI that SARIF wants from the
// tool that wrote it: "." and empty segments removed and ".." resolved, as
// RFC 3986's remove_dot_segments does; a name that ends in "/", "/." or
// "/.." keeps a final "/".
std::string file_uri_path(std::string_view name) {
  std::string path;
  bool ends_in_directory = false;
  // Starts past the leading "/". The `<=` lets "/a/" yield a last, empty segment, which marks it
  // as a directory.
  for (size_t start = 1; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos)
      end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    // A non-empty path starts with "/", so rfind always finds one. At the root ".." changes
    // nothing: "/a/../../b" gives "/b".
    if (segment == "..")
      path.resize(path.empty() ? 0 : path.rfind('/'));
    else if (!segment.empty() && segment != ".")
      path.append("/").append(segment);
    ends_in_directory = segment.empty() || segment == "." || segment == "..";
    start = end + 1;
  }
  if (path.empty() || ends_in_directory)
    path.push_back('/');
  return path;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Unit unit = unit_at(bytes, i);
    if (!unit.well_formed)
      return false;
    i += unit.length;
  }
  return true;
}

void append_json_string(std::string *out, std::string_view bytes) {
  out->push_back('"');
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // Each malformed unit becomes one U+FFFD, so different names can give the same string.
    if (byte >= 0x80) {
      const Utf8Unit unit = unit_at(bytes, i);
      if (unit.well_formed)
        out->append(bytes.substr(i, unit.length));
      else
        out->append("\xEF\xBF\xBD"); // U+FFFD
      i += unit.length;
      continue;
    }
    ++i;
    switch (byte) {
    case '"':
      out->append("\\\"");
      break;
    case '\\':
      out->append("\\\\");
      break;
    case '\b':
      out->append("\\b");
      break;
    case '\f':
      out->append("\\f");
      break;
    case '\n':
      out->append("\\n");
      break;
    case '\r':
      out->append("\\r");
      break;
    case '\t':
      out->append("\\t");
      break;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        out->append("\\u00");
        static const char HEX[] = "0123456789abcdef";
        out->push_back(HEX[byte >> 4]);
        out->push_back(HEX[byte & 0x0F]);
      } else {
        out->push_back(static_cast<char>(byte));
      }
    }
  }
  out->push_back('"');
}

void append_base64(std::string *out, std::string_view bytes) {
  static const char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over the group's other bits.
    const uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out->push_back(ALPHABET[(group >> shift) & 0x3F]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0)
    return;
  // The missing bytes count as zero bits: "M" gives "TQ==", "Ma" gives "TWE=".
  uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2)
    group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out->push_back(ALPHABET[(group >> 18) & 0x3F]);
  out->push_back(ALPHABET[(group >> 12) & 0x3F]);
  out->push_back(rest == 2 ? ALPHABET[(group >> 6) & 0x3F] : '=');
  out->push_back('=');
}

void append_name_uri(std::string *out, std::string_view name) {
  // An absolute name has no meaning relative to the repository; as a file
  // URI it keeps its place, and GitHub's upload makes it relative when it
  // lies in the checkout.
  if (!name.empty() && name[0] == '/') {
    out->append("file://");
    append_percent_encoded(out, file_uri_path(name));
  } else {
    // A colon is escaped here too, so "a:b" becomes "a%3Ab" and "a" is not read as a URI scheme.
    append_percent_encoded(out, without_dot_prefix(name));
  }
}
