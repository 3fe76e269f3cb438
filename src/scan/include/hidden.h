// What the hidden-character rule knows of a code point: its class and its
// name, from the Unicode data the build is made from. The scan finds the
// characters; the writers of reports name them.
#pragma once

#include <cstdint>

enum class HiddenClass : uint8_t {
  NONE,   // not hidden
  BIDI,   // a bidirectional control: U+061C, U+200E, U+200F, U+202A..U+202E,
          // U+2066..U+2069
  FORMAT, // any other character of General Category Cf
  TAG,    // U+E0000..U+E007F
};

// The class of `code_point` wherever it stands; NONE for U+200C ZERO WIDTH
// NON-JOINER, which the scripts that need it use in ordinary words. Where a
// character stands can still exempt it: see the rule in hidden.cpp.
HiddenClass hidden_class(uint32_t code_point);

// "bidi", "format" or "tag"; "" for NONE.
const char *hidden_class_id(HiddenClass hidden);

// The character's name in the Unicode Character Database, such as "RIGHT-TO-
// LEFT OVERRIDE"; "" for a code point the rule does not report, one without
// a name (an unassigned tag), or every one in a build without the names.
const char *hidden_name(uint32_t code_point);

// The version of the Unicode data the rule is built from, "15.0.0", and of
// the emoji data its exemptions follow, "15.0".
const char *hidden_unicode_version();
const char *hidden_emoji_version();
