/*
 * Turns the command line into RunSettings, a list of accepted byte values and one validated path,
 * then returns the status of scan_file as the status of the process. main offers each argument to
 * the option table first and treats whatever no row takes as a path. A fault ends the process from
 * inside the parsing, so the path and the list are kept in globals that an exit handler can free;
 * main registers that handler before it reads an argument.
 */
#include "tidyscan.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostics.h"
#include "report.h"

char *path_buffer = nullptr;
AcceptNode *accept_head = nullptr;
AcceptNode *accept_tail = nullptr;

namespace {

constexpr size_t PATH_BUFFER_SIZE = PATH_LIMIT + 1;

const char *const PLATFORM_TABLE[] = {"BSD", "Linux", "CYGWIN", nullptr};

const char *const EXCLUSION_MESSAGE =
    "Exclusive options: --maxjunk|--summary|--quiet";
const char *const MULTIPLE_ACCEPT_MESSAGE =
    "Multiple --accept parameters not permitted";

// The item strings of --accept= while its list is being built, so that the
// exit handler can release them when an item ends the process.
char **pending_items = nullptr;
int32_t pending_count = 0;

// These values index the table that set_up_options fills, so their order must match its names
// array.
enum OptionRow { ROW_ACCEPT, ROW_MAXJUNK, ROW_SUMMARY, ROW_QUIET };

// A name that ends in '=' matches as a prefix, the others only in full: "--maxjunk=5" is taken,
// while "--summary2" falls through and is treated as a path.
bool row_takes(const OptionEntry *row, const char *argument) {
  if (row->name[row->name_length - 1] == '=')
    return std::strncmp(argument, row->name, row->name_length) == 0;
  return std::strcmp(argument, row->name) == 0;
}

void handle_option(int row, const char *argument,
                   OptionEntry table[OPTION_COUNT], RunSettings *settings) {
  if (row == ROW_ACCEPT) {
    build_accept_list(argument, &table[ROW_ACCEPT]);
    return;
  }
  // The row's own flag is among the three, so giving one of these options twice is refused just
  // like mixing two of them. The cast ends the list with a real null pointer; a plain 0 would be
  // passed as an int.
  require_none_set(EXCLUSION_MESSAGE, &table[ROW_MAXJUNK].seen,
                   &table[ROW_QUIET].seen, &table[ROW_SUMMARY].seen,
                   static_cast<const bool *>(nullptr));
  table[row].seen = true;
  if (row == ROW_MAXJUNK) {
    settings->max_junk = parse_maxjunk(argument);
  } else if (row == ROW_SUMMARY) {
    settings->summary = true;
    // A summary covers the whole file, so the default limit of 1 must go; main turns this 0 into
    // the file size.
    settings->max_junk = 0;
  } else {
    settings->quiet = true;
  }
}

// Validates one path argument and keeps it in path_buffer; any fault ends
// the process.
void accept_path(const char *argument, struct stat *status) {
  if (stat(argument, status) != 0)
    print_usage();
  if (std::strlen(argument) > PATH_LIMIT) {
    char message[64];
    std::snprintf(message, sizeof message, "Max permitted path length is %d",
                  PATH_LIMIT);
    fatal_exit(message, -1);
  }
  check_true(S_ISREG(status->st_mode), LOCATED);
  // An argument further right may have left its path here; the newer one replaces it.
  delete[] path_buffer;
  path_buffer = new (std::nothrow) char[PATH_BUFFER_SIZE];
  check_ptr(path_buffer, BARE);
  std::memcpy(path_buffer, argument, std::strlen(argument) + 1);
  path_buffer[PATH_LIMIT] = '\0';
}

void release_pending_items() {
  for (int32_t i = 0; i < pending_count; ++i)
    delete[] pending_items[i];
  delete[] pending_items;
  pending_items = nullptr;
  pending_count = 0;
}

} // namespace

// The fragment may sit anywhere in the name and case counts: "FreeBSD" matches through "BSD",
// "linux" matches nothing.
bool name_is_supported(const char *sysname) {
  for (const char *const *fragment = PLATFORM_TABLE; *fragment != nullptr;
       ++fragment)
    if (std::strstr(sysname, *fragment) != nullptr)
      return true;
  return false;
}

bool platform_supported() {
  struct utsname system;
  // Without an identification record there is nothing to trust.
  if (uname(&system) != 0)
    return false;
  return name_is_supported(system.sysname);
}

void release_at_exit() {
  // accept_tail points into this same chain, so deleting from accept_head onwards covers it too.
  for (AcceptNode *node = accept_head; node != nullptr;) {
    AcceptNode *next = node->next;
    delete node;
    node = next;
  }
  accept_head = nullptr;
  accept_tail = nullptr;
  release_pending_items();
  delete[] path_buffer;
  path_buffer = nullptr;
}

void set_up_options(OptionEntry table[OPTION_COUNT]) {
  const char *const names[OPTION_COUNT] = {
      "--accept=", "--maxjunk=", "--summary", "--quiet"};
  for (int row = 0; row < OPTION_COUNT; ++row) {
    table[row].name = names[row];
    table[row].name_length = static_cast<int32_t>(std::strlen(names[row]));
    table[row].seen = false;
  }
}

bool offer_argument(const char *argument, OptionEntry table[OPTION_COUNT],
                    RunSettings *settings) {
  for (int row = 0; row < OPTION_COUNT; ++row) {
    if (row_takes(&table[row], argument)) {
      handle_option(row, argument, table, settings);
      return true;
    }
  }
  return false;
}

int64_t parse_maxjunk(const char *argument) {
  check_ptr(argument, BARE);
  check_true(argument[0] != '\0', LOCATED);
  const char *equals = std::strchr(argument, '=');
  check_ptr(equals, LOCATED);
  const char *value = equals + 1;
  check_true(value[0] != '\0', LOCATED);
  const DecimalValue limit = read_decimal_value(value);
  check_true(limit.valid, LOCATED);
  return limit.value;
}

int32_t split_accept_list(const char *argument, char ***items) {
  check_ptr(items, BARE);
  check_ptr(argument, BARE);
  check_true(argument[0] != '\0', BARE);
  const char *equals = std::strchr(argument, '=');
  check_ptr(equals, LOCATED);
  const char *value = equals + 1;
  // A bare "--accept=" yields no items; build_accept_list then fails its check on the null array
  // and shows the usage text.
  if (value[0] == '\0') {
    *items = nullptr;
    return 0;
  }
  // One more item than there are commas: "7,,200" gives "7", "" and "200", and make_accept_node
  // later refuses the empty one.
  int32_t count = 1;
  for (const char *p = value; *p != '\0'; ++p)
    count += *p == ',';
  *items = new (std::nothrow) char *[count]();
  check_ptr(*items, BARE);
  const char *cursor = value;
  for (int32_t j = 0; j < count; ++j) {
    check_ptr(cursor, BARE);
    const char *comma = std::strchr(cursor, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - cursor)
                                           : std::strlen(cursor);
    const size_t kept = length < ITEM_LIMIT ? length : ITEM_LIMIT;
    char *item = new (std::nothrow) char[kept + 1];
    check_ptr(item, BARE);
    std::memcpy(item, cursor, kept);
    item[kept] = '\0';
    (*items)[j] = item;
    if (comma != nullptr)
      cursor = comma + 1;
  }
  return count;
}

// The item is checked before anything is allocated, so a rejected one leaves *slot untouched and
// the list still ends in null for the exit handler.
AcceptNode *make_accept_node(AcceptNode **slot, const char *item) {
  check_ptr(slot, BARE);
  check_ptr(item, BARE);
  check_true(item[0] != '\0', LOCATED);
  const DecimalValue accepted = read_decimal_value(item);
  check_true(accepted.valid, LOCATED);
  *slot = new (std::nothrow) AcceptNode;
  check_ptr(*slot, BARE);
  (*slot)->next = nullptr;
  (*slot)->value = accepted.value;
  return *slot;
}

void build_accept_list(const char *argument, OptionEntry *row) {
  require_none_set(MULTIPLE_ACCEPT_MESSAGE, &row->seen,
                   static_cast<const bool *>(nullptr));
  row->seen = true;
  pending_count = split_accept_list(argument, &pending_items);
  check_ptr(pending_items, LOCATED);
  // The first node becomes the tail through the slot and the head through the return value. Each
  // later node is hooked onto the old tail before accept_tail moves to it, which keeps the
  // command-line order.
  accept_head = make_accept_node(&accept_tail, pending_items[0]);
  for (int32_t k = 1; k < pending_count; ++k)
    accept_tail = make_accept_node(&accept_tail->next, pending_items[k]);
  release_pending_items();
}

int main(int argc, char **argv) {
  check_gt(argc, 1, LOCATED);
  std::atexit(release_at_exit);
  if (!platform_supported())
    fatal_exit("Unsupported OS !!", -1);

  RunSettings settings = {1, false, false, 0};
  OptionEntry table[OPTION_COUNT];
  set_up_options(table);
  struct stat status = {};
  // Runs from right to left so that the leftmost path is stored last: with "a.txt b.txt", a.txt
  // replaces b.txt in both path_buffer and status. Each path must still pass the checks, so a
  // missing b.txt ends the run.
  for (int index = argc - 1; index >= 1; --index)
    if (!offer_argument(argv[index], table, &settings))
      accept_path(argv[index], &status);

  check_ptr(path_buffer, LOCATED);
  settings.file_size = status.st_size;
  // This waits for the end of the loop because an option may be read before the path that supplies
  // the size. For a file of 1000 bytes, 0 becomes 1000, which rules_for treats as no limit.
  if (settings.max_junk == 0)
    settings.max_junk = settings.file_size;
  return scan_file(&settings, path_buffer, accept_head);
}
