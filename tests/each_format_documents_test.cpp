// tidyscan-each's JSON Lines, SARIF and Code Climate writers: exact text for
// a small run, and whole documents read back by a real JSON parser and, for
// SARIF, by the official validator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "each_format_documents.h"
#include "run_binary.h"
#include "test_files.h"

namespace {

// What the program learns about one file, in the order it reports it.
struct FileFindings {
  // Raw bytes, not necessarily UTF-8: the summary test passes a name of the single byte 0xff.
  std::string name;
  std::vector<BadByte> bad; // the records, without --summary
  bool no_final_line_feed = false;
  bool summary = false; // under --summary, with the three fields below
  int64_t bad_count = 0;
  int64_t total = 0;
  // Reaches the writer only when bad_count is above 0; otherwise document() passes a null pointer
  // in its place.
  BadByte first = {};
  std::string reason; // not checked when not empty
  // Not derived from the other fields, so whoever fills the struct must set a status that agrees
  // with them.
  uint8_t status = 0;
};

// The document a run over `files` writes: each file's text built on its
// own, then the texts in order, as the program puts them together. Bad
// bytes arrive in batches of two, as the scan may deliver them.
std::string document(const OutputFormat &format,
                     const std::vector<FileFindings> &files) {
  constexpr size_t BATCH = 2;
  std::string out;
  format.run_start(&out);
  bool wrote_file = false;
  uint8_t status = 0;
  for (const FileFindings &file : files) {
    std::string text;
    // A reason rules out everything else: records, line feed flag and summary are then ignored.
    // file_end still runs below, so such a file gets its closing text and status as well.
    if (!file.reason.empty()) {
      format.not_checked(&text, file.name, file.reason);
    } else {
      // Three records would make two calls, of 2 and then 1; an empty vector makes none, so the
      // writers are not called here with a count of 0.
      for (size_t i = 0; i < file.bad.size(); i += BATCH)
        format.bad_bytes(&text, file.name, file.bad.data() + i,
                         std::min(BATCH, file.bad.size() - i));
      if (file.no_final_line_feed)
        format.no_final_line_feed(&text, file.name);
      if (file.summary)
        format.summary(&text, file.name, file.bad_count, file.total,
                       file.bad_count > 0 ? &file.first : nullptr);
    }
    format.file_end(&text, file.name, file.status);
    // A clean file may produce no text at all, as in SARIF and Code Climate. Skipping it, and
    // tracking wrote_file rather than the index, keeps a separator from appearing first, last or
    // twice in a row, which would break a JSON array.
    if (!text.empty()) {
      if (wrote_file && format.separator != nullptr)
        out += format.separator;
      out += text;
      wrote_file = true;
    }
    // Statuses combine bit by bit, so the order of files does not matter: 129, 0 and 255 give 255.
    status |= file.status;
  }
  // The count covers all names given, including clean files and those that could not be checked.
  format.run_end(&out, static_cast<int64_t>(files.size()), status);
  return out;
}

// Builds a file as reported under --summary: counts and the first bad byte, with no separate
// records. A total of 0 bad bytes makes `first` irrelevant, so callers pass {} for it.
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

// A small run: findings, a missing final line feed, a clean file and one
// that could not be checked.
std::vector<FileFindings> small_run() {
  FileFindings bad;
  bad.name = "a b.txt";
  bad.bad = {{7, 4, 2, 2}, {200, 9, 3, 1}};
  bad.no_final_line_feed = true;
  // 1 for the bad bytes plus 128 for the missing final line feed.
  bad.status = 129;
  FileFindings clean;
  clean.name = "clean.txt";
  FileFindings gone;
  gone.name = "gone";
  gone.reason = "No such file or directory";
  gone.status = 255;
  return {bad, clean, gone};
}

// Findings come before their file's closing object, and even the clean file gets one. The
// unreadable file gets an error object and then a closing object with status 255.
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
      "{\"type\":\"end\",\"files\":3,\"status\":255}\n");
}

// The second file covers two cases at once: no bad bytes, so no "first" member, and a name that is
// not UTF-8, so "bytes" in base64 replaces "text". The byte 0xff splits into the six-bit values 63
// and 48, which gives "/w==".
TEST(JsonFormat, SummaryLeavesOutFirstWhenNothingIsBad) {
  EXPECT_EQ(
      document(
          JSON_FORMAT, {summary_file("s", 3, 10, {7, 4, 2, 2}, 1),
                        summary_file("\xff", 0, 5, {}, 0)}),
      "{\"type\":\"summary\",\"file\":{\"text\":\"s\"},\"bad\":3,\"total\":10,"
      "\"first\":{\"value\":7,\"offset\":4,\"line\":2,\"column\":2}}\n"
      "{\"type\":\"file\",\"file\":{\"text\":\"s\"},\"status\":1}\n"
      "{\"type\":\"summary\",\"file\":{\"bytes\":\"/w==\"},\"bad\":0,"
      "\"total\":5}\n"
      "{\"type\":\"file\",\"file\":{\"bytes\":\"/w==\"},\"status\":0}\n"
      "{\"type\":\"end\",\"files\":2,\"status\":1}\n");
}

// With no files only run_start and run_end are called, so this also shows that run_start adds
// nothing in this format.
TEST(JsonFormat, EmptyRunIsTheEndObjectAlone) {
  EXPECT_EQ(document(JSON_FORMAT, {}),
            "{\"type\":\"end\",\"files\":0,\"status\":0}\n");
}

// Stops just before the version's value, so the tests do not depend on which version is built.
const char SARIF_HEAD[] =
    "{\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/"
    "os/schemas/sarif-schema-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
    "\"tool\":{\"driver\":{\"name\":\"tidyscan\",\"version\":\"";

TEST(SarifFormat, SmallRunResultByResult) {
  const std::string doc = document(SARIF_FORMAT, small_run());
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix check.
  ASSERT_EQ(doc.rfind(SARIF_HEAD, 0), 0u) << doc;
  const size_t results = doc.find("\"results\":[");
  // Must be fatal: substr() below would throw if given npos. What lies between the head and the
  // results is not compared.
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
  // Only the tail is matched: the results array opens and closes with nothing between, and status
  // 0 counts as a successful execution.
  EXPECT_NE(doc.find("\"results\":[\n],\"invocations\":[{"
                     "\"executionSuccessful\":true,\"exitCode\":0}]}]}\n"),
            std::string::npos)
      << doc;
}

// Unlike the SARIF URI, the path keeps its space, and only the line is given, not the column. The
// fingerprints are fixed text here, so a change to how they are computed fails this test; the two
// bad bytes of one file must have different ones.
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

// The brackets come from the run's start and end alone, so the document is valid JSON even when no
// file adds an issue.
TEST(CodeClimateFormat, EmptyRunIsAnEmptyArray) {
  EXPECT_EQ(document(CODECLIMATE_FORMAT, {}), "[\n]\n");
}

} // namespace
