// tidyscan-each --editorconfig through the built binary: what each property
// and value that EditorConfig gives a file makes of the command line's
// settings, in the default format and in JSON, with exact standard output,
// standard error and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

const std::string NAME = "f.txt";

std::string json_bad(int value, int offset, int line, int column) {
  return "{\"type\":\"bad_byte\",\"file\":{\"text\":\"" + NAME +
         "\"},\"value\":" + std::to_string(value) +
         ",\"offset\":" + std::to_string(offset) +
         ",\"line\":" + std::to_string(line) +
         ",\"column\":" + std::to_string(column) + "}\n";
}

std::string json_file(int status) {
  return "{\"type\":\"file\",\"file\":{\"text\":\"" + NAME +
         "\"},\"status\":" + std::to_string(status) + "}\n";
}

std::string json_end(int checked, int skipped, int status) {
  return "{\"type\":\"end\",\"files\":1,\"checked\":" +
         std::to_string(checked) + ",\"skipped\":" + std::to_string(skipped) +
         ",\"status\":" + std::to_string(status) + "}\n";
}

const std::string JSON_NOEOL =
    "{\"type\":\"no_final_line_feed\",\"file\":{\"text\":\"" + NAME + "\"}}\n";
const std::string JSON_SKIPPED = "{\"type\":\"skipped\",\"file\":{\"text\":\"" +
                                 NAME + "\"},\"reason\":\"editorconfig\"}\n";

std::string json_error(const std::string &message) {
  return "{\"type\":\"error\",\"file\":{\"text\":\"" + NAME +
         "\"},\"message\":\"" + message + "\"}\n";
}

const std::string ALL_SKIPPED =
    "tidyscan-each: no file checked: every name was skipped\n";

struct PropertyCase {
  std::string name;
  std::string properties; // the lines of f.txt's section
  std::vector<std::string> args;
  std::string content;
  std::string out;  // the default format's
  std::string json; // --format=json's
  std::string err;
  int status;
};

class EditorConfigTest : public ScratchTest {
protected:
  void SetUp() override {
    if (!TIDYSCAN_EDITORCONFIG_BUILT)
      GTEST_SKIP() << "this build has no libeditorconfig";
    ScratchTest::SetUp();
  }

  RunResult each(const std::vector<std::string> &args) {
    ChildStreams streams;
    const std::string here = dir.path.string();
    streams.directory = here.c_str();
    return run_program_with(TIDYSCAN_EACH_BINARY, args, streams);
  }

  void run_property_cases(const std::vector<PropertyCase> &cases) {
    for (const PropertyCase &c : cases) {
      SCOPED_TRACE(c.name);
      file(".editorconfig", "root = true\n[f.txt]\n" + c.properties);
      file(NAME, c.content);
      for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--editorconfig"};
        if (json)
          args.push_back("--format=json");
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(NAME);
        const RunResult result = each(args);
        EXPECT_EQ(result.out, json ? c.json : c.out) << (json ? "json" : "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
      }
    }
  }
};

const std::string CR_BAD = behind(NAME, pair(13, 1, 1, 2));
const std::string CR_BAD_JSON =
    json_bad(13, 1, 1, 2) + json_file(1) + json_end(1, 0, 1);
const std::string CLEAN_JSON = json_file(0) + json_end(1, 0, 0);

TEST_F(EditorConfigTest, EachPropertyReplacesTheSettingItMapsTo) {
  run_property_cases({
      {"no property: the command line's rules",
       "",
       {},
       "a\r\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"no property keeps --accept=13",
       "",
       {"--accept=13"},
       "a\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"other properties are ignored",
       "indent_style = tab\nindent_size = 4\ntrim_trailing_whitespace = true\n",
       {},
       "a\r\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"end_of_line = crlf accepts CR LF",
       "end_of_line = crlf\n",
       {},
       "a\r\nb\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"end_of_line = crlf leaves a lone CR bad",
       "end_of_line = crlf\n",
       {},
       "a\rb\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"end_of_line = crlf overrides --accept=13",
       "end_of_line = crlf\n",
       {"--accept=13"},
       "a\rb\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"end_of_line = cr accepts every CR",
       "end_of_line = cr\n",
       {},
       "a\rb\r\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"end_of_line = lf overrides --accept=13",
       "end_of_line = lf\n",
       {"--accept=13"},
       "a\r\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"end_of_line = lf overrides --crlf",
       "end_of_line = lf\n",
       {"--crlf"},
       "a\r\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"names and values in capitals",
       "END_OF_LINE = CRLF\n",
       {},
       "a\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"an unknown end_of_line is ignored",
       "end_of_line = native\n",
       {"--accept=13"},
       "a\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"end_of_line = unset keeps --crlf",
       "end_of_line = unset\n",
       {"--crlf"},
       "a\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"charset = utf-8 turns --utf8 on",
       "charset = utf-8\n",
       {},
       "caf\xC3\xA9\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"charset = utf-8 still finds a C1 control",
       "charset = utf-8\n",
       {},
       "\xC2\x80\n",
       behind(NAME, pair(194, 0, 1, 1)),
       json_bad(194, 0, 1, 1) + json_file(1) + json_end(1, 0, 1),
       "",
       1},
      {"charset = utf-8-bom turns --utf8 on",
       "charset = utf-8-bom\n",
       {},
       "\xEF\xBB\xBFx\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"charset = latin1 turns --utf8 off",
       "charset = latin1\n",
       {"--utf8"},
       "caf\xC3\xA9\n",
       behind(NAME, pair(195, 3, 1, 4)),
       json_bad(195, 3, 1, 4) + json_file(1) + json_end(1, 0, 1),
       "",
       1},
      {"insert_final_newline = false hides a missing line feed",
       "insert_final_newline = false\n",
       {},
       "abc",
       "",
       CLEAN_JSON,
       "",
       0},
      {"insert_final_newline = false leaves the bad bytes",
       "insert_final_newline = false\n",
       {},
       "a\001c",
       behind(NAME, pair(1, 1, 1, 2)),
       json_bad(1, 1, 1, 2) + json_file(1) + json_end(1, 0, 1),
       "",
       1},
      {"insert_final_newline = true reports it",
       "insert_final_newline = true\n",
       {},
       "abc",
       behind(NAME, NOEOL),
       JSON_NOEOL + json_file(128) + json_end(1, 0, 128),
       "",
       128},
      {"tidyscan_accept adds to --accept=",
       "tidyscan_accept = 1,2\n",
       {"--accept=3", "--maxjunk=0"},
       "\001\002\003\004\n",
       behind(NAME, pair(4, 3, 1, 4)),
       json_bad(4, 3, 1, 4) + json_file(1) + json_end(1, 0, 1),
       "",
       1},
      {"tidyscan_accept = 13 beside end_of_line = lf",
       "end_of_line = lf\ntidyscan_accept = 13\n",
       {},
       "a\r\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"tidyscan_accept past 255 accepts nothing",
       "tidyscan_accept = 300\n",
       {},
       "a\r\n",
       CR_BAD,
       CR_BAD_JSON,
       "",
       1},
      {"tidyscan = skip",
       "tidyscan = skip\n",
       {},
       "\001",
       "",
       JSON_SKIPPED + json_end(0, 1, 0),
       ALL_SKIPPED,
       0},
      {"tidyscan = SKIP",
       "tidyscan = SKIP\n",
       {},
       "\001",
       "",
       JSON_SKIPPED + json_end(0, 1, 0),
       ALL_SKIPPED,
       0},
  });
}

const std::string ACCEPT_WANTS =
    ".editorconfig's tidyscan_accept wants decimal byte values: ";

TEST_F(EditorConfigTest, MalformedValuesOfItsOwnPropertiesAreNotChecked) {
  const auto not_checked = [](const std::string &name,
                              const std::string &properties,
                              const std::string &message) {
    return PropertyCase{name,
                        properties,
                        {},
                        "\001",
                        "",
                        json_error(message) + json_file(255) +
                            json_end(0, 0, 255),
                        NAME + ": " + message + "\n",
                        255};
  };
  run_property_cases({
      not_checked("a word", "tidyscan_accept = x\n", ACCEPT_WANTS + "x"),
      not_checked("a sign", "tidyscan_accept = 1,-2\n", ACCEPT_WANTS + "-2"),
      not_checked("an empty item", "tidyscan_accept = 1,,2\n",
                  ".editorconfig's tidyscan_accept has an empty item: 1,,2"),
      not_checked("tidyscan = check", "tidyscan = check\n",
                  ".editorconfig's tidyscan wants skip: check"),
  });
}

// The properties are a file's own: the run goes on past a malformed value,
// each file gets the rules of its sections, and nothing is read without
// --editorconfig.
TEST_F(EditorConfigTest, EachFileGetsItsOwnRules) {
  file(".editorconfig", "root = true\n"
                        "[*.c]\nend_of_line = crlf\n"
                        "[bad.c]\ntidyscan_accept = z\n"
                        "[*.md]\ntidyscan = skip\n");
  file("a.c", "x\r\n");
  file("bad.c", "x\n");
  file("b.md", "\001");
  file("c.txt", "x\r\n");
  const std::string bad = "bad.c: " + ACCEPT_WANTS + "z\n";
  RunResult result = each({"--editorconfig", "a.c", "bad.c", "b.md", "c.txt"});
  EXPECT_EQ(result.out, behind("c.txt", pair(13, 1, 1, 2)));
  EXPECT_EQ(result.err, bad);
  EXPECT_EQ(result.status, 255);

  result = each({"a.c", "b.md"});
  EXPECT_EQ(result.out, behind("a.c", pair(13, 1, 1, 2)) +
                            behind("b.md", pair(1, 0, 1, 1)) +
                            behind("b.md", NOEOL));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 129);
}

// A .editorconfig that the library cannot read makes every file below it
// not checked, with the file and line the library names.
TEST_F(EditorConfigTest, UnreadableEditorConfigNamesItsLine) {
  file(".editorconfig", "root = true\n[*]\nno separator here\n");
  file("a.txt", "x\n");
  const std::string message = "a.txt: EditorConfig cannot read " +
                              (dir.path / ".editorconfig").string() +
                              ", line 3\n";
  const RunResult result = each({"--editorconfig", "a.txt"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, message);
  EXPECT_EQ(result.status, 255);
}

// A build without the library refuses the option before reading anything.
TEST(EditorConfigAbsentTest, RefusedWhenNotBuiltIn) {
  if (TIDYSCAN_EDITORCONFIG_BUILT)
    GTEST_SKIP() << "this build has libeditorconfig";
  const RunResult result =
      run_program_with(TIDYSCAN_EACH_BINARY, {"--editorconfig", "/"}, {});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "tidyscan-each: --editorconfig is not built in: this "
                        "tidyscan-each was built without libeditorconfig\n");
  EXPECT_EQ(result.status, 255);
}

} // namespace
