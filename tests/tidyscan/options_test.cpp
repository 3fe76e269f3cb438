// The command line's own functions: the platform gate, the option table and
// the accept list, called directly.
#include <gtest/gtest.h>

#include <string>

#include "tidyscan.h"

namespace {

// The rows pin the match as a search for a fragment anywhere in the name: "CYGWIN_NT-10.0" and
// "GNU/Linux-ish" pass with other text around it, while "linux" and "freebsd" fail on case alone.
TEST(PlatformGateTest, NameMustHoldAFragmentCaseSensitively) {
  const struct {
    const char *sysname;
    bool supported;
  } cases[] = {
      {"Linux", true},          {"FreeBSD", true},       {"NetBSD", true},
      {"CYGWIN_NT-10.0", true}, {"GNU/Linux-ish", true}, {"Darwin", false},
      {"freebsd", false},       {"linux", false},        {"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(name_is_supported(c.sysname), c.supported) << c.sysname;
}

// Depends on the host instead of a fixed name, so it fails on a machine that the gate turns away.
TEST(PlatformGateTest, ThisMachineIsSupported) {
  EXPECT_TRUE(platform_supported());
}

struct SplitCase {
  const char *argument;
  std::vector<std::string> items;
};

TEST(AcceptListTest, SplitKeepsEveryItemAndCutsLongOnes) {
  const std::string long_item(300, '7');
  // Empty items count, so "9,,13" gives three and a lone comma gives two. The value starts after
  // the first equals sign, which leaves the second one in "1=2" inside the item.
  const SplitCase cases[] = {
      {"--accept=13", {"13"}},
      {"--accept=13,27", {"13", "27"}},
      {"--accept=9,,13", {"9", "", "13"}},
      {"--accept=13,", {"13", ""}},
      {"--accept=,", {"", ""}},
      {"--accept=1=2", {"1=2"}},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.argument);
    char **items = nullptr;
    const int32_t count = split_accept_list(c.argument, &items);
    // ASSERT, because the loop below indexes c.items up to count and a larger count would read
    // past its end.
    ASSERT_EQ(count, static_cast<int32_t>(c.items.size()));
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(items[i], c.items[static_cast<size_t>(i)]);
      delete[] items[i];
    }
    delete[] items;
  }
  char **items = nullptr;
  const std::string argument = "--accept=" + long_item + ",5";
  ASSERT_EQ(split_accept_list(argument.c_str(), &items), 2);
  // Of the 300 digits 255 stay; the other 45 are dropped and do not start another item, hence the
  // count of 2.
  EXPECT_EQ(std::string(items[0]), std::string(255, '7'));
  EXPECT_EQ(std::string(items[1]), "5");
  for (int i = 0; i < 2; ++i)
    delete[] items[i];
  delete[] items;
}

TEST(AcceptListTest, EmptyValueHandsOutNothing) {
  // Starts non-null, so the null check below proves that the call wrote to it.
  char **items = reinterpret_cast<char **>(&items);
  EXPECT_EQ(split_accept_list("--accept=", &items), 0);
  EXPECT_EQ(items, nullptr);
}

TEST(AcceptListTest, ListKeepsCommandLineOrderAndDuplicates) {
  OptionEntry table[OPTION_COUNT];
  set_up_options(table);
  RunSettings settings = {1, false, false, 0};
  EXPECT_TRUE(offer_argument("--accept=13,013,300,0", table, &settings));
  std::vector<int64_t> values;
  for (const AcceptNode *node = accept_head; node != nullptr; node = node->next)
    values.push_back(node->value);
  // "013" reads as decimal 13, not octal 11, and 300 is kept although no byte can have that value.
  EXPECT_EQ(values, (std::vector<int64_t>{13, 13, 300, 0}));
  EXPECT_EQ(accept_tail->value, 0);
  EXPECT_EQ(accept_tail->next, nullptr);
  EXPECT_TRUE(table[0].seen);
  // The list is global, so it has to be emptied here or its nodes would carry over into later
  // tests in the same process.
  release_at_exit();
  EXPECT_EQ(accept_head, nullptr);
}

TEST(OptionTest, ValuesAreExactAndCutAtFifteenDigits) {
  EXPECT_EQ(parse_maxjunk("--maxjunk=007"), 7);
  // This is 2^32 + 1, which would come out as 1 if it passed through 32 bits.
  EXPECT_EQ(parse_maxjunk("--maxjunk=4294967297"), INT64_C(4294967297));
  EXPECT_EQ(parse_maxjunk("--maxjunk=999999999999999"),
            INT64_C(999999999999999));
  // Fifteen zeros and then a 5: the cut drops the sixteenth digit, so the result is 0.
  EXPECT_EQ(parse_maxjunk("--maxjunk=0000000000000005"), 0);
  AcceptNode *slot = nullptr;
  EXPECT_EQ(make_accept_node(&slot, "4294967309")->value, INT64_C(4294967309));
  delete slot;
}

TEST(OptionTest, RowsTakeOnlyTheirOwnForms) {
  const struct {
    const char *argument;
    bool taken;
  } cases[] = {
      {"--summary", true},   {"--summary=1", false},
      {"--summaryx", false}, {"--quiet", true},
      {"--quiet ", false},   {"--maxjunk", false},
      {"--maxjunk=3", true}, {"--accept", false},
      {"-q", false},         {"--SUMMARY", false},
      {"", false},
  };
  for (const auto &c : cases) {
    // A fresh table and settings for each row keep one argument from affecting the next.
    OptionEntry table[OPTION_COUNT];
    set_up_options(table);
    RunSettings settings = {1, false, false, 0};
    EXPECT_EQ(offer_argument(c.argument, table, &settings), c.taken)
        << c.argument;
  }
}

TEST(OptionTest, SwitchesSetTheirSettings) {
  OptionEntry table[OPTION_COUNT];
  set_up_options(table);
  RunSettings settings = {1, false, false, 0};
  offer_argument("--summary", table, &settings);
  EXPECT_TRUE(settings.summary);
  // The summary switch also lifts the limit on bad bytes from 1 to 0, whereas the quiet switch
  // below leaves it at 1.
  EXPECT_EQ(settings.max_junk, 0);
  set_up_options(table);
  settings = {1, false, false, 0};
  offer_argument("--quiet", table, &settings);
  EXPECT_TRUE(settings.quiet);
  EXPECT_EQ(settings.max_junk, 1);
}

} // namespace
