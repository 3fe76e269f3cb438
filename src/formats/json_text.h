// The texts the machine-read formats are made of: JSON strings of any
// bytes, the UTF-8 test that chooses between a name's text and its bytes,
// base64, and names as URI references.
#pragma once

#include <string>
#include <string_view>

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as a quoted JSON string. Quotes, backslashes, the control bytes
// and DEL are escaped; each maximal ill-formed part of the UTF-8 becomes
// one U+FFFD, as a reader decoding the bytes would show it.
void append_json_string(std::string *out, std::string_view bytes);

// Standard base64 (RFC 4648, with padding).
void append_base64(std::string *out, std::string_view bytes);

// A file name as a URI reference: relative names stay relative, without a
// leading "./"; absolute ones become file:// URIs with their "." and empty
// segments removed and ".." resolved. Every byte outside the unreserved set
// and "/" is percent-encoded, so decoding gives back the name's bytes.
void append_name_uri(std::string *out, std::string_view name);
