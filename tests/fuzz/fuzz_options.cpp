// Fuzzes the option switches and the accept list with random argument
// vectors: no crash, and every verdict and value as an independent reading
// of the rules gives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_end.h"
#include "tidyscan.h"

void fuzz_end_process(int status) { throw ProcessEnded{status}; }

namespace {

struct Expected {
  bool ends;
  std::vector<int64_t> values;
};

// How a value of at most 15 taken characters reads: its number, or nothing.
bool read_value(const std::string &text, int64_t *value) {
  const std::string taken = text.substr(0, 15);
  if (taken.empty())
    return false;
  for (char c : taken)
    if (c < '0' || c > '9')
      return false;
  *value = std::strtoll(taken.c_str(), nullptr, 10);
  return true;
}

Expected expect_accept(const std::string &argument) {
  Expected expected = {false, {}};
  const std::string value = argument.substr(9);
  if (value.empty())
    return {true, {}};
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string item = value.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t number = 0;
    if (!read_value(item.substr(0, 255), &number))
      return {true, {}};
    expected.values.push_back(number);
    if (comma == std::string::npos)
      return expected;
    start = comma + 1;
  }
}

std::vector<int64_t> accept_values() {
  std::vector<int64_t> values;
  for (const AcceptNode *node = accept_head; node != nullptr; node = node->next)
    values.push_back(node->value);
  return values;
}

// One argument offered alone: --accept= and --maxjunk= as the rules read
// them.
void check_single(const std::string &argument) {
  OptionEntry table[OPTION_COUNT];
  set_up_options(table);
  RunSettings settings = {1, false, false, 0};
  bool ended = false;
  bool taken = false;
  try {
    taken = offer_argument(argument.c_str(), table, &settings);
  } catch (const ProcessEnded &end) {
    ended = true;
    if (end.status != 255 && end.status != -1)
      std::abort();
  }
  if (argument.rfind("--accept=", 0) == 0) {
    const Expected expected = expect_accept(argument);
    if (ended != expected.ends)
      std::abort();
    if (!ended && (!taken || accept_values() != expected.values))
      std::abort();
  } else if (argument.rfind("--maxjunk=", 0) == 0) {
    int64_t limit = 0;
    const bool valid = read_value(argument.substr(10), &limit);
    if (ended == valid || (valid && settings.max_junk != limit))
      std::abort();
  } else if (ended) {
    std::abort();
  }
  release_at_exit();
}

// A whole vector walked from the last argument to the first, as the
// program walks it; paths are skipped here.
void walk(const std::vector<std::string> &arguments) {
  OptionEntry table[OPTION_COUNT];
  set_up_options(table);
  RunSettings settings = {1, false, false, 0};
  int exclusive_seen = 0;
  try {
    for (size_t i = arguments.size(); i-- > 0;) {
      const std::string &argument = arguments[i];
      exclusive_seen += argument.rfind("--maxjunk=", 0) == 0 ||
                        argument == "--summary" || argument == "--quiet";
      offer_argument(argument.c_str(), table, &settings);
    }
    // Without an end, at most one of the exclusive options was given.
    if (exclusive_seen > 1)
      std::abort();
  } catch (const ProcessEnded &) {
  }
  release_at_exit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Arguments are separated by zero bytes, as they stand in memory.
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  for (const std::string &argument : arguments)
    check_single(argument);
  walk(arguments);
  return 0;
}
