// The output formats of tidyscan-each. Each worker appends one file's
// findings to that file's own text, and the texts are written out whole in
// the order of the names; run_start and run_end frame the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rule_texts.h"
#include "scan.h"

// The character that holds a bad byte, for formats whose columns count
// Unicode code points: its column, its width in columns (1, or 0 for a
// byte order mark, which takes none) and its bytes.
struct CharacterSpan {
  int64_t column;
  int64_t width;
  int64_t offset;
  int64_t length;
};

// The change to a file's bytes that --fix makes for a finding, for the
// formats that carry fixes (replacement_fixes): the `length` bytes at
// `offset` replaced by the `inserted_length` bytes of `inserted` (none: a
// deletion; a length of 0: an insertion). `offset` is -1 when the finding
// has no fix of its own.
struct ByteReplacement {
  int64_t offset = -1;
  int64_t length = 0;
  char inserted[3] = {};
  uint8_t inserted_length = 0;
};

// What the check knows of a finding beyond its record, for the formats that
// ask for it.
struct FindingPlace {
  // Under code_point_columns: the character that holds the finding.
  CharacterSpan character;
  // Under line_fingerprints: the 64-bit FNV-1a hash of the finding's line
  // (its bytes up to, not with, its line feed), and the finding's rank from
  // 0 among the file's findings of the same rule on lines of the same bytes.
  // Both stay the same while the line does, wherever it moves.
  uint64_t line_hash;
  int64_t rank;
  // Under replacement_fixes: the finding's fix.
  ByteReplacement fix;
};

// Where a missing final line feed belongs: one past the last byte of the
// last line, in byte columns. `line` is 0 when the file could not be read
// again to find it.
struct FileEnd {
  int64_t line;
  int64_t column;
  // Under replacement_fixes: the line end --fix adds.
  ByteReplacement fix = {};
};

// What --fix changed in a file, by rule: lines whose trailing white space
// went, blank lines removed at the end, line ends made another kind, a
// final line feed added (1 or 0) and a byte order mark removed or added.
struct FixedFile {
  int64_t trailing_whitespace;
  int64_t blank_at_eof;
  int64_t line_ends;
  int64_t final_line_feed;
  int64_t bom;
  bool dry_run; // --fix --dry-run: the file would be changed so
};

// Why a name was passed over rather than checked.
enum class SkipReason : uint8_t {
  NONE, // not skipped
  DIRECTORY,
  NOT_REGULAR,   // a FIFO, a device, a socket, or a dangling symlink named
  DANGLING_LINK, // a symbolic link to nothing, met by a directory's walk
  BINARY,        // under --skip-binary: a zero byte near the start
  SUBMODULE,     // a directory git lists as one entry
  DELETED,       // listed by git, gone from the work tree
  EDITORCONFIG,  // under --editorconfig: tidyscan = skip
  // Declared UTF-16 (charset = utf-16be or utf-16le, or under
  // --gitattributes working-tree-encoding=UTF-16...), or under --skip-binary
  // a binary file that starts with a UTF-16 byte order mark: text that is
  // not checked.
  UTF16,
  // Under --gitattributes: binary or -text, and under --skip-generated
  // linguist-generated and linguist-vendored.
  GITATTRIBUTES,
  GENERATED,
  VENDORED,
};

// The reason as the formats write it: "directory", "not-regular",
// "dangling-link", "binary", "submodule", "deleted", "editorconfig",
// "utf-16", "gitattributes", "generated", "vendored".
std::string_view skip_reason_name(SkipReason reason);

// The id of the missing final line feed among the rules' ids.
constexpr std::string_view MISSING_LINE_FEED_ID = "no-final-line-feed";

// What a run met, for the formats that sum it up at its end.
constexpr size_t SKIP_REASON_COUNT =
    static_cast<size_t>(SkipReason::VENDORED) + 1;

struct RunTally {
  int64_t files;   // the names met
  int64_t checked; // files that got a verdict (any status but 255)
  int64_t skipped; // names passed over: --skip-non-regular, --skip-binary
  int64_t with_findings = 0; // files checked with a status other than 0
  int64_t skipped_by[SKIP_REASON_COUNT] = {}; // skipped, by reason
  int64_t rule_counts[RULE_COUNT] = {};       // the findings counted, by rule
  int64_t missing_line_feeds = 0; // files that lack a final line feed
  // Files with bad bytes that were binary (checked without --skip-binary),
  // UTF-8 text (without --utf8) or CR LF text (without --crlf).
  int64_t binary_files = 0;
  int64_t utf8_files = 0;
  int64_t crlf_files = 0;
  // --stats: the JSON end record carries the counts by rule and reason.
  bool counts_in_end = false;
};

// The skip notes that a run keeps for its end (some 200 bytes each): the
// names skipped past them are counted in one note, so that a run over an
// endless list of skipped names holds no more than these in memory.
constexpr int64_t MOST_SKIP_NOTES = 1000;

// What a hook that a format leaves out does: it writes nothing. Its
// arguments are those of the hook it stands for.
template <typename... Arguments> void write_nothing(Arguments...) {}

// A format is a table of hooks, each of which appends to a string; a format
// names the ones it writes something for (designated initialisers), and the
// others write nothing.
struct OutputFormat {
  const char *name; // as in --format=NAME
  // Written between two non-empty file texts, for formats whose findings
  // are the elements of one array (SARIF, Code Climate); null otherwise.
  const char *separator = nullptr;
  // `rules`: the rules whose findings the run may write.
  void (*run_start)(std::string *out, RuleSet rules) = write_nothing;
  // The findings of every rule, each with its rule. The records have
  // tidyscan's byte columns; `places`, when not null, gives what the format
  // asks for of each (code_point_columns, line_fingerprints).
  void (*bad_bytes)(std::string *out, std::string_view file,
                    const BadByte *records, const FindingPlace *places,
                    size_t count) = write_nothing;
  // `end` is worked out only for a format that places_file_end.
  void (*no_final_line_feed)(std::string *out, std::string_view file,
                             FileEnd end) = write_nothing;
  // Only under --summary: the bad bytes; `first` is null when `bad` is 0,
  // and `first_place` as `places` above.
  void (*summary)(std::string *out, std::string_view file, int64_t bad,
                  int64_t total, const BadByte *first,
                  const FindingPlace *first_place) = write_nothing;
  // Only under --summary, after `summary`, for each rule but BAD_BYTE that
  // found something in the file, in Rule's order: how many, and the first.
  void (*rule_summary)(std::string *out, std::string_view file, Rule rule,
                       int64_t count, const BadByte &first,
                       const FindingPlace *first_place) = write_nothing;
  // The file could not be checked; `reason` is the text that also goes to
  // standard error behind "FILE: ".
  void (*not_checked)(std::string *out, std::string_view file,
                      std::string_view reason) = write_nothing;
  // Under --fix, after the file's findings: what was changed in it.
  void (*fixed)(std::string *out, std::string_view file,
                const FixedFile &fixed) = write_nothing;
  // After all of one file's findings, with its status (the bits 1, 2 and
  // 128 OR'd, or 255).
  void (*file_end)(std::string *out, std::string_view file,
                   uint8_t status) = write_nothing;
  // The name was skipped, not checked: its whole text, in place of the
  // findings and file_end.
  void (*skipped)(std::string *out, std::string_view file,
                  SkipReason reason) = write_nothing;
  // For formats that note skipped names once for the run rather than among
  // the files' texts (SARIF's tool notifications): appends one note to
  // `notes`, which the writer collects in the order of the names and hands
  // to run_end; no more than MOST_SKIP_NOTES of them.
  void (*skip_note)(std::string *notes, std::string_view file,
                    SkipReason reason) = write_nothing;
  void (*run_end)(std::string *out, const RunTally *tally, uint8_t status,
                  std::string_view notes) = write_nothing;
  // The records come with the characters that hold them, for columns in
  // Unicode code points rather than bytes.
  bool code_point_columns = false;
  // A missing final line feed comes with its place at the file's end.
  bool places_file_end = false;
  // Each finding comes with its line's hash and its rank (FindingPlace).
  bool line_fingerprints = false;
  // Each finding of a file that --fix would fix comes with the change it
  // makes for it (FindingPlace::fix, FileEnd::fix), which the format writes
  // as the finding's fix. Never under --summary, whose findings stand for
  // many.
  bool replacement_fixes = false;
  // A signal stopped the run before every name was checked, after the
  // texts of tally->files files, with the skip notes met: ends what run_start
  // began, so that the document stays whole, and says the run did not finish.
  void (*run_stopped)(std::string *out, const RunTally *tally,
                      int signal_number,
                      std::string_view notes) = write_nothing;
};

// --quiet's format, which writes nothing at all: every hook left out. It is
// no --format= name.
extern const OutputFormat QUIET_FORMAT;

// The format named `name`, or null for an unknown name.
const OutputFormat *output_format_named(std::string_view name);

// The names of all formats, separated by ", ", for messages and --help.
std::string output_format_names();
