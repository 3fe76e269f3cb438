#include "format.h"

#include "documents.h"
#include "lines.h"

namespace {

const OutputFormat *const FORMATS[] = {&DEFAULT_FORMAT, &GCC_FORMAT,
                                       &GITHUB_FORMAT,  &JSON_FORMAT,
                                       &SARIF_FORMAT,   &CODECLIMATE_FORMAT};

} // namespace

const OutputFormat *output_format_named(std::string_view name) {
  for (const OutputFormat *format : FORMATS)
    if (name == format->name)
      return format;
  return nullptr;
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
