# Writes OUTPUT, a C++ header of the Unicode data that the hidden-character
# rule needs, from this directory's cf.txt, virama.txt and emoji.txt (see
# filter.sh): the format characters with their names (empty under
# NAMES=OFF), the viramas and the ranges of the Emoji property. Run with cmake -P at build time.
foreach(var CF VIRAMA EMOJI OUTPUT NAMES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_data.cmake: ${var} is not set")
  endif()
endforeach()

function(read_version file key out)
  file(STRINGS ${file} lines REGEX "^# ${key}: ")
  if(NOT lines MATCHES "^# ${key}: ([0-9.]+)$")
    message(FATAL_ERROR "make_data.cmake: no ${key} line in ${file}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
read_version(${CF} Unicode-Version unicode_version)
read_version(${VIRAMA} Unicode-Version virama_version)
read_version(${EMOJI} Emoji-Version emoji_version)
if(NOT virama_version STREQUAL unicode_version)
  message(FATAL_ERROR "make_data.cmake: ${CF} and ${VIRAMA} differ in version")
endif()

set(format_rows "")
set(format_count 0)
file(STRINGS ${CF} cf_lines REGEX "^[0-9A-F]+;")
foreach(line IN LISTS cf_lines)
  if(NOT line MATCHES "^([0-9A-F]+);([A-Z0-9 -]+);Cf;")
    message(FATAL_ERROR "make_data.cmake: not a Cf line: ${line}")
  endif()
  set(name "${CMAKE_MATCH_2}")
  if(NOT NAMES)
    set(name "")
  endif()
  string(APPEND format_rows "    {0x${CMAKE_MATCH_1}, \"${name}\"},\n")
  math(EXPR format_count "${format_count} + 1")
endforeach()

set(virama_rows "")
file(STRINGS ${VIRAMA} virama_lines REGEX "^[0-9A-F]+;")
foreach(line IN LISTS virama_lines)
  if(NOT line MATCHES "^([0-9A-F]+);[^;]*;[^;]*;9;")
    message(FATAL_ERROR "make_data.cmake: not a virama's line: ${line}")
  endif()
  string(APPEND virama_rows "    0x${CMAKE_MATCH_1},\n")
endforeach()

set(emoji_rows "")
file(STRINGS ${EMOJI} emoji_lines REGEX "^[0-9A-F]")
foreach(line IN LISTS emoji_lines)
  if(NOT line MATCHES "^([0-9A-F]+)(\\.\\.([0-9A-F]+))? *; Emoji$")
    message(FATAL_ERROR "make_data.cmake: not an Emoji line: ${line}")
  endif()
  set(first ${CMAKE_MATCH_1})
  set(last "${CMAKE_MATCH_3}")
  if("${last}" STREQUAL "")
    set(last ${first})
  endif()
  string(APPEND emoji_rows "    {0x${first}, 0x${last}},\n")
endforeach()
if(format_count LESS 100 OR emoji_rows STREQUAL "" OR virama_rows STREQUAL "")
  message(FATAL_ERROR "make_data.cmake: too little data in ${CF}, ${EMOJI}")
endif()

set(text "// Made by src/scan/unicode/make_data.cmake from cf.txt, virama.txt and
// emoji.txt there (Unicode ${unicode_version}, Emoji ${emoji_version}): not to be edited.
#pragma once

#include <cstdint>

namespace unicode_data {

inline constexpr char UNICODE_VERSION[] = \"${unicode_version}\";
inline constexpr char EMOJI_VERSION[] = \"${emoji_version}\";

struct FormatCharacter {
  uint32_t code_point;
  const char *name; // empty in a build without the names
};

// Every character of General Category Cf, in code point order.
inline constexpr FormatCharacter FORMAT_CHARACTERS[] = {
${format_rows}};

// Every character of Canonical_Combining_Class 9 (Virama), in code point
// order.
inline constexpr uint32_t VIRAMAS[] = {
${virama_rows}};

struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

// The characters of the Emoji property, in code point order.
inline constexpr CodePointRange EMOJI_RANGES[] = {
${emoji_rows}};

} // namespace unicode_data
")
# Written only when it changes, so that a build does not recompile for
# nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
