// The command line: options, the accept list and the platform gate.
#pragma once

#include <cstdint>

#include "cli_limits.h"
#include "option_values.h"
#include "report.h"

// A row of the option table.
struct OptionEntry {
  const char *name;
  int32_t name_length;
  bool seen;
};

constexpr int OPTION_COUNT = 4;
// PATH_LIMIT (cli_limits.h) is the most characters of a path.
constexpr int32_t ITEM_LIMIT = 255; // characters kept of an accept item

extern char *path_buffer;
extern AcceptNode *accept_head;
extern AcceptNode *accept_tail;

bool name_is_supported(const char *sysname);
bool platform_supported();
void release_at_exit();

void set_up_options(OptionEntry table[OPTION_COUNT]);
bool offer_argument(const char *argument, OptionEntry table[OPTION_COUNT],
                    RunSettings *settings);
int64_t parse_maxjunk(const char *argument);

int32_t split_accept_list(const char *argument, char ***items);
AcceptNode *make_accept_node(AcceptNode **slot, const char *item);
void build_accept_list(const char *argument, OptionEntry *row);
