/*
 * Cuts the list at its commas and checks each item before appending its value; the first bad item
 * ends the reading.
 */
#include "accept_list.h"

#include "file_names.h"
#include "option_values.h"

bool read_accept_list(std::string_view list, std::string_view source,
                      std::vector<int64_t> *accepted, std::string *fault) {
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    // Without a further comma, npos - start exceeds what is left, so substr takes the rest; after
    // a final comma start equals the list's size and the item is empty.
    const std::string item(list.substr(start, comma - start));
    if (item.empty()) {
      *fault = std::string(source) + " has an empty item: " + shown_name(list);
      return false;
    }
    const DecimalValue value = read_decimal_value(item.c_str());
    if (!value.valid) {
      *fault = std::string(source) +
               " wants decimal byte values: " + shown_name(item);
      return false;
    }
    if (value.value > 255) {
      *fault = std::string(source) +
               " wants byte values from 0 to 255: " + shown_name(item);
      return false;
    }
    accepted->push_back(value.value);
    if (comma == std::string_view::npos)
      return true;
    start = comma + 1;
  }
}
