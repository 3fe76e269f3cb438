// tidyscan-each --editorconfig through the built binary: what each property
// and value that EditorConfig gives a file makes of the command line's
// settings, in the default format and in JSON, with exact standard output,
// standard error and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "each_scratch.h"
#include "expected_text.h"
#include "file_names.h"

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

// The run's note of an unknown value on line `line` of the scratch
// directory's .editorconfig ("DIR" stands for the directory).
std::string unknown_value(int line, const std::string &setting,
                          const std::string &takes) {
  return "tidyscan-each: DIR/.editorconfig, line " + std::to_string(line) +
         ": " + setting + " is no value EditorConfig knows, and is ignored (" +
         takes + ")\n";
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

class EditorConfigTest : public EachScratchTest {
protected:
  void SetUp() override {
    if (!TIDYSCAN_EDITORCONFIG_BUILT)
      GTEST_SKIP() << "this build has no libeditorconfig";
    ScratchTest::SetUp();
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
        EXPECT_EQ(result.err, with_directory(c.err));
        EXPECT_EQ(result.status, c.status);
      }
    }
  }

  // `text` with its "DIR" for the scratch directory, shown as names are.
  std::string with_directory(std::string text) const {
    const std::string shown = shown_name(dir.path.string());
    for (size_t at = text.find("DIR"); at != std::string::npos;
         at = text.find("DIR", at + shown.size()))
      text.replace(at, 3, shown);
    return text;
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
       "a\rb\r\r",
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
      {"an unknown end_of_line is ignored, and told by its line",
       "end_of_line = native\n",
       {"--accept=13"},
       "a\r\n",
       "",
       CLEAN_JSON,
       unknown_value(3, "end_of_line = native",
                     "end_of_line takes lf, crlf, cr"),
       0},
      {"an unknown charset is ignored: --utf8 stays",
       "charset = utf8\n",
       {"--utf8"},
       "caf\xC3\xA9\n",
       "",
       CLEAN_JSON,
       unknown_value(3, "charset = utf8",
                     "charset takes latin1, utf-8, utf-8-bom, utf-16be, "
                     "utf-16le"),
       0},
      {"insert_final_newline = yes is ignored",
       "insert_final_newline = yes\n",
       {},
       "x",
       behind(NAME, NOEOL),
       JSON_NOEOL + json_file(128) + json_end(1, 0, 128),
       unknown_value(3, "insert_final_newline = yes",
                     "insert_final_newline takes true, false"),
       128},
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
      {"charset = latin1 turns --utf8 off, accepts 160..255 and no C1 "
       "control",
       "charset = latin1\n",
       {"--utf8"},
       "caf\xC3\xA9\xC2\x85\n",
       behind(NAME, pair(133, 6, 1, 7)),
       json_bad(133, 6, 1, 7) + json_file(1) + json_end(1, 0, 1),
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
      {"tidyscan_accept past 255 is refused, as --accept= is",
       "tidyscan_accept = 300\n",
       {},
       "a\r\n",
       "",
       json_error(".editorconfig's tidyscan_accept wants byte values from 0 "
                  "to 255: 300") +
           json_file(255) + json_end(0, 0, 255),
       NAME + ": .editorconfig's tidyscan_accept wants byte values from 0 to "
              "255: 300\n",
       255},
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

// The properties that turn layout rules on, with malformed values as the
// other properties have them.
TEST_F(EditorConfigTest, LayoutPropertiesAndTheirMalformedValues) {
  // The default format's two lines.
  const auto gcc = [](int line, int column, std::string message) {
    message[0] = static_cast<char>(message[0] - 32);
    return NAME + ": " + message + "\n" + NAME + ": <Coordinates : line " +
           std::to_string(line) + " ; column " + std::to_string(column) + ">\n";
  };
  const auto json = [](const std::string &type, int value, int offset, int line,
                       int column) {
    return "{\"type\":\"" + type + "\",\"file\":{\"text\":\"" + NAME +
           "\"},\"value\":" + std::to_string(value) +
           ",\"offset\":" + std::to_string(offset) +
           ",\"line\":" + std::to_string(line) +
           ",\"column\":" + std::to_string(column) + "}\n";
  };
  const auto not_checked = [](const std::string &name,
                              const std::string &properties,
                              const std::string &message) {
    return PropertyCase{name,
                        properties,
                        {},
                        "x\n",
                        "",
                        json_error(message) + json_file(255) +
                            json_end(0, 0, 255),
                        NAME + ": " + message + "\n",
                        255};
  };
  const std::string wants = ".editorconfig's ";
  const std::string widths = " a number of columns from 1";
  // The value on line 3 ignored: the file as the command line `args` has it.
  const auto ignored =
      [](const std::string &setting, const std::vector<std::string> &args,
         const std::string &content, const std::string &out,
         const std::string &records, const std::string &takes) {
        const bool found = !out.empty();
        return PropertyCase{setting,
                            setting + "\n",
                            args,
                            content,
                            out,
                            records + json_file(found ? 2 : 0) +
                                json_end(1, 0, found ? 2 : 0),
                            unknown_value(3, setting, takes),
                            found ? 2 : 0};
      };
  run_property_cases({
      {"trim_trailing_whitespace = true",
       "trim_trailing_whitespace = true\n",
       {},
       "x \n",
       gcc(1, 2, "trailing white space at offset 1"),
       json("trailing_whitespace", 32, 1, 1, 2) + json_file(2) +
           json_end(1, 0, 2),
       "",
       2},
      {"trim_trailing_whitespace = false over the command line",
       "trim_trailing_whitespace = false\n",
       {"--trailing-whitespace"},
       "x \n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"insert_final_newline = false forbids a final line feed",
       "insert_final_newline = false\n",
       {},
       "x\n",
       gcc(1, 2, "final line feed where none may stand at offset 1"),
       json("final_line_feed", 10, 1, 1, 2) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"max_line_length = 2",
       "max_line_length = 2\n",
       {},
       "abc\n",
       gcc(1, 3, "line longer than allowed at offset 2"),
       json("long_line", 99, 2, 1, 3) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"max_line_length = off over the command line",
       "max_line_length = off\n",
       {"--max-line-length=1"},
       "abc\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"indent_style = tab with indent_size = 2",
       "indent_style = tab\nindent_size = 2\n",
       {},
       "  x\n",
       gcc(1, 1, "indent with spaces at offset 0"),
       json("indent_with_non_tab", 32, 0, 1, 1) + json_file(2) +
           json_end(1, 0, 2),
       "",
       2},
      {"tab_width before indent_size",
       "indent_style = tab\nindent_size = 2\ntab_width = 4\n",
       {},
       "  x\n",
       "",
       CLEAN_JSON,
       "",
       0},
      {"indent_style = space",
       "indent_style = space\n",
       {},
       "\tx\n",
       gcc(1, 1, "tab in indent at offset 0"),
       json("tab_in_indent", 9, 0, 1, 1) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"tidyscan_blank_at_eof = true",
       "tidyscan_blank_at_eof = true\n",
       {},
       "x\n\n",
       gcc(2, 1, "blank line at end of file at offset 2"),
       json("blank_at_eof", 10, 2, 2, 1) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"charset = utf-8 forbids a byte order mark",
       "charset = utf-8\n",
       {},
       "\xEF\xBB\xBFx\n",
       gcc(1, 1, "byte order mark forbidden or missing at offset 0"),
       json("bom", 239, 0, 1, 1) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"charset = utf-8-bom requires one",
       "charset = utf-8-bom\n",
       {},
       "x\n",
       gcc(1, 1, "byte order mark forbidden or missing at offset 0"),
       json("bom", 120, 0, 1, 1) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"charset = utf-16le is not checked",
       "charset = utf-16le\n",
       {},
       "\001",
       "",
       "{\"type\":\"skipped\",\"file\":{\"text\":\"" + NAME +
           "\"},\"reason\":\"utf-16\"}\n" + json_end(0, 1, 0),
       ALL_SKIPPED,
       0},
      {"end_of_line = crlf finds a bare line feed",
       "end_of_line = crlf\n",
       {},
       "a\r\nb\n",
       gcc(2, 2, "line end of the wrong kind at offset 4"),
       json("line_end", 10, 4, 2, 2) + json_file(2) + json_end(1, 0, 2),
       "",
       2},
      {"end_of_line = cr: a file ends in a CR",
       "end_of_line = cr\n",
       {},
       "a\rb\r",
       "",
       CLEAN_JSON,
       "",
       0},
      // Our own property's malformed value stops the file; a value that
      // EditorConfig's own properties do not take is told by its line and
      // ignored, as EditorConfig asks: the command line's rule stays.
      not_checked("tidyscan_blank_at_eof = 1", "tidyscan_blank_at_eof = 1\n",
                  wants + "tidyscan_blank_at_eof wants true or false: 1"),
      ignored("trim_trailing_whitespace = yes", {"--trailing-whitespace"},
              "x \n", gcc(1, 2, "trailing white space at offset 1"),
              json("trailing_whitespace", 32, 1, 1, 2),
              "trim_trailing_whitespace takes true, false"),
      ignored("max_line_length = 0", {"--max-line-length=2"}, "abc\n",
              gcc(1, 3, "line longer than allowed at offset 2"),
              json("long_line", 99, 2, 1, 3),
              "max_line_length takes" + widths + ", off"),
      ignored("indent_style = tabs", {"--indent=space"}, "\tx\n",
              gcc(1, 1, "tab in indent at offset 0"),
              json("tab_in_indent", 9, 0, 1, 1),
              "indent_style takes tab, space"),
      ignored("indent_size = x", {}, "x\n", "", "",
              "indent_size takes" + widths + ", tab"),
      ignored("tab_width = -1", {}, "x\n", "", "", "tab_width takes" + widths),
  });
}

// The tree of the report that asked for the layout rules, as it was
// tried: a CR LF batch file with an LF line, a byte order mark in a UTF-8
// file, trailing white space, valid Latin-1, and blank lines at the end
// (found once --blank-at-eof asks).
TEST_F(EditorConfigTest, TheLayoutOfADeclaredTree) {
  file(".editorconfig", "[*.bat]\nend_of_line = crlf\n"
                        "[*.txt]\ncharset = utf-8\n"
                        "[latin.txt]\ncharset = latin1\n"
                        "[*]\ntrim_trailing_whitespace = true\n");
  file("latin.txt", "caf\xE9\n");
  file("mixed.bat", "a\r\nb\nc\r\n");
  file("bom.txt", "\xEF\xBB\xBFhello\n");
  file("ws.txt", "x \ny\t\n");
  file("blank.txt", "ok\n\n\n\n");
  const std::vector<std::string> args = {"--no-git", "--editorconfig",
                                         "--format=gcc", "--maxjunk=0", "."};
  const std::string found =
      "bom.txt:1:1: error: byte order mark forbidden or missing at offset "
      "0\n"
      "mixed.bat:2:2: error: line end of the wrong kind at offset 4\n"
      "ws.txt:1:2: error: trailing white space at offset 1\n"
      "ws.txt:2:2: error: trailing white space at offset 4\n";
  RunResult result = each(args);
  EXPECT_EQ(result.out, found);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 2);
  std::vector<std::string> blank = args;
  blank.insert(blank.begin(), "--blank-at-eof");
  result = each(blank);
  EXPECT_EQ(result.out,
            "blank.txt:2:1: error: blank line at end of file at offset 3\n" +
                found);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 2);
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

// The library checks a number range against the first split of the digits
// its regular expression finds ("120" is 12 and 0), where a glob reads it as
// a glob (1 and 20): a section with one is asked of the library name by name,
// so two names that the glob matches alike may get different answers,
// whichever of them comes first.
TEST_F(EditorConfigTest, NumberRangesAreTheLibrarysReading) {
  file(".editorconfig", "root = true\n[f{1..3}{1..30}.txt]\ntidyscan = skip\n");
  file("f12.txt", "\001\n");
  file("f120.txt", "\001\n");
  for (const auto &names : {std::vector<std::string>{"f12.txt", "f120.txt"},
                            std::vector<std::string>{"f120.txt", "f12.txt"}}) {
    std::vector<std::string> args = {"--editorconfig", "-j1"};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult result = each(args);
    EXPECT_EQ(result.out, behind("f120.txt", pair(1, 0, 1, 1))) << names[0];
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
}

// The library reads copies of the .editorconfig files in a directory of the
// run's own below $TMPDIR, one directory of copies for each of the tree's:
// all of it is gone once the run has ended.
TEST_F(EditorConfigTest, TheLibrarysCopiesAreGoneAfterTheRun) {
  const std::string range = "[f{1..3}{1..30}.txt]\ntidyscan = skip\n";
  std::filesystem::create_directories(dir.path / "a" / "b" / "c");
  file(".editorconfig", "root = true\n" + range);
  file("a/.editorconfig", range);
  file("a/b/c/.editorconfig", range);
  for (const char *name : {"f12.txt", "a/f12.txt", "a/b/c/f12.txt"})
    file(name, "\001\n");
  file("a/b/c/g.txt", "\001\n");
  std::filesystem::create_directory(dir.path / "tmp");
  const std::string tmp = (dir.path / "tmp").string();
  setenv("TMPDIR", tmp.c_str(), 1);
  const RunResult result =
      each({"--editorconfig", "--no-git", "--exclude=tmp", "."});
  unsetenv("TMPDIR");
  EXPECT_EQ(result.out, behind("a/b/c/g.txt", pair(1, 0, 1, 1)));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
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

// A broken .editorconfig is told whole for the first file below it, in the
// order of the files, and in short for each after it, on one thread or on
// several; a file elsewhere is checked. The formats' records keep the whole
// reason.
TEST_F(EditorConfigTest, BrokenEditorConfigIsToldOnceThenInShort) {
  file(".editorconfig", "root = true\n[*]\nend_of_line = lf\n");
  std::filesystem::create_directory(dir.path / "broken");
  // A root of its own: libeditorconfig 0.12 leaks the properties it has
  // read from the files above when a file below them cannot be read.
  file("broken/.editorconfig", "root = true\n[*]\nno separator here\n");
  std::vector<std::string> names;
  for (const char *name : {"broken/a", "broken/b", "fine.txt", "broken/c"}) {
    file(name, "x\n");
    names.push_back(name);
  }
  const std::string whole = "EditorConfig cannot read " +
                            shown_name((dir.path / "broken").string()) +
                            "/.editorconfig, line 3";
  const std::string in_short =
      ": not checked: its .editorconfig cannot be read, as told above\n";
  for (const char *jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"--editorconfig", jobs};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult result = each(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "broken/a: " + whole + "\nbroken/b" + in_short +
                              "broken/c" + in_short);
    EXPECT_EQ(result.status, 255);
    args.push_back("--format=json");
    const RunResult json = each(args);
    std::string records;
    for (const char *name : {"broken/a", "broken/b", "fine.txt", "broken/c"})
      records += std::string(name) == "fine.txt"
                     ? "{\"type\":\"file\",\"file\":{\"text\":\"fine.txt\"},"
                       "\"status\":0}\n"
                     : "{\"type\":\"error\",\"file\":{\"text\":\"" +
                           std::string(name) + "\"},\"message\":\"" + whole +
                           "\"}\n{\"type\":\"file\",\"file\":{\"text\":\"" +
                           name + "\"},\"status\":255}\n";
    EXPECT_EQ(json.out, records + "{\"type\":\"end\",\"files\":4,"
                                  "\"checked\":1,\"skipped\":0,"
                                  "\"status\":255}\n");
    EXPECT_EQ(json.err, result.err);
  }
}

// An unknown value of a property EditorConfig defines is told once for its
// line, before the first file whose rules read it, however many files and
// threads, and not under --quiet; a .editorconfig no file reads is not told.
TEST_F(EditorConfigTest, UnknownValuesAreToldOncePerLine) {
  file(".editorconfig", "root = true\n[*]\ncharset = UTF8\n[*.md]\n"
                        "end_of_line = dos\nindent_style = unset\n"
                        "# end_of_line = dos\n");
  std::filesystem::create_directory(dir.path / "other");
  file("other/.editorconfig", "root = true\n[*]\nend_of_line = dos\n");
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(i) + (i % 2 ? ".md" : ".txt"));
    file(names.back(), "caf\xC3\xA9\n");
  }
  const std::string notes =
      "tidyscan-each: DIR/.editorconfig, line 3: charset = UTF8 is no value "
      "EditorConfig knows, and is ignored (charset takes latin1, utf-8, "
      "utf-8-bom, utf-16be, utf-16le)\n"
      "tidyscan-each: DIR/.editorconfig, line 5: end_of_line = dos is no "
      "value EditorConfig knows, and is ignored (end_of_line takes lf, crlf, "
      "cr)\n";
  for (const char *jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"--editorconfig", "--utf8", jobs};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult result = each(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, with_directory(notes));
    EXPECT_EQ(result.status, 0);
    args.push_back("--quiet");
    const RunResult quiet = each(args);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);
  }
}

// The run's reason for a file whose .editorconfig is not read.
std::string not_read(const std::string &name, const std::string &path,
                     const std::string &why) {
  return name + ": EditorConfig cannot read " + shown_name(path) + ": " + why +
         "\n";
}

// A directory path of `count` names of 99 bytes `c`, some 100 * count
// bytes deep.
std::string deep_directory(char c, int count) {
  std::string path;
  for (int i = 0; i < count; ++i)
    path += (i == 0 ? "" : "/") + std::string(99, c);
  return path;
}

struct ChainCase {
  std::string name;
  std::string top_marker; // a directory made at the scratch top ("" none)
  std::string directory;  // below the scratch top: the run's and the file's
  std::string config;     // the .editorconfig beside the file
  std::string out;
  std::string err; // with DIR for the .editorconfig's absolute path
  int status;
};

class EditorConfigChainTest : public EditorConfigTest {
protected:
  // Each case in a fresh scratch directory: the file "f" (a CR LF line)
  // and its .editorconfig in `directory`, checked from there.
  void run_chain_cases(const std::vector<ChainCase> &cases) {
    for (const ChainCase &c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove_all(dir.path);
      std::filesystem::create_directories(dir.path / c.directory);
      if (!c.top_marker.empty())
        std::filesystem::create_directory(dir.path / c.top_marker);
      const std::filesystem::path here = dir.path / c.directory;
      write_file({here}, ".editorconfig", c.config);
      write_file({here}, "f", "x\r\n");
      ChildStreams streams;
      const std::string where = here.string();
      streams.directory = where.c_str();
      const RunResult result = run_program_with(
          TIDYSCAN_EACH_BINARY, {"--editorconfig", "f"}, streams);
      std::string err = c.err;
      const size_t at = err.find("DIR");
      if (at != std::string::npos)
        err = err.substr(0, at) +
              shown_name((here / ".editorconfig").string()) +
              err.substr(at + 3);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(result.status, c.status);
    }
  }
};

// The library's glob code copies a section, behind its directory, into
// fixed arrays (some copies unchecked, the process aborted or its stack
// overwritten): a section that could pass them is never handed to it, and
// the files below its .editorconfig are not checked. The library is handed
// copies below the tree's top, so a deep top costs nothing.
TEST_F(EditorConfigChainTest, SectionsPastTheLibrarysBuffersAreNotHandedToIt) {
  const std::string bracket =
      "[" + std::string(1900, '?') + "[/" + std::string(600, 'a') + "]]\n";
  const std::string long_letters = "[" + std::string(4000, 'a') + "]\n";
  const std::string cr_bad = behind("f", pair(13, 1, 1, 2));
  const auto past = [](const std::string &line) {
    return "f: " + std::string("DIR") + ", line " + line +
           ": a section too long for EditorConfig\n";
  };
  run_chain_cases({
      {"a bracket with a slash overflows in any directory", "", "",
       "root = true\n" + bracket + "end_of_line = lf\n", "", past("2"), 255},
      {"a long section below a deep directory of the tree", ".git",
       deep_directory('-', 21),
       "root = true\n" + long_letters + "end_of_line = crlf\n", "", past("2"),
       255},
      {"the same section at a deep top is handed over and read", "",
       deep_directory('-', 21),
       "root = true\n" + long_letters +
           "end_of_line = crlf\n[f]\nend_of_line = lf\n",
       cr_bad, "", 1},
      {"4,096 letters at the top fit", "", "",
       "root = true\n[" + std::string(4095, 'f') + "*]\nend_of_line = lf\n",
       cr_bad, "", 1},
      {"the rest of a line past the library's 5000 bytes is a line of its own",
       "", "",
       "root = true\nx = " + std::string(4995, 'a') + bracket +
           "end_of_line = lf\n",
       "", past("3"), 255},
      {"lines counted as the library counts them", "", "",
       "root = true\n# " + std::string(6000, 'c') + "\n" + bracket +
           "end_of_line = lf\n",
       "", past("4"), 255},
  });
}

// A .editorconfig that is no regular file of at most 1 MiB is opened
// without waiting and not read further: a FIFO would hang the run, a link
// to /dev/zero fill its memory.
TEST_F(EditorConfigTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path &)> make;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [](const std::filesystem::path &at) {
         ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
       },
       "not a regular file"},
      {"a link to /dev/zero",
       [](const std::filesystem::path &at) {
         std::filesystem::create_symlink("/dev/zero", at);
       },
       "not a regular file"},
      {"a link to standard input",
       [](const std::filesystem::path &at) {
         std::filesystem::create_symlink("/dev/stdin", at);
       },
       "not a regular file"},
      {"a directory",
       [](const std::filesystem::path &at) {
         std::filesystem::create_directory(at);
       },
       "not a regular file"},
      {"a file past 1 MiB",
       [](const std::filesystem::path &at) {
         std::ofstream(at) << "root = true\n[*]\nend_of_line = lf\n"
                           << std::string(1 << 20, '#') << "\n";
       },
       "larger than 1 MiB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path / "sub");
    std::filesystem::create_directory(dir.path / "sub");
    std::filesystem::remove_all(dir.path / ".editorconfig");
    const std::filesystem::path config = dir.path / "sub" / ".editorconfig";
    c.make(config);
    file("sub/f", "x\n");
    file("g", "x\r\n");
    // The run of a FIFO that the fault would hang ends by the alarm.
    const std::string here = dir.path.string();
    const RunResult result = run_in_child([&] {
      alarm(20);
      ChildStreams streams;
      streams.directory = here.c_str();
      return exec_with_streams(
          command_for({"--editorconfig", "sub/f", "g"}, TIDYSCAN_EACH_BINARY),
          streams);
    });
    EXPECT_EQ(result.out, behind("g", pair(13, 1, 1, 2)));
    EXPECT_EQ(result.err, not_read("sub/f", config.string(), c.why));
    EXPECT_EQ(result.status, 255);
  }
}

// A .editorconfig that cannot be read is a fault for the files below it,
// not one taken for absent (whose rules would then not apply). Run as
// nobody where the test runs as root, whom no mode keeps out.
constexpr int CANNOT_RUN_AS_NOBODY = 125;

TEST_F(EditorConfigTest, UnreadableEditorConfigIsAFaultForTheFilesBelowIt) {
  file(".editorconfig", "root = true\n");
  std::filesystem::create_directory(dir.path / "sub");
  const std::string config =
      file("sub/.editorconfig", "[*]\ntidyscan = skip\n");
  file("sub/f", "x\n");
  file("g", "x\r\n");
  std::filesystem::permissions(config, std::filesystem::perms::none);
  std::filesystem::permissions(dir.path, std::filesystem::perms::all);
  const std::string here = dir.path.string();
  const RunResult result = run_in_child([&] {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      return 126;
    // A build below a directory that only its owner may enter (a checkout
    // in mktemp -d) cannot be run as nobody.
    if (access(TIDYSCAN_EACH_BINARY, X_OK) != 0)
      return CANNOT_RUN_AS_NOBODY;
    ChildStreams streams;
    streams.directory = here.c_str();
    return exec_with_streams(
        command_for({"--editorconfig", "sub/f", "g"}, TIDYSCAN_EACH_BINARY),
        streams);
  });
  if (result.status == CANNOT_RUN_AS_NOBODY)
    GTEST_SKIP() << "the binary cannot be run as nobody where it was built";
  EXPECT_EQ(result.out, behind("g", pair(13, 1, 1, 2)));
  EXPECT_EQ(result.err, not_read("sub/f", config, "Permission denied"));
  EXPECT_EQ(result.status, 255);
}

// The .editorconfig files above a tree's top do not count (a world-writable
// /tmp/.editorconfig, a CI runner's home), unless --editorconfig-above asks
// for them. Here the scratch directory's own says to skip everything.
TEST_F(EditorConfigTest, NothingAboveTheTreesTopCountsUnlessAsked) {
  struct Case {
    std::string name;
    std::string directory; // the run's, below the scratch directory
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::string skipped = "";
  const auto bad = [](const std::string &name) {
    return behind(name, pair(1, 0, 1, 1));
  };
  const std::vector<Case> cases = {
      {"a git work tree's top", "repo", {"f"}, bad("f"), 1},
      {"a git work tree's top, from below it",
       "repo/sub",
       {"../f"},
       bad("../f"),
       1},
      {"--editorconfig-above",
       "repo",
       {"--editorconfig-above", "f"},
       skipped,
       0},
      {"outside git, the working directory", "proj", {"f"}, bad("f"), 1},
      {"outside git, above the file", "", {"proj/f"}, skipped, 0},
      {"a directory operand outside the working directory",
       "other",
       {"../proj"},
       bad("../proj/f"),
       1},
      {"a file operand outside the working directory",
       "other",
       {"../proj/f"},
       bad("../proj/f"),
       1},
  };
  file(".editorconfig", "[*]\ntidyscan = skip\n");
  for (const std::string sub : {"repo/.git", "repo/sub", "proj", "other"})
    std::filesystem::create_directories(dir.path / sub);
  file("repo/f", "\001\n");
  file("proj/f", "\001\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--editorconfig"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildStreams streams;
    const std::string here = (dir.path / c.directory).string();
    streams.directory = here.c_str();
    const RunResult result =
        run_program_with(TIDYSCAN_EACH_BINARY, args, streams);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.status == 0 ? ALL_SKIPPED : "");
    EXPECT_EQ(result.status, c.status);
  }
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
