// The runtime checks end the process with status 255 and an exact message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "expected_text.h"

namespace {

// Death tests match standard error against a regular expression; this one
// matches the text exactly, line ends included.
std::string exactly(const std::string &text) {
  // A death test accepts a match anywhere in the output, so without the anchors a longer message
  // that merely contains the text would pass.
  std::string pattern = "^";
  for (char c : text) {
    // Characters with a meaning in regular expressions get a backslash: "f.cpp" becomes
    // "^f\.cpp$", where a bare dot would match any character. Empty text gives "^$", which demands
    // no output.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// A follow-up that comes back, unlike print_usage, which ends the process itself.
void returns_to_caller() {}

bool flag_set = true;
bool flag_clear = false;

// Each EXPECT_EXIT statement runs in a child process, so the exit it provokes does not end the
// test program.
TEST(DiagnosticsDeathTest, BareCheckWritesShortMessageWithoutLineEnd) {
  EXPECT_EXIT(check_true(0, BARE), testing::ExitedWithCode(255),
              exactly(BARE_CHECK));
}

TEST(DiagnosticsDeathTest, LineZeroWithFileNameIsStillBare) {
  EXPECT_EXIT(check_true(0, 0, "x.cpp", nullptr), testing::ExitedWithCode(255),
              exactly(BARE_CHECK));
}

TEST(DiagnosticsDeathTest, LineWithoutFileName) {
  // Without a file name the "of file" part is dropped, and the null follow-up adds nothing after
  // the line.
  EXPECT_EXIT(check_true(0, 42, nullptr, nullptr), testing::ExitedWithCode(255),
              exactly("Aborting ! Runtime check failed at line 42\n"));
}

TEST(DiagnosticsDeathTest, LocatedCheckNamesItsSiteThenUsage) {
  // The check has to stay on the line right after this one, since LOCATED reports the line it is
  // used on.
  const int site = __LINE__ + 1;
  EXPECT_EXIT(check_true(0, LOCATED), testing::ExitedWithCode(255),
              exactly("Aborting ! Runtime check failed at line " +
                      std::to_string(site) + " of file diagnostics_test.cpp\n" +
                      USAGE));
}

TEST(DiagnosticsDeathTest, FollowUpThatReturnsStillEndsWith255) {
  EXPECT_EXIT(check_true(0, 7, "f.cpp", returns_to_caller),
              testing::ExitedWithCode(255),
              exactly("Aborting ! Runtime check failed at line 7 of file "
                      "f.cpp\n"));
}

TEST(DiagnosticsTest, PassingChecksReturnSilently) {
  testing::internal::CaptureStderr();
  // Any value but zero counts as true, negative ones included.
  check_true(-1, LOCATED);
  // 8 is the lowest address tested that passes; FAILING_CHECKS holds 7 as one that fails.
  check_ptr(reinterpret_cast<const void *>(8), LOCATED);
  check_gt(3, 2, LOCATED);
  check_eq(1, 1, LOCATED);
  check_eq(INT64_MIN, INT64_MIN, LOCATED);
  // Empty text passes, so a caller that needs at least one digit has to test for that separately.
  check_digits("", LOCATED);
  check_digits("0070", LOCATED);
  // The null pointer marks the end of the list of flags.
  require_none_set("m", &flag_clear, &flag_clear,
                   static_cast<const bool *>(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The checks are lambdas without captures, which convert to plain function pointers.
struct FailingCheck {
  const char *name;
  void (*run)();
};

// Some rows guard against a wrong conversion. Compared as unsigned, -1 would be above 2; cut to 32
// bits, 2^40 would equal 0. The byte 0xe9 is negative where char is signed.
const FailingCheck FAILING_CHECKS[] = {
    {"null pointer", [] { check_ptr(nullptr, BARE); }},
    {"address 7", [] { check_ptr(reinterpret_cast<const void *>(7), BARE); }},
    {"-1 not above 2", [] { check_gt(-1, 2, BARE); }},
    {"1 not above 1", [] { check_gt(1, 1, BARE); }},
    {"0 is not 1", [] { check_eq(0, 1, BARE); }},
    {"-1 is not 1", [] { check_eq(-1, 1, BARE); }},
    {"high bits differ", [] { check_eq(INT64_C(1) << 40, 0, BARE); }},
    {"letter", [] { check_digits("12a", BARE); }},
    {"sign", [] { check_digits("+1", BARE); }},
    {"space", [] { check_digits(" 1", BARE); }},
    {"high byte", [] { check_digits("1\xe9", BARE); }},
    {"null text", [] { check_digits(nullptr, BARE); }},
};

TEST(DiagnosticsDeathTest, FailingChecksEndWithBareMessage) {
  for (const FailingCheck &check : FAILING_CHECKS) {
    // Names the row in a failure report, since all rows share one EXPECT_EXIT line.
    SCOPED_TRACE(check.name);
    EXPECT_EXIT(check.run(), testing::ExitedWithCode(255), exactly(BARE_CHECK));
  }
}

TEST(DiagnosticsDeathTest, NullTextFailsWithCallersLocation) {
  // The location and follow-up passed in are used for null text too, so the message points to the
  // caller and not into check_digits.
  EXPECT_EXIT(check_digits(nullptr, 9, "site.cpp", print_usage),
              testing::ExitedWithCode(255),
              exactly("Aborting ! Runtime check failed at line 9 of file "
                      "site.cpp\n" +
                      USAGE));
}

TEST(DiagnosticsDeathTest, RequireNoneSetWritesMessageLine) {
  // One set flag is enough, here the second after a clear one. The output is the message and a
  // line feed, with no location.
  EXPECT_EXIT(require_none_set("Clash", &flag_clear, &flag_set,
                               static_cast<const bool *>(nullptr)),
              testing::ExitedWithCode(255), exactly("Clash\n"));
  EXPECT_EXIT(
      require_none_set("First", &flag_set, static_cast<const bool *>(nullptr)),
      testing::ExitedWithCode(255), exactly("First\n"));
}

TEST(DiagnosticsDeathTest, RequireNoneSetLooksOnlyAtLowestBit) {
  // A flag byte of 2 is not set; 3 is.
  alignas(bool) unsigned char two = 2, three = 3;
  bool two_flag, three_flag;
  // Copying the raw byte keeps its value, whereas assigning 2 to a bool would store 1. In binary 2
  // is 10 and 3 is 11, so only the second has its lowest bit set.
  std::memcpy(&two_flag, &two, 1);
  std::memcpy(&three_flag, &three, 1);
  // The call is expected to return, and a death test fails if its statement does so; the explicit
  // exit with 0 turns the return into a status to check.
  EXPECT_EXIT(
      {
        require_none_set("m", &two_flag, static_cast<const bool *>(nullptr));
        std::exit(0);
      },
      testing::ExitedWithCode(0), exactly(""));
  EXPECT_EXIT(
      require_none_set("m", &three_flag, static_cast<const bool *>(nullptr)),
      testing::ExitedWithCode(255), exactly("m\n"));
}

TEST(DiagnosticsDeathTest, RequireNoneSetRejectsNullFirstFlag) {
  // A null in first place is a failed check, not an empty list that passes.
  EXPECT_EXIT(require_none_set("m", nullptr), testing::ExitedWithCode(255),
              exactly(BARE_CHECK));
}

TEST(DiagnosticsDeathTest, FatalExit) {
  // An exit status keeps only the low eight bits, so -1 arrives as 255.
  EXPECT_EXIT(fatal_exit("Unsupported OS !!", -1), testing::ExitedWithCode(255),
              exactly("Unsupported OS !!\n"));
  // A null message prints nothing, not even the line feed.
  EXPECT_EXIT(fatal_exit(nullptr, -1), testing::ExitedWithCode(255),
              exactly(""));
}

TEST(DiagnosticsDeathTest, PrintUsage) {
  EXPECT_EXIT(print_usage(), testing::ExitedWithCode(255), exactly(USAGE));
}

TEST(DiagnosticsTest, BareNameDropsDirectories) {
  // Decided while compiling, so bare_name must stay usable in constant expressions. The
  // string_view makes == compare characters; two plain pointers would compare addresses.
  static_assert(std::string_view(bare_name("a/b/c.cpp")) == "c.cpp");
  static_assert(std::string_view(bare_name("c.cpp")) == "c.cpp");
}

} // namespace
