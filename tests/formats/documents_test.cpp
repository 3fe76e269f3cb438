// tidyscan-each's JSON Lines, SARIF and Code Climate writers: exact text for
// a small run, and whole documents read back by a real JSON parser and, for
// SARIF, by the official validator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "documents.h"
#include "json_text.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

// What the program learns about one file, in the order it reports it.
struct FileFindings {
  std::string name;
  std::vector<BadByte> bad; // the records, without --summary
  bool no_final_line_feed = false;
  bool summary = false; // under --summary, with the three fields below
  int64_t bad_count = 0;
  int64_t total = 0;
  BadByte first = {};
  std::string reason; // not checked when not empty
  uint8_t status = 0;
  SkipReason skipped = SkipReason::NONE; // passed over, with status 0
};

// The document a run over `files` writes: each file's text built on its
// own, then the texts in order, as the program puts them together. Bad
// bytes arrive in batches of two, as the scan may deliver them.
std::string document(const OutputFormat &format,
                     const std::vector<FileFindings> &files) {
  constexpr size_t BATCH = 2;
  std::string out;
  format.run_start(&out, rule_bit(Rule::BAD_BYTE));
  bool wrote_file = false;
  uint8_t status = 0;
  RunTally tally = {static_cast<int64_t>(files.size()), 0, 0};
  std::string notes;
  for (const FileFindings &file : files) {
    std::string text;
    if (file.skipped != SkipReason::NONE) {
      format.skipped(&text, file.name, file.skipped);
      format.skip_note(&notes, file.name, file.skipped);
      ++tally.skipped;
    } else if (!file.reason.empty()) {
      format.not_checked(&text, file.name, file.reason);
    } else {
      for (size_t i = 0; i < file.bad.size(); i += BATCH)
        format.bad_bytes(&text, file.name, file.bad.data() + i, nullptr,
                         std::min(BATCH, file.bad.size() - i));
      if (file.no_final_line_feed)
        format.no_final_line_feed(&text, file.name, {0, 0});
      if (file.summary)
        format.summary(&text, file.name, file.bad_count, file.total,
                       file.bad_count > 0 ? &file.first : nullptr, nullptr);
    }
    if (file.skipped == SkipReason::NONE)
      format.file_end(&text, file.name, file.status);
    tally.checked += file.skipped == SkipReason::NONE && file.reason.empty();
    if (!text.empty()) {
      if (wrote_file && format.separator != nullptr)
        out += format.separator;
      out += text;
      wrote_file = true;
    }
    status |= file.status;
  }
  format.run_end(&out, &tally, status, notes);
  return out;
}

FileFindings summary_file(std::string name, int64_t bad, int64_t total,
                          BadByte first, uint8_t status) {
  FileFindings file;
  file.name = std::move(name);
  file.summary = true;
  file.bad_count = bad;
  file.total = total;
  file.first = first;
  file.status = status;
  return file;
}

std::string hex(std::string_view bytes) {
  std::string out;
  char digits[3];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    out += digits;
  }
  return out;
}

struct TextCase {
  std::string in;
  std::string out;
};

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
  const TextCase cases[] = {
      {"", "\"\""},
      {"a \"q\" \\ /", "\"a \\\"q\\\" \\\\ /\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Stray, overlong, surrogate and too-large forms: each maximal
      // ill-formed part becomes one U+FFFD. A lead byte and the
      // continuations that fit it are one part; a byte that no sequence
      // can start or hold is one on its own.
      {"\xff", "\"\xef\xbf\xbd\""},
      {"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80x", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\""},
      {"\xf4\x90\x80\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\""},
      {"\xe2\x82y", "\"\xef\xbf\xbdy\""},
      {"\xf0\x9f\x98x\xf0\x9f", "\"\xef\xbf\xbdx\xef\xbf\xbd\""},
      {"\xe2\xe2\x82\xac", "\"\xef\xbf\xbd\xe2\x82\xac\""},
  };
  for (const TextCase &c : cases) {
    std::string out;
    append_json_string(&out, c.in);
    EXPECT_EQ(out, c.out) << hex(c.in);
  }
}

TEST(Utf8, AcceptsWellFormedSequencesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {std::string("\0", 1), true},
      {"\xc2\x80\xdf\xbf", true},                 // U+0080, U+07FF
      {"\xe0\xa0\x80\xef\xbf\xbf", true},         // U+0800, U+FFFF
      {"\xed\x9f\xbf\xee\x80\x80", true},         // around the surrogates
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true}, // U+10000, U+10FFFF
      {"\x80", false},
      {"\xc1\xbf", false},         // overlong
      {"\xe0\x9f\xbf", false},     // overlong
      {"\xed\xa0\x80", false},     // surrogate
      {"\xf0\x8f\xbf\xbf", false}, // overlong
      {"\xf4\x90\x80\x80", false}, // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xc3", false}, // cut short
      {"\xe2\x82x", false},
  };
  for (const auto &[bytes, valid] : cases)
    EXPECT_EQ(is_valid_utf8(bytes), valid) << hex(bytes);
}

TEST(Base64, RfcVectorsAndHighBytes) {
  const TextCase cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
  };
  for (const TextCase &c : cases) {
    std::string out;
    append_base64(&out, c.in);
    EXPECT_EQ(out, c.out) << hex(c.in);
  }
}

TEST(NameUri, PercentEncodesAllButUnreservedAndSlash) {
  const TextCase cases[] = {
      {"src/a-b_c.d~e", "src/a-b_c.d~e"},
      {"a b%c:d,e#f?g", "a%20b%25c%3Ad%2Ce%23f%3Fg"},
      {"-x", "-x"},
      {"l\ni\xff\xc3\xa9", "l%0Ai%FF%C3%A9"},
      // A relative name loses its leading "./", as find(1) writes it, and
      // keeps the rest as it is.
      {"./x/../y", "x/../y"},
      {"././a", "a"},
      {".//a", "a"},
      {"./", "./"},
      {"a/./b//c", "a/./b//c"},
      {"../a", "../a"},
      // An absolute name: "." and empty segments go, ".." is resolved.
      {"/abs/x y", "file:///abs/x%20y"},
      {"//two", "file:///two"},
      {"/x/./a", "file:///x/a"},
      {"/x//a", "file:///x/a"},
      {"/x/y/../a", "file:///x/a"},
      {"/../a", "file:///a"},
      {"/x/.", "file:///x/"},
      {"/x/..", "file:///"},
      {"/", "file:///"},
      {"/x/%2E/a", "file:///x/%252E/a"},
  };
  for (const TextCase &c : cases) {
    std::string out;
    append_name_uri(&out, c.in);
    EXPECT_EQ(out, c.out) << hex(c.in);
  }
}

// A small run: findings, a missing final line feed, a clean file and one
// that could not be checked.
std::vector<FileFindings> small_run() {
  FileFindings bad;
  bad.name = "a b.txt";
  bad.bad = {{7, 4, 2, 2}, {200, 9, 3, 1}};
  bad.no_final_line_feed = true;
  bad.status = 129;
  FileFindings clean;
  clean.name = "clean.txt";
  FileFindings gone;
  gone.name = "gone";
  gone.reason = "No such file or directory";
  gone.status = 255;
  return {bad, clean, gone};
}

TEST(JsonFormat, SmallRunLineByLine) {
  EXPECT_EQ(
      document(JSON_FORMAT, small_run()),
      "{\"type\":\"bad_byte\",\"file\":{\"text\":\"a b.txt\"},\"value\":7,"
      "\"offset\":4,\"line\":2,\"column\":2}\n"
      "{\"type\":\"bad_byte\",\"file\":{\"text\":\"a b.txt\"},\"value\":200,"
      "\"offset\":9,\"line\":3,\"column\":1}\n"
      "{\"type\":\"no_final_line_feed\",\"file\":{\"text\":\"a b.txt\"}}\n"
      "{\"type\":\"file\",\"file\":{\"text\":\"a b.txt\"},\"status\":129}\n"
      "{\"type\":\"file\",\"file\":{\"text\":\"clean.txt\"},\"status\":0}\n"
      "{\"type\":\"error\",\"file\":{\"text\":\"gone\"},\"message\":\"No such "
      "file or directory\"}\n"
      "{\"type\":\"file\",\"file\":{\"text\":\"gone\"},\"status\":255}\n"
      "{\"type\":\"end\",\"files\":3,\"checked\":2,\"skipped\":0,"
      "\"status\":255}\n");
}

TEST(JsonFormat, SummaryLeavesOutFirstWhenNothingIsBad) {
  EXPECT_EQ(
      document(JSON_FORMAT, {summary_file("s", 3, 10, {7, 4, 2, 2}, 1),
                             summary_file("\xff", 0, 5, {}, 0)}),
      "{\"type\":\"summary\",\"file\":{\"text\":\"s\"},\"bad\":3,\"total\":10,"
      "\"first\":{\"value\":7,\"offset\":4,\"line\":2,\"column\":2}}\n"
      "{\"type\":\"file\",\"file\":{\"text\":\"s\"},\"status\":1}\n"
      "{\"type\":\"summary\",\"file\":{\"bytes\":\"/w==\"},\"bad\":0,"
      "\"total\":5}\n"
      "{\"type\":\"file\",\"file\":{\"bytes\":\"/w==\"},\"status\":0}\n"
      "{\"type\":\"end\",\"files\":2,\"checked\":2,\"skipped\":0,"
      "\"status\":1}\n");
}

TEST(JsonFormat, EmptyRunIsTheEndObjectAlone) {
  EXPECT_EQ(document(JSON_FORMAT, {}),
            "{\"type\":\"end\",\"files\":0,\"checked\":0,\"skipped\":0,"
            "\"status\":0}\n");
}

const char SARIF_HEAD[] =
    "{\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/"
    "os/schemas/sarif-schema-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
    "\"tool\":{\"driver\":{\"name\":\"tidyscan\",\"version\":\"";

TEST(SarifFormat, SmallRunResultByResult) {
  const std::string doc = document(SARIF_FORMAT, small_run());
  ASSERT_EQ(doc.rfind(SARIF_HEAD, 0), 0u) << doc;
  const size_t results = doc.find("\"results\":[");
  ASSERT_NE(results, std::string::npos) << doc;
  EXPECT_EQ(
      doc.substr(results),
      "\"results\":[\n"
      "{\"ruleId\":\"bad-byte\",\"level\":\"error\",\"message\":{\"text\":"
      "\"bad byte 7 at offset 4\"},\"locations\":[{\"physicalLocation\":{"
      "\"artifactLocation\":{\"uri\":\"a%20b.txt\"},\"region\":{"
      "\"startLine\":2,\"startColumn\":2,\"endColumn\":3,\"byteOffset\":4,"
      "\"byteLength\":1}}}]},\n"
      "{\"ruleId\":\"bad-byte\",\"level\":\"error\",\"message\":{\"text\":"
      "\"bad byte 200 at offset 9\"},\"locations\":[{\"physicalLocation\":{"
      "\"artifactLocation\":{\"uri\":\"a%20b.txt\"},\"region\":{"
      "\"startLine\":3,\"startColumn\":1,\"endColumn\":2,\"byteOffset\":9,"
      "\"byteLength\":1}}}]},\n"
      "{\"ruleId\":\"no-final-line-feed\",\"level\":\"error\",\"message\":{"
      "\"text\":\"no line feed at end of file\"},\"locations\":[{"
      "\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"a%20b.txt\"},"
      "\"region\":{\"startLine\":1}}}]},\n"
      "{\"ruleId\":\"not-checked\",\"level\":\"error\",\"message\":{\"text\":"
      "\"could not be checked: No such file or directory\"},\"locations\":[{"
      "\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"gone\"},"
      "\"region\":{\"startLine\":1}}}]}\n"
      "],\"invocations\":[{\"executionSuccessful\":false,\"exitCode\":255}]}]"
      "}\n");
}

TEST(SarifFormat, EmptyRunHasNoResults) {
  const std::string doc = document(SARIF_FORMAT, {});
  EXPECT_NE(doc.find("\"results\":[\n],\"invocations\":[{"
                     "\"executionSuccessful\":true,\"exitCode\":0}]}]}\n"),
            std::string::npos)
      << doc;
}

TEST(CodeClimateFormat, SmallRunIssueByIssue) {
  EXPECT_EQ(
      document(CODECLIMATE_FORMAT, small_run()),
      "[\n"
      "{\"type\":\"issue\",\"check_name\":\"bad-byte\",\"description\":"
      "\"bad byte 7 at offset 4\",\"categories\":[\"Compatibility\"],"
      "\"severity\":\"major\",\"fingerprint\":\"84f092eafb14f3a0\","
      "\"location\":{\"path\":\"a b.txt\",\"lines\":{\"begin\":2}}},\n"
      "{\"type\":\"issue\",\"check_name\":\"bad-byte\",\"description\":"
      "\"bad byte 200 at offset 9\",\"categories\":[\"Compatibility\"],"
      "\"severity\":\"major\",\"fingerprint\":\"851cc0eafb3a7cb5\","
      "\"location\":{\"path\":\"a b.txt\",\"lines\":{\"begin\":3}}},\n"
      "{\"type\":\"issue\",\"check_name\":\"no-final-line-feed\","
      "\"description\":\"no line feed at end of file\",\"categories\":["
      "\"Style\"],\"severity\":\"minor\",\"fingerprint\":\"da096c0f9b51a146\","
      "\"location\":{\"path\":\"a b.txt\",\"lines\":{\"begin\":1}}},\n"
      "{\"type\":\"issue\",\"check_name\":\"not-checked\",\"description\":"
      "\"could not be checked: No such file or directory\",\"categories\":["
      "\"Bug Risk\"],\"severity\":\"critical\",\"fingerprint\":"
      "\"18b37fcbdc7aca0d\",\"location\":{\"path\":\"gone\",\"lines\":{"
      "\"begin\":1}}}\n"
      "]\n");
}

TEST(CodeClimateFormat, EmptyRunIsAnEmptyArray) {
  EXPECT_EQ(document(CODECLIMATE_FORMAT, {}), "[\n]\n");
}

// Names that break naive quoting, with every kind of finding. Under
// --summary a run has no per-byte records; the run here mixes both, which
// the writers must handle alike.
std::vector<FileFindings> awkward_run() {
  std::vector<FileFindings> files;
  const auto add = [&](std::string name, std::vector<BadByte> bad,
                       bool no_final_line_feed) {
    FileFindings file;
    file.name = std::move(name);
    file.bad = std::move(bad);
    file.no_final_line_feed = no_final_line_feed;
    file.status = (file.bad.empty() ? 0 : 1) | (no_final_line_feed ? 128 : 0);
    files.push_back(file);
  };
  add("with space.txt", {{13, 5, 1, 6}}, false);
  add("quote\"and\\backslash", {{0, 0, 1, 1}, {1, 7, 2, 3}, {127, 9, 2, 5}},
      true);
  add(std::string("ctl\x01\x1f\x7f\0.txt", 9), {}, true);
  add("line\nfeed\r.txt", {{255, 100, 7, 12}}, false);
  add("per%cent:colon,comma.txt", {}, false);
  add("-leading-dash", {{27, 3, 1, 4}}, true);
  add("latin1-\xe9\xff.txt", {{233, 0, 1, 1}}, false);
  add("caf\xc3\xa9/\xf0\x9f\x98\x80 emoji.txt", {{195, 2, 1, 3}}, false);
  add("/abs/dir/x y.txt", {}, true);
  add("./dot/../up:c.txt", {{9, 1, 1, 2}}, false);
  add("././twice.txt", {}, true);
  add("/abs/./dot//../x.txt", {{1, 0, 1, 1}}, false);
  add("cut\xe2\x82.txt", {{2, 4, 1, 5}}, false);
  files.push_back(summary_file("summary bad.txt", 3, 10, {7, 4, 2, 2}, 1));
  files.push_back(summary_file("summary clean.txt", 0, 10, {}, 0));
  files.push_back(summary_file("summary\xfe", 1, 1, {200, 0, 1, 1}, 129));
  files.back().no_final_line_feed = true;
  FileFindings gone;
  gone.name = "missing \xc0\x80 file";
  gone.reason = "No such file or directory";
  gone.status = 255;
  files.push_back(gone);
  return files;
}

// A real JSON parser as a child: python3 runs `script` with `args`.
class ParsedDocument : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    if (run_command({"python3", "-c", "import json"}).status != 0)
      GTEST_SKIP() << "python3 is not installed";
  }
  RunResult python(const std::string &script, const std::string &doc) {
    const std::string path = file("document", doc);
    return run_command({"python3", "-c", script, path});
  }
};

// The names of the awkward run as the repository's paths: without a
// leading "./", and an absolute one without "." and empty segments and
// with ".." resolved.
std::string as_path(const std::string &name) {
  if (name == "./dot/../up:c.txt")
    return "dot/../up:c.txt";
  if (name == "././twice.txt")
    return "twice.txt";
  if (name == "/abs/./dot//../x.txt")
    return "/abs/x.txt";
  return name;
}

// The lines each format's parse below must print for the awkward run,
// with the names as `shown` gives them.
std::string
expected_findings(const std::vector<FileFindings> &files,
                  bool with_file_objects,
                  std::string (*shown)(const std::string &) = nullptr) {
  std::ostringstream out;
  for (const FileFindings &file : files) {
    const std::string name =
        hex(shown != nullptr ? shown(file.name) : file.name);
    if (!file.reason.empty())
      out << "not-checked " << name << " 1\n";
    for (const BadByte &record : file.bad)
      out << "bad-byte " << name << ' ' << record.line << ' ' << record.column
          << ' ' << record.offset << ' ' << record.byte_value << '\n';
    if (file.no_final_line_feed)
      out << "no-final-line-feed " << name << " 1\n";
    if (file.summary && file.bad_count > 0)
      out << "bad-byte " << name << ' ' << file.first.line << ' '
          << file.first.column << ' ' << file.first.offset << ' '
          << file.first.byte_value << '\n';
    if (with_file_objects)
      out << "file " << name << ' ' << int(file.status) << '\n';
  }
  return out.str();
}

TEST_F(ParsedDocument, JsonLinesGiveBackEveryNameAndFinding) {
  // Each line alone is one JSON object; the names come back as bytes,
  // from text or from base64.
  const char script[] = R"(
import base64, json, sys
def name(f):
    assert set(f) in ({'text'}, {'bytes'}), f
    if 'text' in f:
        return f['text'].encode('utf-8')
    raw = base64.b64decode(f['bytes'], validate=True)
    try:
        raw.decode('utf-8')
        raise SystemExit('bytes for a UTF-8 name')
    except UnicodeDecodeError:
        return raw
lines = open(sys.argv[1], 'rb').read().split(b'\n')
assert lines[-1] == b''
for line in lines[:-1]:
    o = json.loads(line)
    t = o['type']
    if t == 'end':
        print('end', o['files'], o['status'])
        continue
    n = name(o['file']).hex()
    if t == 'bad_byte':
        print('bad-byte', n, o['line'], o['column'], o['offset'], o['value'])
    elif t == 'no_final_line_feed':
        print('no-final-line-feed', n, 1)
    elif t == 'summary':
        if o['bad'] > 0:
            f = o['first']
            print('bad-byte', n, f['line'], f['column'], f['offset'], f['value'])
        else:
            assert 'first' not in o
    elif t == 'error':
        assert o['message'] == 'No such file or directory'
        print('not-checked', n, 1)
    elif t == 'file':
        print('file', n, o['status'])
    else:
        raise SystemExit('unknown type ' + t)
)";
  const std::vector<FileFindings> files = awkward_run();
  const RunResult parsed = python(script, document(JSON_FORMAT, files));
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.out, expected_findings(files, true) + "end 17 255\n");
}

// Prints one line per SARIF result, with the name percent-decoded.
const char SARIF_RESULTS_SCRIPT[] = R"(
import json, sys, urllib.parse
doc = json.load(open(sys.argv[1], encoding='utf-8'))
assert doc['version'] == '2.1.0'
run, = doc['runs']
driver = run['tool']['driver']
rules = [r['id'] for r in driver['rules']]
assert rules == ['bad-byte', 'no-final-line-feed', 'not-checked'], rules
assert run['columnKind'] == 'unicodeCodePoints'
for r in run['results']:
    assert r['ruleId'] in rules and r['level'] == 'error'
    assert r['message']['text']
    loc, = r['locations']
    uri = loc['physicalLocation']['artifactLocation']['uri']
    if uri.startswith('file:///'):
        uri = uri[len('file://'):]
    else:
        assert ':' not in uri and not uri.startswith('/'), uri
    n = urllib.parse.unquote_to_bytes(uri).hex()
    g = loc['physicalLocation']['region']
    if r['ruleId'] == 'bad-byte':
        assert g['byteLength'] == 1 and g['endColumn'] == g['startColumn'] + 1
        value = int(r['message']['text'].split('bad byte ')[1].split()[0])
        print('bad-byte', n, g['startLine'], g['startColumn'], g['byteOffset'],
              value)
    else:
        assert set(g) == {'startLine'}
        print(r['ruleId'], n, g['startLine'])
inv, = run['invocations']
print('end', inv['exitCode'], inv['executionSuccessful'])
)";

TEST_F(ParsedDocument, SarifGivesBackEveryNameByPercentDecoding) {
  const std::vector<FileFindings> files = awkward_run();
  const RunResult parsed =
      python(SARIF_RESULTS_SCRIPT, document(SARIF_FORMAT, files));
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.out,
            expected_findings(files, false, as_path) + "end 255 False\n");
}

TEST_F(ParsedDocument, CodeClimateIssuesHaveWhatGitLabReads) {
  // GitLab reads description, check_name, fingerprint, severity,
  // location.path and location.lines.begin; a fingerprint tells two issues
  // apart. A name that is not UTF-8 cannot be a JSON string exactly: its
  // stray bytes become U+FFFD.
  const char script[] = R"(
import json, sys
issues = json.load(open(sys.argv[1], encoding='utf-8'))
assert isinstance(issues, list)
seen = set()
for i in issues:
    assert i['type'] == 'issue'
    assert isinstance(i['description'], str) and i['description']
    assert i['severity'] in ('info', 'minor', 'major', 'critical', 'blocker')
    f = i['fingerprint']
    assert len(f) == 16 and int(f, 16) >= 0 and f not in seen, f
    seen.add(f)
    begin = i['location']['lines']['begin']
    assert isinstance(begin, int) and begin >= 1
    n = i['location']['path'].encode('utf-8').hex()
    if i['check_name'] == 'bad-byte':
        d = i['description']
        value = int(d.split('bad byte ')[1].split()[0])
        offset = int(d.split(' at offset ')[1])
        print('bad-byte', n, begin, offset, value)
    else:
        print(i['check_name'], n, begin)
)";
  const std::vector<FileFindings> files = awkward_run();
  const RunResult parsed = python(script, document(CODECLIMATE_FORMAT, files));
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.status, 0);
  const auto shown = [](const std::string &name) {
    if (name == "cut\xe2\x82.txt")
      return std::string("cut\uFFFD.txt");
    // An absolute name stays as it is given.
    if (name[0] != '/' && name != as_path(name))
      return as_path(name);
    if (name == "latin1-\xe9\xff.txt")
      return std::string("latin1-\uFFFD\uFFFD.txt");
    if (name == "summary\xfe")
      return std::string("summary\uFFFD");
    if (name == "missing \xc0\x80 file")
      return std::string("missing \uFFFD\uFFFD file");
    EXPECT_TRUE(is_valid_utf8(name)) << hex(name);
    return name;
  };
  std::ostringstream expected;
  for (const FileFindings &file : files) {
    const std::string name = hex(shown(file.name));
    if (!file.reason.empty())
      expected << "not-checked " << name << " 1\n";
    for (const BadByte &record : file.bad)
      expected << "bad-byte " << name << ' ' << record.line << ' '
               << record.offset << ' ' << record.byte_value << '\n';
    if (file.no_final_line_feed)
      expected << "no-final-line-feed " << name << " 1\n";
    if (file.summary && file.bad_count > 0)
      expected << "bad-byte " << name << ' ' << file.first.line << ' '
               << file.first.offset << ' ' << file.first.byte_value << '\n';
  }
  EXPECT_EQ(parsed.out, expected.str());
}

// Runs the official validator, with its SARIF and its GitHub rules, on the
// document at `doc`; it exits 0 whatever it finds, so its own SARIF log is
// read for errors, and any error fails the test.
void expect_valid_sarif(const char *validator, const std::string &doc,
                        const std::string &log) {
  const RunResult run = run_command(
      {validator, "validate", "--rule-kind", "Sarif;Gh", "--output", log, doc});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Every finding, errors first.
  const char script[] = R"(
import json, sys
log = json.load(open(sys.argv[1], encoding='utf-8-sig'))
run, = log['runs']
if not all(i.get('executionSuccessful') for i in run['invocations']):
    print('error the validation did not run to its end')
for inv in run['invocations']:
    for n in inv.get('toolExecutionNotifications', []) + \
             inv.get('toolConfigurationNotifications', []):
        print('error' if n.get('level', 'warning') == 'error' else 'note',
              'notification', n['message']['text'])
for r in run.get('results', []):
    print(r.get('level', 'warning'), r['ruleId'], r['message'].get('text',
          r['message'].get('arguments')))
)";
  const RunResult read = run_command({"python3", "-c", script, log});
  ASSERT_EQ(read.status, 0) << read.err;
  std::istringstream lines(read.out);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.rfind("error ", 0), 0u) << line;
    std::printf("validator: %s\n", line.c_str());
  }
}

const char *sarif_validator() {
  const char *validator = std::getenv("TIDYSCAN_SARIF_MULTITOOL");
  return validator != nullptr && *validator != '\0' ? validator : nullptr;
}

constexpr char NO_VALIDATOR[] =
    "TIDYSCAN_SARIF_MULTITOOL does not name "
    "sarif-multitool (npm i @microsoft/sarif-multitool)";

TEST_F(ParsedDocument, SarifPassesTheValidator) {
  const char *validator = sarif_validator();
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
  expect_valid_sarif(validator,
                     file("run.sarif", document(SARIF_FORMAT, awkward_run())),
                     (dir.path / "validation.sarif").string());
}

// The program's own documents, as the run frames them: findings of several
// files on one and several threads, a file's text written in pieces as it
// is scanned, a file that cannot be checked, names that need
// percent-encoding. Parsed whole, and the SARIF one validated.
TEST_F(ParsedDocument, ProgramOutputPassesTheValidator) {
  file("clean.txt", "one\n");
  file("bad.txt", "ab\n\007c\tx\001\n");
  file("caf\xc3\xa9 \xe9.txt", "\xc3\xa9\x01\r\n");
  file("noeol.txt", "abc");
  file("many.bin", std::string(3000, '\x02'));
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const char script[] = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
results = doc['runs'][0]['results'] if isinstance(doc, dict) else doc
print(len(results))
)";
  // Bad bytes 2 + 4 + 2 * 3000, no final line feed 1 + 2, and the file
  // that cannot be checked.
  for (const char *format : {"sarif", "codeclimate"}) {
    for (const char *jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(std::string(format) + " " + jobs);
      const std::string out = file("program.json", "");
      streams.stdout_path = out.c_str();
      const RunResult run =
          run_command({TIDYSCAN_EACH_BINARY, std::string("--format=") + format,
                       "--maxjunk=0", jobs, "--", "clean.txt", "bad.txt",
                       "caf\xc3\xa9 \xe9.txt", "noeol.txt", "many.bin",
                       "missing.txt", "many.bin"},
                      streams);
      EXPECT_EQ(run.err, "missing.txt: No such file or directory\n");
      EXPECT_EQ(run.status, 255);
      const RunResult parsed = run_command({"python3", "-c", script, out});
      EXPECT_EQ(parsed.err, "");
      EXPECT_EQ(parsed.out, "6010\n");
    }
  }
  const char *validator = sarif_validator();
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
  const std::string out = file("program.sarif", "");
  streams.stdout_path = out.c_str();
  run_command({TIDYSCAN_EACH_BINARY, "--format=sarif", "--maxjunk=0", "--",
               "bad.txt", "caf\xc3\xa9 \xe9.txt", "many.bin", "missing.txt",
               "noeol.txt"},
              streams);
  expect_valid_sarif(validator, out, (dir.path / "validation.sarif").string());
}

// The findings of every layout rule, each with its rule's entry and a
// partial fingerprint, with and without --summary: validated, and read back
// rule by rule.
TEST_F(ParsedDocument, LayoutFindingsPassTheValidator) {
  file("layout.txt", "\xEF\xBB\xBF a \r\n\t  x\n        y\n \tz\n"
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\n");
  file("tabs.txt", "\tx\n");
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const char script[] = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
run = doc['runs'][0]
ids = [r['id'] for r in run['tool']['driver']['rules']]
for r in run['results']:
    assert r['ruleId'] in ids, r['ruleId']
    assert len(r['partialFingerprints']['tidyscanLine/v1']) == 16
    print(r['ruleId'], r['locations'][0]['physicalLocation']['region']
          ['startLine'])
)";
  const std::vector<std::string> rules = {
      "--utf8",       "--trailing-whitespace", "--blank-at-eof",
      "--eol=same",   "--bom=forbid",          "--max-line-length=3",
      "--indent=tab", "--final-newline=forbid"};
  const char *validator = sarif_validator();
  for (const char *mode : {"--maxjunk=0", "--summary"}) {
    SCOPED_TRACE(mode);
    const std::string out = file("layout.sarif", "");
    streams.stdout_path = out.c_str();
    std::vector<std::string> command = {TIDYSCAN_EACH_BINARY, "--format=sarif",
                                        mode};
    command.insert(command.end(), rules.begin(), rules.end());
    command.insert(command.end(), {"layout.txt", "tabs.txt"});
    const RunResult run = run_command(command, streams);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 2);
    const RunResult parsed = run_command({"python3", "-c", script, out});
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.out,
              std::string(mode) == "--summary"
                  ? "trailing-whitespace 1\nblank-at-eof 6\nline-end 2\n"
                    "final-line-feed 6\nbom 1\nlong-line 2\n"
                    "indent-with-non-tab 3\nspace-before-tab 4\n"
                    "final-line-feed 1\n"
                  : "bom 1\ntrailing-whitespace 1\nlong-line 2\nline-end 2\n"
                    "indent-with-non-tab 3\nlong-line 3\nline-end 3\n"
                    "space-before-tab 4\nline-end 4\nlong-line 5\n"
                    "line-end 5\nline-end 6\nblank-at-eof 6\n"
                    "final-line-feed 6\nfinal-line-feed 1\n");
    // The summary's results are of the same shapes: one run of the
    // validator, which takes a second or more, is enough.
    if (validator != nullptr && std::string(mode) == "--maxjunk=0")
      expect_valid_sarif(validator, out,
                         (dir.path / "validation.sarif").string());
  }
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
}

// The fixes of the findings of files that --fix would fix, of every kind:
// deletions (white space, blank lines at the end) and insertions (a byte
// order mark, the carriage return of a CR LF, a final line end), which
// carry the same bytes as text and as binary. Read back, and validated.
TEST_F(ParsedDocument, FixesPassTheValidator) {
  file("x.txt", "x \ny");
  file("blank.txt", "\xEF\xBB\xBF"
                    "a\r\n\r\n");
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const std::string out = file("fixes.sarif", "");
  streams.stdout_path = out.c_str();
  const RunResult run = run_command(
      {TIDYSCAN_EACH_BINARY, "--format=sarif", "--maxjunk=0", "--utf8",
       "--crlf", "--eol=crlf", "--bom=require", "--trailing-whitespace",
       "--blank-at-eof", "x.txt", "blank.txt"},
      streams);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 130);
  const char script[] = R"(
import base64, json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
for r in doc['runs'][0]['results']:
    uri = r['locations'][0]['physicalLocation']['artifactLocation']['uri']
    for fix in r.get('fixes', []):
        change, = fix['artifactChanges']
        replacement, = change['replacements']
        region = replacement['deletedRegion']
        content = replacement.get('insertedContent')
        inserted = ''
        if content is not None:
            assert base64.b64decode(content['binary']) == \
                content['text'].encode()
            inserted = content['text'].encode().hex()
        print(uri, r['ruleId'], change['artifactLocation']['uri'],
              region['byteOffset'], region['byteLength'], inserted or '-',
              fix['description']['text'])
)";
  const RunResult parsed = run_command({"python3", "-c", script, out});
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out,
            "x.txt bom x.txt 0 0 efbbbf Add a byte order mark.\n"
            "x.txt trailing-whitespace x.txt 1 1 - Remove the trailing white "
            "space.\n"
            "x.txt line-end x.txt 2 1 0d0a Make the line end CR LF.\n"
            "x.txt no-final-line-feed x.txt 4 0 0d0a Add the final line end.\n"
            "blank.txt blank-at-eof blank.txt 6 2 - Remove the blank lines at "
            "the end.\n");
  const char *validator = sarif_validator();
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
  expect_valid_sarif(validator, out, (dir.path / "validation.sarif").string());
}

// Names skipped by --skip-non-regular, as the program notes them in its
// invocation: read back by a JSON parser, each at its exact name, and the
// document validated.
TEST_F(ParsedDocument, SkippedNamesAreNotificationsThatPassTheValidator) {
  file("bad.txt", "ab\n\007c\n");
  std::filesystem::create_directory(dir.path / "caf\xc3\xa9 d%r");
  // What the walk of the directory meets: a link to a directory.
  std::filesystem::create_symlink(".", dir.path / "caf\xc3\xa9 d%r" / "to-dir");
  std::filesystem::create_symlink("nowhere", dir.path / "dangling");
  const std::string absolute = (dir.path / "." / "caf\xc3\xa9 d%r").string();
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const std::string out = file("skipped.sarif", "");
  streams.stdout_path = out.c_str();
  const RunResult run =
      run_command({TIDYSCAN_EACH_BINARY, "--format=sarif", "--skip-non-regular",
                   "--", "./caf\xc3\xa9 d%r", "bad.txt", "dangling", absolute},
                  streams);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  const char script[] = R"(
import json, sys, urllib.parse
run, = json.load(open(sys.argv[1], encoding='utf-8'))['runs']
invocation, = run['invocations']
print(len(run['results']), invocation['executionSuccessful'])
for note in invocation['toolExecutionNotifications']:
    location, = note['locations']
    uri = location['physicalLocation']['artifactLocation']['uri']
    print(note['level'], urllib.parse.unquote(uri), '|', note['message']['text'])
)";
  const RunResult parsed = run_command({"python3", "-c", script, out});
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out,
            "1 True\n"
            "note caf\xc3\xa9 d%r/to-dir | skipped: directory (a directory, "
            "or a symbolic link to one)\n"
            "note dangling | skipped: not-regular (not a regular file)\n"
            "note file://" +
                (dir.path / "caf\xc3\xa9 d%r" / "to-dir").string() +
                " | skipped: directory (a directory, or a symbolic link to "
                "one)\n");
  const char *validator = sarif_validator();
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
  expect_valid_sarif(validator, out, (dir.path / "validation.sarif").string());
}

// A run over more skipped names than the notes it keeps: the first names
// are noted each, one note counts the rest, and the document stays valid.
TEST_F(ParsedDocument, SkipNotesPastTheirBoundAreCounted) {
  file("bad.txt", "ab\n\007c\n");
  std::filesystem::create_directory(dir.path / "d");
  std::string names;
  for (int64_t i = 0; i < MOST_SKIP_NOTES + 2; ++i)
    names.append("d\0", 2);
  names.append("bad.txt\0", 8);
  const std::string list = file("names", names);
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const std::string out = file("skipped.sarif", "");
  streams.stdout_path = out.c_str();
  const RunResult run =
      run_command({TIDYSCAN_EACH_BINARY, "--format=sarif", "--skip-non-regular",
                   "-j4", "--files0-from=names"},
                  streams);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  const char script[] = R"(
import json, sys, collections
run, = json.load(open(sys.argv[1], encoding='utf-8'))['runs']
invocation, = run['invocations']
notes = invocation['toolExecutionNotifications']
print(len(run['results']), len(notes))
for text, count in collections.Counter(
        (n['level'], n['message']['text'], len(n.get('locations', [])))
        for n in notes).items():
    print(count, *text)
)";
  const RunResult parsed = run_command({"python3", "-c", script, out});
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out, "1 " + std::to_string(MOST_SKIP_NOTES + 1) + "\n" +
                            std::to_string(MOST_SKIP_NOTES) +
                            " note skipped: directory (a directory, or a "
                            "symbolic link to one) 1\n"
                            "1 note 2 more skipped names are not "
                            "listed 0\n");
  const char *validator = sarif_validator();
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
  expect_valid_sarif(validator, out, (dir.path / "validation.sarif").string());
}

// Every string of up to three bytes from a set that holds each kind of
// UTF-8 byte (ASCII, continuations at the edges of the ranges the lead
// bytes allow, every kind of lead, bytes no sequence holds) comes back
// from the JSON string as Python decodes the bytes: one U+FFFD for each
// maximal ill-formed part.
TEST_F(ParsedDocument, JsonStringsHoldWhatPythonDecodes) {
  const unsigned char kinds[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1,
                                 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5};
  std::string lines;
  std::string bytes;
  const auto add = [&] {
    lines += hex(bytes) + ' ';
    append_json_string(&lines, bytes);
    lines += '\n';
  };
  for (const unsigned char a : kinds) {
    bytes.assign(1, static_cast<char>(a));
    add();
    for (const unsigned char b : kinds) {
      bytes.assign({static_cast<char>(a), static_cast<char>(b)});
      add();
      for (const unsigned char c : kinds) {
        bytes.assign(
            {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        add();
      }
    }
  }
  const char script[] = R"(
import json, sys
count = 0
for line in open(sys.argv[1], encoding='utf-8'):
    raw, text = line.rstrip('\n').split(' ', 1)
    want = bytes.fromhex(raw).decode('utf-8', 'replace')
    if json.loads(text) != want:
        print('differs', raw, ascii(json.loads(text)), ascii(want))
    count += 1
print(count, 'strings')
)";
  const RunResult parsed = python(script, lines);
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out, "6174 strings\n");
}

// Checks every bad-byte result of the SARIF document at argv[1] against the
// files it names, decoded by Python: the region's bytes hold the bad byte
// and are one character as a reader decodes the line (or the file's byte
// order mark, which takes no column), and its columns count the characters
// before it. Prints one line per result.
const char SARIF_REGIONS_SCRIPT[] = R"(
import json, sys, urllib.parse
doc = json.load(open(sys.argv[1], encoding='utf-8'))
BOM = b'\xef\xbb\xbf'
def decode(b):
    return b.decode('utf-8', 'replace')
for r in doc['runs'][0]['results']:
    if r['ruleId'] != 'bad-byte':
        continue
    loc = r['locations'][0]['physicalLocation']
    uri = loc['artifactLocation']['uri']
    name = urllib.parse.unquote(uri[len('file://'):])
    g = loc['region']
    data = open(name, 'rb').read()
    offset = int(r['message']['text'].split(' at offset ')[1])
    start, length = g['byteOffset'], g['byteLength']
    line_start = 0
    for _ in range(g['startLine'] - 1):
        line_start = data.index(b'\n', line_start) + 1
    line_end = data.find(b'\n', line_start)
    if line_end < 0:
        line_end = len(data)
    assert line_start <= start <= offset < start + length <= line_end, (name, g)
    if line_start == 0 and data.startswith(BOM):
        line_start = 3
        if start == 0:
            assert length == 3 and g['startColumn'] == g['endColumn'] == 1, g
            print(name, offset, 'bom')
            continue
    before = decode(data[line_start:start])
    region = decode(data[start:start + length])
    after = decode(data[start + length:line_end])
    assert len(region) == 1, (name, g)
    assert before + region + after == decode(data[line_start:line_end]), g
    assert g['startColumn'] == len(before) + 1, (name, g, len(before))
    assert g['endColumn'] == g['startColumn'] + 1, g
    print(name, offset, g['startColumn'])
)";

// Lines of characters of one to four bytes, ill-formed parts of every
// kind, byte order marks, and bad bytes among them.
class SarifRegions : public ParsedDocument {
protected:
  std::vector<std::string> fixture() {
    return {
        file("utf8.txt", "ab\xe2\x82\xac\xf0\x9f\x98\x80x\xe2\x82y\001\xff\n"),
        file("second.txt", "\xc3\xa9\n\xc3\xa9\xc3\001\n"),
        file("bom.txt", "\xef\xbb\xbfx\x07\n\xef\xbb\xbf\x01\n"),
        file("bom-alone.txt", "\xef\xbb\xbf"),
        file("bom-cut.txt", "\xef\xbb\x01\n"),
        file("ill.txt", "\xe0\x80\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98x\x01"
                        "\xc0\xaf\x01\xf5\xff\n"),
        file("cut-end.txt", "a\x01\xf0\x9f\x98"),
        file("tabs.txt", "\t\xc3\xa9\t\x01\r\n\xe2\x82\xac\x7f\n"),
    };
  }
};

// With the bytes from 128 up taken as bad or accepted in several ways,
// each result's region is what Python decodes there.
TEST_F(SarifRegions, AreCharactersAsPythonDecodesThem) {
  const std::vector<std::string> names = fixture();
  std::string every_high = "--accept=";
  for (int value = 128; value < 256; ++value)
    every_high += std::to_string(value) + (value < 255 ? "," : "");
  const std::vector<std::vector<std::string>> runs = {
      {"--maxjunk=0"},
      {"--maxjunk=1"},
      {"--summary"},
      {"--maxjunk=0", every_high},
      {"--maxjunk=0", "--accept=239,187,191"},
      {"--maxjunk=0", "--accept=195,226,240"},
      {"--maxjunk=0", "--accept=130,152,159,169,172,187,191"},
  };
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  for (const std::vector<std::string> &options : runs) {
    SCOPED_TRACE(options.back().substr(0, 40));
    std::vector<std::string> command = {TIDYSCAN_EACH_BINARY, "--format=sarif"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    command.insert(command.end(), names.begin(), names.end());
    const std::string out = file("regions.sarif", "");
    streams.stdout_path = out.c_str();
    const RunResult run = run_command(command, streams);
    EXPECT_EQ(run.err, "");
    const RunResult parsed =
        run_command({"python3", "-c", SARIF_REGIONS_SCRIPT, out});
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.status, 0);
    EXPECT_NE(parsed.out, "");
  }
  // The columns of the cases the fixture was made for.
  const std::string out = file("regions.sarif", "");
  streams.stdout_path = out.c_str();
  run_command({TIDYSCAN_EACH_BINARY, "--format=sarif", "--maxjunk=0",
               "--accept=239,187,191", names[2]},
              streams);
  const RunResult parsed =
      run_command({"python3", "-c", SARIF_REGIONS_SCRIPT, out});
  EXPECT_EQ(parsed.out, names[2] + " 4 2\n" + names[2] + " 9 2\n");
}

TEST_F(SarifRegions, PassTheValidator) {
  const char *validator = sarif_validator();
  if (validator == nullptr)
    GTEST_SKIP() << NO_VALIDATOR;
  const std::vector<std::string> names = fixture();
  std::vector<std::string> command = {TIDYSCAN_EACH_BINARY, "--format=sarif",
                                      "--maxjunk=0", "--"};
  command.insert(command.end(), names.begin(), names.end());
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const std::string out = file("regions.sarif", "");
  streams.stdout_path = out.c_str();
  run_command(command, streams);
  expect_valid_sarif(validator, out, (dir.path / "validation.sarif").string());
}

// find(1) puts "./" before every name; GitLab and GitHub match paths
// without it. The same file under every spelling is one path, one
// fingerprint and one URI; an absolute name stays absolute, and its file
// URI loses its "." and empty segments and resolves "..".
TEST_F(ParsedDocument, OneFileOneNameHoweverItIsSpelled) {
  file("bad.txt", "a\001\n");
  std::filesystem::create_directory(dir.path / "sub");
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const std::string list = file("list", "");
  streams.stdout_path = list.c_str();
  ASSERT_EQ(
      run_command({"find", ".", "-name", "bad.txt", "-print0"}, streams).status,
      0);
  std::ofstream listed(list, std::ios::binary | std::ios::app);
  for (const std::string &name : std::vector<std::string>{
           "bad.txt", "././bad.txt", ".//bad.txt", here + "/./bad.txt",
           here + "//bad.txt", here + "/sub/../bad.txt"})
    listed << name << '\0';
  listed.close();
  const char script[] = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
if isinstance(doc, dict):
    for r in doc['runs'][0]['results']:
        print(r['locations'][0]['physicalLocation']['artifactLocation']['uri'])
else:
    for i in doc:
        print(i['location']['path'], i['fingerprint'])
)";
  std::map<std::string, std::string> outputs;
  for (const char *format : {"--format=sarif", "--format=codeclimate"}) {
    const std::string out = file("names.json", "");
    streams.stdout_path = out.c_str();
    const RunResult run = run_command(
        {TIDYSCAN_EACH_BINARY, format, "--files0-from=list"}, streams);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    const RunResult parsed = run_command({"python3", "-c", script, out});
    EXPECT_EQ(parsed.err, "");
    outputs[format] = parsed.out;
  }
  EXPECT_EQ(outputs["--format=sarif"],
            "bad.txt\nbad.txt\nbad.txt\nbad.txt\nfile://" + here +
                "/bad.txt\nfile://" + here + "/bad.txt\nfile://" + here +
                "/bad.txt\n");
  std::istringstream lines(outputs["--format=codeclimate"]);
  std::vector<std::string> issues;
  for (std::string line; std::getline(lines, line);)
    issues.push_back(line);
  ASSERT_EQ(issues.size(), 7u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(issues[i], issues[0]);
  EXPECT_EQ(issues[0].substr(0, 8), "bad.txt ");
  EXPECT_EQ(issues[4].substr(0, issues[4].find(' ')), here + "/./bad.txt");
  EXPECT_EQ(issues[6].substr(0, issues[6].find(' ')), here + "/sub/../bad.txt");
}

// A name that is not UTF-8 in Code Climate's path: each maximal ill-formed
// part one U+FFFD, as Python decodes the name, whatever the kind of part.
TEST_F(ParsedDocument, CodeClimatePathsAreNamesAsPythonDecodesThem) {
  const std::vector<std::string> names = {
      "cut\xe2\x82.txt",      "lone\x80.txt",     "surrogate\xed\xa0\x80.txt",
      "overlong\xc0\xaf.txt", "four\xf0\x9f\x98", "caf\xc3\xa9.txt"};
  std::vector<std::string> command = {TIDYSCAN_EACH_BINARY,
                                      "--format=codeclimate", "--"};
  std::string raw;
  for (const std::string &name : names) {
    file(name, "\001\n");
    command.push_back(name);
    raw += hex(name) + " ";
  }
  const std::string here = dir.path.string();
  ChildStreams streams;
  streams.directory = here.c_str();
  const std::string out = file("issues.json", "");
  streams.stdout_path = out.c_str();
  EXPECT_EQ(run_command(command, streams).status, 1);
  const char script[] = R"(
import json, sys
paths = [i['location']['path'] for i in json.load(open(sys.argv[1]))]
names = [bytes.fromhex(h).decode('utf-8', 'replace') for h in sys.argv[2].split()]
print('same' if paths == names else ascii(paths) + ' ' + ascii(names))
)";
  const RunResult parsed = run_command({"python3", "-c", script, out, raw});
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out, "same\n");
}

} // namespace
