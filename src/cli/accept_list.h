// The accept list of tidyscan-each: decimal byte values separated by
// commas, as --accept= and the tidyscan_accept property of .editorconfig
// give it. (tidyscan reads its own --accept= with its own messages.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends the values of `list` to `accepted`, in their order. On a fault (an
// empty item, one that is not decimal digits) returns false with `fault` a
// one-line message that starts with `source`, the list's name as the reader
// knows it ("--accept="); `accepted` may then hold the items before it. An
// empty list is one empty item.
bool read_accept_list(std::string_view list, std::string_view source,
                      std::vector<int64_t> *accepted, std::string *fault);
