// tidyscan-each's hidden-character rule through the built binary: the
// option and its findings in the gcc format, what it finds and what it
// leaves (emoji sequences, near misses), every format's record of a
// finding, the .editorconfig properties and their faults, and the SARIF
// document through the validator; exact standard output, standard error
// and exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "each_scratch.h"

namespace {

// Every table-driven case writes its bytes to this one name, so each run replaces the file of the
// case before it. A case pairs those bytes with the exact gcc lines that hidden() builds from
// hand-computed positions, and run_cases compares them with what the binary prints. The tests
// after the tables scan the same kind of file in the other formats, under an .editorconfig and
// through an outside SARIF validator.
const std::string NAME = "f.txt";

// A gcc line for a hidden character in f.txt.
std::string hidden(int line, int column, const std::string &character,
                   int offset) {
  return NAME + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": error: hidden character " + character + " at offset " +
         std::to_string(offset) + "\n";
}

const std::string RLO = "\xE2\x80\xAE";       // U+202E
const std::string LRI = "\xE2\x81\xA6";       // U+2066
const std::string PDI = "\xE2\x81\xA9";       // U+2069
const std::string ZWSP = "\xE2\x80\x8B";      // U+200B
const std::string ZWJ = "\xE2\x80\x8D";       // U+200D
const std::string ZWNJ = "\xE2\x80\x8C";      // U+200C
const std::string BOM = "\xEF\xBB\xBF";       // U+FEFF
const std::string SHY = "\xC2\xAD";           // U+00AD
const std::string TAG_A = "\xF3\xA0\x81\x81"; // U+E0041
const std::string MAN = "\xF0\x9F\x91\xA8";
const std::string WOMAN = "\xF0\x9F\x91\xA9";
const std::string VS16 = "\xEF\xB8\x8F";
// The groups after the first start with F3 A0 81 just as TAG_A does. TAG_A on its own is a
// finding, but inside this sequence the same kind of bytes must pass.
const std::string ENGLAND = "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2"
                            "\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7"
                            "\xF3\xA0\x81\xBF";
const std::string QUOTES = "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 dash";

// Cases are filled by position, so a new field or a changed order means editing each initializer
// below.
struct HiddenCase {
  std::string name;
  std::vector<std::string> args; // before f.txt, after --format=gcc
  std::string content;           // of f.txt
  std::string out;
  std::string err;
  int status;
};

class HiddenTest : public EachScratchTest {
protected:
  void run_cases(const std::vector<HiddenCase> &cases) {
    for (const HiddenCase &c : cases) {
      // Names the case in a failure message, since all cases share the same assertion line.
      SCOPED_TRACE(c.name);
      file(NAME, c.content);
      expect_gcc_run(c.args, NAME, c.out, c.err, c.status);
    }
  }
};

// With --maxjunk=0 no finding is cut off, so a case can expect all of its lines; the Trojan Source
// case has three.
const std::vector<std::string> ON = {"--maxjunk=0", "--hidden-unicode"};

TEST_F(HiddenTest, FindsEachClassAndNamesIt) {
  run_cases({
      {"--utf8 alone lets them pass",
       {"--maxjunk=0", "--utf8"},
       "a" + RLO + "b\n",
       "",
       "",
       0},
      {"a Trojan Source line", ON,
       "int x; /* " + RLO + " } " + LRI + " */" + PDI + "\n",
       hidden(1, 11, "U+202E RIGHT-TO-LEFT OVERRIDE", 10) +
           hidden(1, 17, "U+2066 LEFT-TO-RIGHT ISOLATE", 16) +
           hidden(1, 23, "U+2069 POP DIRECTIONAL ISOLATE", 22),
       "", 1},
      {"invisible format characters and a tag", ON,
       "a" + ZWSP + "b\nsoft" + SHY + "hyphen " + TAG_A + "\n",
       hidden(1, 2, "U+200B ZERO WIDTH SPACE", 1) +
           hidden(2, 5, "U+00AD SOFT HYPHEN", 10) +
           hidden(2, 14, "U+E0041 TAG LATIN CAPITAL LETTER A", 19),
       "", 1},
      {"a byte order mark at offset 0 is none, later it is", ON,
       BOM + "a" + BOM + "\n",
       hidden(1, 5, "U+FEFF ZERO WIDTH NO-BREAK SPACE", 4), "", 1},
      {"emoji sequences, ZWNJ and near misses are text", ON,
       MAN + ZWJ + WOMAN + " " + ENGLAND + " \xE2\x9D\xA4" + VS16 + " " +
           "\xD9\x85" + ZWNJ + "\xD8\xA7 " + QUOTES + "\n",
       "", "", 0},
      {"a joiner between letters", ON, "ab" + ZWJ + "c\n",
       hidden(1, 3, "U+200D ZERO WIDTH JOINER", 2), "", 1},
      {"beside a bad byte, in file order", ON,
       std::string("\x01") + RLO + "\xFF\n",
       NAME + ":1:1: error: bad byte 1 at offset 0\n" +
           hidden(1, 2, "U+202E RIGHT-TO-LEFT OVERRIDE", 1) + NAME +
           ":1:5: error: bad byte 255 at offset 4\n",
       "", 1},
      {"the limit counts them with the bad bytes",
       {"--hidden-unicode", "--maxjunk=2"},
       RLO + "\x01" + ZWSP + "\n",
       hidden(1, 1, "U+202E RIGHT-TO-LEFT OVERRIDE", 0) + NAME +
           ":1:4: error: bad byte 1 at offset 3\n",
       "",
       1},
      {"with a missing final line feed", ON, "x" + ZWSP,
       hidden(1, 2, "U+200B ZERO WIDTH SPACE", 1) + NAME +
           ":1:5: warning: no newline at end of file\n",
       "", 129},
      {"--latin1 excludes it",
       {"--latin1", "--hidden-unicode"},
       "x\n",
       "",
       "tidyscan-each: --latin1 and --hidden-unicode exclude each other\n",
       255},
  });
}

// The same finding in every format: its rule id, its record and its name.
TEST_F(HiddenTest, EveryFormatNamesTheCharacter) {
  // Six bytes: two letters, three for the override and the line feed. The character is therefore
  // at offset 2, column 3 in each format below.
  file(NAME, "ab" + RLO + "\n");
  const auto run = [&](const std::string &format) {
    return each({"--hidden-unicode", "--format=" + format, NAME});
  };
  const RunResult lines = run("default");
  EXPECT_EQ(lines.out,
            "f.txt: Hidden character U+202E RIGHT-TO-LEFT OVERRIDE at offset "
            "2\nf.txt: <Coordinates : line 1 ; column 3>\n");
  EXPECT_EQ(lines.status, 1);
  const RunResult json = run("json");
  // The value is the code point in decimal, 0x202E being 8238. One finding gives three records,
  // one per line: the finding, its file and the end of the run, the last two both carrying status
  // 1.
  EXPECT_EQ(json.out,
            "{\"type\":\"hidden_unicode\",\"file\":{\"text\":\"f.txt\"},"
            "\"value\":8238,\"offset\":2,\"line\":1,\"column\":3,"
            "\"code_point\":\"U+202E\",\"name\":\"RIGHT-TO-LEFT OVERRIDE\","
            "\"class\":\"bidi\"}\n"
            "{\"type\":\"file\",\"file\":{\"text\":\"f.txt\"},\"status\":1}\n"
            "{\"type\":\"end\",\"files\":1,\"checked\":1,\"skipped\":0,"
            "\"status\":1}\n");
  const RunResult github = run("github");
  // Only the message is looked for here, so the rest of the github line may change without failing
  // this test.
  EXPECT_NE(github.out.find("hidden character U+202E RIGHT-TO-LEFT OVERRIDE"),
            std::string::npos)
      << github.out;
  const RunResult sarif = run("sarif");
  EXPECT_NE(sarif.out.find("{\"ruleId\":\"hidden-unicode\""), std::string::npos)
      << sarif.out;
  // The rule must be described in the document as well as cited by ruleId in a result; the next
  // two checks look for words of its text anywhere in the output.
  EXPECT_NE(sarif.out.find("{\"id\":\"hidden-unicode\""), std::string::npos);
  EXPECT_NE(sarif.out.find("Trojan Source"), std::string::npos);
  EXPECT_NE(sarif.out.find("cat -v"), std::string::npos);
  const RunResult summary = each({"--hidden-unicode", "--summary", NAME});
  // The hidden character is not counted among the bad bytes, hence 0 of 6, but it has its own
  // count line and still makes the status 1.
  EXPECT_EQ(summary.out,
            "f.txt: Bad ASCII chars/Total bytes = 0/6\n"
            "f.txt: hidden-unicode findings = 1\n"
            "f.txt: Hidden character U+202E RIGHT-TO-LEFT OVERRIDE at offset "
            "2\nf.txt: <Coordinates : line 1 ; column 3>\n");
  EXPECT_EQ(summary.status, 1);
}

// The validator takes the rule's entry and results, when it can be had.
TEST_F(HiddenTest, SarifPassesTheValidator) {
  const char *validator = std::getenv("TIDYSCAN_SARIF_MULTITOOL");
  // The null test must come first, because the second operand reads through the pointer. An unset
  // and an empty variable both skip the test.
  if (validator == nullptr || *validator == '\0')
    GTEST_SKIP() << "TIDYSCAN_SARIF_MULTITOOL does not name sarif-multitool";
  file(NAME, "ab" + RLO + "c" + ZWSP + "\n");
  const RunResult sarif = each({"--hidden-unicode", "--format=sarif", NAME});
  // file() returns the path it wrote, which is handed to the validator as its input; the log goes
  // beside it in the scratch directory.
  const std::string doc = file("out.sarif", sarif.out);
  const std::string log = (dir.path / "validation.sarif").string();
  const RunResult validated = run_command(
      {validator, "validate", "--rule-kind", "Sarif;Gh", "--output", log, doc});
  // Stops the test here on failure, since the log read below is only meaningful after a successful
  // run.
  ASSERT_EQ(validated.status, 0) << validated.out << validated.err;
  std::ifstream in(log);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named report instead of reading the stream.
  const std::string report((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
  // Matches the log's exact spacing, one space after the colon. Results at lower levels, such as
  // warnings, do not fail the test.
  EXPECT_EQ(report.find("\"level\": \"error\""), std::string::npos) << report;
}

class HiddenEditorConfigTest : public HiddenTest {
protected:
  // GTEST_SKIP returns from SetUp, so the base setup is not run, and GoogleTest then leaves out
  // the test body too.
  void SetUp() override {
    if (!TIDYSCAN_EDITORCONFIG_BUILT)
      GTEST_SKIP() << "this build has no libeditorconfig";
    HiddenTest::SetUp();
  }
};

TEST_F(HiddenEditorConfigTest, PropertiesTurnTheRuleOnAndAllowCodePoints) {
  // The zero width space is at offset 1 and the joiner, after three bytes and a letter, at offset
  // 5, giving columns 2 and 6. The joiner stands between letters, so it counts as hidden.
  const std::string text = "x" + ZWSP + "y" + ZWJ + "z\n";
  // Under --utf8, so that the characters are bad only as hidden ones.
  const std::vector<std::string> args = {"--maxjunk=0", "--editorconfig",
                                         "--utf8"};
  const auto with = [&](const std::string &properties) {
    // The root line keeps .editorconfig files in parent directories from adding properties. The
    // properties must follow the section header to apply to f.txt; an empty string leaves the
    // section bare.
    file(".editorconfig", "root = true\n[*.txt]\n" + properties);
  };
  const std::string zwsp = hidden(1, 2, "U+200B ZERO WIDTH SPACE", 1);
  const std::string zwj = hidden(1, 6, "U+200D ZERO WIDTH JOINER", 5);
  struct PropertyCase {
    std::string name;
    std::string properties;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  // The property overrides the command line: false silences --hidden-unicode, and even without
  // --utf8 the characters are not reported as bad bytes. Allow items are split at commas, with
  // spaces around them and letter case ignored. One bad item, even the empty one after a trailing
  // comma, rejects the whole value: the file gets no findings, the value is echoed on standard
  // error and the status is 255.
  const std::vector<PropertyCase> cases = {
      {"off", "", args, "", "", 0},
      {"on", "tidyscan_hidden_unicode = true\n", args, zwsp + zwj, "", 1},
      {"on in capitals", "tidyscan_hidden_unicode = TRUE\n", args, zwsp + zwj,
       "", 1},
      {"off where the command line turns it on",
       "tidyscan_hidden_unicode = false\n",
       {"--maxjunk=0", "--editorconfig", "--hidden-unicode"},
       "",
       "",
       0},
      {"one code point allowed",
       "tidyscan_hidden_unicode = true\ntidyscan_hidden_unicode_allow = "
       "U+200B\n",
       args, zwj, "", 1},
      {"two, in either case, with spaces",
       "tidyscan_hidden_unicode = true\ntidyscan_hidden_unicode_allow = "
       "u+200d , U+200b\n",
       args, "", "", 0},
      {"the allow list without the rule",
       "tidyscan_hidden_unicode_allow = U+200B\n", args, "", "", 0},
      {"a malformed switch", "tidyscan_hidden_unicode = yes\n", args, "",
       "f.txt: .editorconfig's tidyscan_hidden_unicode wants true or false: "
       "yes\n",
       255},
      {"a malformed code point",
       "tidyscan_hidden_unicode = true\ntidyscan_hidden_unicode_allow = "
       "U+200B,200C\n",
       args, "",
       "f.txt: .editorconfig's tidyscan_hidden_unicode_allow wants up to 64 "
       "code points such as U+200B,U+2060: U+200B,200C\n",
       255},
      {"a surrogate",
       "tidyscan_hidden_unicode = true\ntidyscan_hidden_unicode_allow = "
       "U+D800\n",
       args, "",
       "f.txt: .editorconfig's tidyscan_hidden_unicode_allow wants up to 64 "
       "code points such as U+200B,U+2060: U+D800\n",
       255},
      {"an empty item",
       "tidyscan_hidden_unicode = true\ntidyscan_hidden_unicode_allow = "
       "U+200B,\n",
       args, "",
       "f.txt: .editorconfig's tidyscan_hidden_unicode_allow wants up to 64 "
       "code points such as U+200B,U+2060: U+200B,\n",
       255},
  };
  for (const PropertyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Both files must be in place before the run, as the binary reads the properties and the text
    // from disk.
    with(c.properties);
    file(NAME, text);
    expect_gcc_run(c.args, NAME, c.out, c.err, c.status);
  }
}

// A malformed value is that file's fault alone: the next file is checked.
TEST_F(HiddenEditorConfigTest, MalformedValueFailsItsFileOnly) {
  // bad.txt matches both sections, so it has the rule on as well as the malformed list. U+1100000
  // lies above U+10FFFF, the last code point.
  file(".editorconfig",
       "root = true\n[bad.txt]\ntidyscan_hidden_unicode_allow = U+1100000\n"
       "[*.txt]\ntidyscan_hidden_unicode = true\n");
  file("bad.txt", "x\n");
  file("good.txt", "a" + RLO + "\n");
  const RunResult result =
      each({"--format=gcc", "--editorconfig", "bad.txt", "good.txt"});
  EXPECT_EQ(result.out, "good.txt:1:2: error: hidden character U+202E "
                        "RIGHT-TO-LEFT OVERRIDE at offset 1\n");
  EXPECT_EQ(result.err,
            "bad.txt: .editorconfig's tidyscan_hidden_unicode_allow wants up "
            "to 64 code points such as U+200B,U+2060: U+1100000\n");
  // The fault outranks the finding: good.txt alone would give 1, but the run ends with 255.
  EXPECT_EQ(result.status, 255);
}

} // namespace
