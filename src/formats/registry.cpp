/*
 * Finds an output format by name in a fixed table and turns skip reasons into the words written
 * for them. QUIET_FORMAT stands outside the table, so neither the lookup nor the list of names
 * ever gives it.
 */
#include "format.h"

#include <iterator>

#include "documents.h"
#include "lines.h"

namespace {

const OutputFormat *const FORMATS[] = {&DEFAULT_FORMAT, &GCC_FORMAT,
                                       &GITHUB_FORMAT,  &JSON_FORMAT,
                                       &SARIF_FORMAT,   &CODECLIMATE_FORMAT};

// In the order of SkipReason.
constexpr std::string_view SKIP_REASON_NAMES[] = {
    "",          "directory", "not-regular",  "dangling-link", "binary",
    "submodule", "deleted",   "editorconfig", "utf-16"};
// Checks the number of names only, with UTF16 as the last reason; two names swapped would still
// compile.
static_assert(std::size(SKIP_REASON_NAMES) ==
              static_cast<size_t>(SkipReason::UTF16) + 1);

} // namespace

const OutputFormat QUIET_FORMAT = {.name = "quiet"};

const OutputFormat *output_format_named(std::string_view name) {
  for (const OutputFormat *format : FORMATS)
    if (name == format->name)
      return format;
  return nullptr;
}

std::string_view skip_reason_name(SkipReason reason) {
  return SKIP_REASON_NAMES[static_cast<size_t>(reason)];
}

std::string output_format_names() {
  std::string names;
  for (const OutputFormat *format : FORMATS) {
    if (!names.empty())
      names.append(", ");
    names.append(format->name);
  }
  return names;
}
