// The layout rules and the hidden-character rule at once. Neither rule's
// findings hang on the other's, so with no limit a scan under both finds
// exactly what the two scans under each alone find together, counted by
// rule as they count them; under a limit it finds a prefix, in its own
// order, of what it finds without one. Checked on worked cases where
// findings pile up while an earlier one is still open, and on random text,
// with every core fed in pieces and through the file scan in small parts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core.h"
#include "core_run.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

const char *const CORES[] = {"plain", "portable", "sse2", "avx2", "neon"};

std::string repeat(const std::string &piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

const std::string TAG_BASE = utf8(0x1F3F4);
// Six tags that fit a flag, which wait for the cancel tag.
const std::string SIX_TAGS = utf8(0xE0067) + utf8(0xE0062) + utf8(0xE0065) +
                             utf8(0xE006E) + utf8(0xE0067) + utf8(0xE0031);
const std::string FLAG_ENGLAND = TAG_BASE + utf8(0xE0067) + utf8(0xE0062) +
                                 utf8(0xE0065) + utf8(0xE006E) + utf8(0xE0067) +
                                 utf8(0xE007F);
const std::string JOINER = utf8(0x200D);
const std::string MAN = utf8(0x1F468);

// What a scan found: its records, counts and where it ended.
struct Found {
  std::vector<BadByte> records;
  int64_t junk_count = 0;
  BadByte first = {};
  int64_t counts[RULE_COUNT] = {};
};

int rank_of(Rule rule) {
  return rule == Rule::BAD_BYTE ? static_cast<int>(RULE_COUNT)
                                : static_cast<int>(rule);
}

auto all_fields(const BadByte &record) {
  return std::make_tuple(record.offset, rank_of(record.rule), record.byte_value,
                         record.line, record.column);
}

std::string describe(const BadByte &record) {
  std::ostringstream out;
  out << "rule " << static_cast<int>(record.rule) << " @" << record.offset
      << " " << record.line << ":" << record.column << " ="
      << record.byte_value;
  return out.str();
}

std::vector<std::string> describe_all(const std::vector<BadByte> &records) {
  std::vector<std::string> lines;
  for (const BadByte &record : records)
    lines.push_back(describe(record));
  return lines;
}

std::vector<std::string> sorted(std::vector<BadByte> records) {
  std::sort(records.begin(), records.end(),
            [](const BadByte &a, const BadByte &b) {
              return all_fields(a) < all_fields(b);
            });
  return describe_all(records);
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// One way of scanning: a core fed in pieces, or the file scan.
using Scanner = Found (*)(const std::string &data, const ScanRules *rules,
                          const void *how);

// A core and the size of the pieces it is fed, as the file scan hands a core
// its reads; then the end of the file as the file scan judges it.
struct CoreFeed {
  ScanCore core;
  size_t piece;
};

Found feed_core(const std::string &data, const ScanRules *rules,
                const void *how) {
  const auto *feed = static_cast<const CoreFeed *>(how);
  static BadByte records[RECORDS_PER_BATCH];
  RecordBatch batch = {records, 0};
  ScanCursor cursor = {};
  Found found;
  const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
  bool limited = false;
  for (size_t start = 0; start < data.size() && !limited;) {
    const size_t size = std::min(feed->piece, data.size() - start);
    for (size_t done = 0; done < size && !limited;) {
      done +=
          feed->core(bytes + start + done, size - done, &cursor, rules, &batch);
      found.records.insert(found.records.end(), batch.records,
                           batch.records + batch.count);
      batch.count = 0;
      limited = cursor.junk_count >= rules->max_junk;
    }
    start += size;
  }
  if (!limited) {
    if (cursor.open_count != 0 || cursor.hidden.waiting_count != 0)
      close_open_bytes(&cursor, -1, rules, &batch);
    if (layout_rules_on(rules))
      layout_finish(&cursor, rules, &batch);
    found.records.insert(found.records.end(), batch.records,
                         batch.records + batch.count);
  }
  found.junk_count = cursor.junk_count;
  found.first = cursor.first;
  // As the file scan's outcome counts them: the bad bytes are the rest.
  int64_t bad_bytes = cursor.junk_count;
  for (size_t rule = 1; rule < RULE_COUNT; ++rule) {
    found.counts[rule] = cursor.layout.counts[rule];
    bad_bytes -= cursor.layout.counts[rule];
  }
  found.counts[static_cast<size_t>(Rule::BAD_BYTE)] = bad_bytes;
  return found;
}

// The file scan of a scratch file, on `threads` threads in parts of
// `part_size` bytes read `block_size` at a time.
struct FileFeed {
  const char *core;
  unsigned threads;
  int64_t part_size;
  size_t block_size;
  ScratchDir *dir;
};

Found scan_file(const std::string &data, const ScanRules *rules,
                const void *how) {
  const auto *feed = static_cast<const FileFeed *>(how);
  const std::string path = write_file(*feed->dir, "data", data);
  const PartPlan plan = {0, 1, feed->part_size, feed->block_size};
  ScanResult result = {};
  auto buffers = std::make_unique<ScanBuffers>();
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  const RecordSink sink = {keep_records, &result.records};
  result.outcome = scan_open_file(
      fd, static_cast<int64_t>(data.size()), rules, buffers.get(), sink,
      {.threads = feed->threads, .plan = &plan, .core = feed->core});
  close(fd);
  Found found;
  found.records = result.records;
  found.junk_count = result.outcome.junk_count;
  found.first = result.outcome.first;
  std::copy(std::begin(result.outcome.rule_counts),
            std::end(result.outcome.rule_counts), found.counts);
  return found;
}

struct Settings {
  LayoutRules layout;
  bool crlf = false;
  int64_t accept[2] = {-1, -1}; // values outside 0..255 accept nothing
  uint32_t allowed = 0;         // a hidden character allowed, or 0
};

ScanRules rules_for(const Settings &settings, bool layout, bool hidden,
                    int64_t max_junk = NO_LIMIT, bool collect = true) {
  TextRules text = {};
  text.utf8 = true;
  text.crlf = settings.crlf;
  if (layout)
    text.layout = settings.layout;
  text.hidden.on = hidden;
  if (settings.allowed != 0) {
    text.hidden.allowed[0] = settings.allowed;
    text.hidden.allowed_count = 1;
  }
  return make_text_scan_rules(std::span<const int64_t>(settings.accept),
                              max_junk, collect, text);
}

std::vector<int64_t> counts_of(const int64_t (&counts)[RULE_COUNT]) {
  return {std::begin(counts), std::end(counts)};
}

std::vector<int64_t> counts_of(const std::vector<BadByte> &records) {
  std::vector<int64_t> counts(RULE_COUNT);
  for (const BadByte &record : records)
    ++counts[static_cast<size_t>(record.rule)];
  return counts;
}

// File order, and at one offset the rules in their order with a bad byte
// last; a blank run at the end of the file is told once the end is known.
void expect_in_order(const std::vector<BadByte> &records) {
  int last_rank = -1;
  int64_t last_offset = -1;
  for (const BadByte &record : records) {
    if (record.rule == Rule::BLANK_AT_EOF)
      continue;
    const int rank = rank_of(record.rule);
    EXPECT_TRUE(record.offset > last_offset ||
                (record.offset == last_offset && rank >= last_rank))
        << describe(record);
    last_offset = record.offset;
    last_rank = rank;
  }
}

std::vector<BadByte> of_rule(const std::vector<BadByte> &records, Rule rule,
                             bool wanted) {
  std::vector<BadByte> kept;
  for (const BadByte &record : records)
    if ((record.rule == rule) == wanted)
      kept.push_back(record);
  return kept;
}

// Reports the first line that differs, and the counts.
void expect_same_lines(const std::vector<std::string> &expected,
                       const std::vector<std::string> &got,
                       const std::string &what) {
  if (expected == got)
    return;
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at])
    ++at;
  ADD_FAILURE() << what << ": " << expected.size() << " records against "
                << got.size() << "; at " << at << ", "
                << (at < expected.size() ? expected[at] : "none") << " against "
                << (at < got.size() ? got[at] : "none");
}

// A way of scanning and what it needs.
struct Way {
  Scanner scan;
  const void *how;
};

// The whole property for one text, one way of scanning, with the scans
// under each rule alone made `alone`'s way. Returns what the scan under
// both rules found.
Found expect_combination(const std::string &data, const Settings &settings,
                         Way way, Way alone,
                         const std::vector<int64_t> &limits) {
  const ScanRules both = rules_for(settings, true, true);
  const ScanRules layout_only = rules_for(settings, true, false);
  const ScanRules hidden_only = rules_for(settings, false, true);
  const Found all = way.scan(data, &both, way.how);
  const Found layout = alone.scan(data, &layout_only, alone.how);
  const Found hidden = alone.scan(data, &hidden_only, alone.how);

  // The bad bytes are the same in all three, since the hidden rule implies
  // UTF-8.
  expect_same_lines(sorted(of_rule(layout.records, Rule::BAD_BYTE, true)),
                    sorted(of_rule(hidden.records, Rule::BAD_BYTE, true)),
                    "bad bytes");
  std::vector<BadByte> union_of = layout.records;
  for (const BadByte &record : hidden.records)
    if (record.rule == Rule::HIDDEN_UNICODE)
      union_of.push_back(record);
  expect_same_lines(sorted(union_of), sorted(all.records), "union");
  std::vector<int64_t> counts = counts_of(layout.counts);
  counts[static_cast<size_t>(Rule::HIDDEN_UNICODE)] =
      hidden.counts[static_cast<size_t>(Rule::HIDDEN_UNICODE)];
  EXPECT_EQ(counts_of(all.counts), counts);
  EXPECT_EQ(counts_of(all.records), counts);
  EXPECT_EQ(all.junk_count, static_cast<int64_t>(all.records.size()));
  expect_in_order(all.records);
  if (!all.records.empty()) {
    EXPECT_EQ(describe(all.first), describe(all.records[0]));
  }

  // Under a limit, the first findings of the scan without one, in its order;
  // without records, their count, counts by rule and the first.
  const auto total = static_cast<int64_t>(all.records.size());
  for (const int64_t limit : limits) {
    if (limit < 1 || limit > total + 1)
      continue;
    const size_t kept = static_cast<size_t>(std::min(limit, total));
    const std::vector<BadByte> prefix(all.records.begin(),
                                      all.records.begin() + kept);
    const ScanRules limited = rules_for(settings, true, true, limit);
    const Found got = way.scan(data, &limited, way.how);
    expect_same_lines(describe_all(prefix), describe_all(got.records),
                      "limit " + std::to_string(limit));
    EXPECT_EQ(counts_of(got.counts), counts_of(prefix)) << "limit " << limit;
    const ScanRules quiet = rules_for(settings, true, true, limit, false);
    const Found counted = way.scan(data, &quiet, way.how);
    EXPECT_TRUE(counted.records.empty());
    EXPECT_EQ(counted.junk_count, static_cast<int64_t>(kept))
        << "limit " << limit;
    EXPECT_EQ(counts_of(counted.counts), counts_of(prefix))
        << "limit " << limit;
    if (kept > 0) {
      EXPECT_EQ(describe(counted.first), describe(prefix[0]));
    }
  }
  return all;
}

std::vector<int64_t> limits_for(size_t total) {
  const auto n = static_cast<int64_t>(total);
  return {1, 2, 3, n / 2, n - 1, n, n + 1};
}

LayoutRules every_rule(int64_t longest, IndentRule indent) {
  LayoutRules rules;
  rules.trailing_whitespace = true;
  rules.blank_at_eof = true;
  rules.line_ends = LineEndRule::SAME;
  rules.final_line_feed = FinalLineFeed::FORBID;
  rules.bom = ByteOrderMark::REQUIRE;
  rules.max_line_length = longest;
  rules.indent = indent;
  rules.tab_width = 2;
  return rules;
}

LayoutRules trailing_only() {
  LayoutRules rules;
  rules.trailing_whitespace = true;
  return rules;
}

LayoutRules longest_only(int64_t columns) {
  LayoutRules rules;
  rules.max_line_length = columns;
  return rules;
}

// Texts in which findings pile up while one before them is still open,
// each with how many findings the scan under both rules makes.
struct Pile {
  const char *name;
  std::string data;
  Settings settings;
  size_t findings;
};

const std::vector<Pile> PILES = {
    // A carriage return that is a bad byte keeps the next byte's line end
    // open, one after the other.
    {"forty bad carriage returns in a row",
     "a" + std::string(40, '\r') + "\n",
     {trailing_only()},
     40},
    {"lone carriage returns among spaces, under CR LF",
     "x" + repeat(" \r", 30) + "\n",
     {every_rule(0, IndentRule::ANY), true},
     1 + 29 + 1 + 1},
    {"lone carriage returns in an indentation by spaces",
     repeat("  \r", 25) + "x\n",
     {every_rule(3, IndentRule::TABS)},
     1 + 1 + 25 + 1 + 1},
    {"bad bytes and hidden characters between carriage returns",
     repeat("\r\x01\r" + utf8(0x202E), 12) + "\n",
     {every_rule(5, IndentRule::SPACES)},
     1 + 12 * 4 + 1 + 1},
    // Hidden characters wait for the character after them, and the
    // column too many can fall among them.
    {"a column too many among tags that fit no flag",
     "ab" + TAG_BASE + SIX_TAGS + "x\n",
     {longest_only(4)},
     6 + 1},
    {"a column too many right after a joiner that stays one",
     "abc" + MAN + JOINER + utf8(0xE9) + "\n",
     {longest_only(5)},
     1 + 1},
    {"tags ended by a bad byte, then by an ill-formed character",
     repeat("ab" + TAG_BASE + SIX_TAGS + "\x01" + TAG_BASE + SIX_TAGS +
                "\xF3\xA0\x80\n",
            5),
     {every_rule(3, IndentRule::TABS)},
     1 + 5 * (1 + 6 + 1 + 6 + 3) + 1},
    {"a flag is no finding, its near misses are",
     repeat(FLAG_ENGLAND + " " + TAG_BASE + SIX_TAGS.substr(0, 8) + " \n", 6),
     {every_rule(6, IndentRule::SPACES)},
     1 + 6 * (1 + 2 + 1) + 1},
    // The mark, a space before a tab, a column too many, an indentation by
    // spaces and trailing white space at the run; the carriage return, the
    // hidden character, the line end and the final line feed.
    {"every finding a run of spaces and tabs holds, at the start",
     "  \t  \r\n" + utf8(0x202E) + "\n",
     {every_rule(2, IndentRule::TABS)},
     5 + 1 + 1 + 1 + 1},
    {"a byte order mark decided late, with a hidden character after it",
     "\xEF\xBB" + utf8(0x200B) + " \t\r\n",
     {every_rule(1, IndentRule::TABS)},
     1 + 2 + 1 + 1 + 1 + 1 + 1},
};

TEST(LayoutHiddenTest, PiledFindingsAreAllCountedInOrder) {
  for (const Pile &pile : PILES) {
    SCOPED_TRACE(pile.name);
    for (const char *name : CORES) {
      const ScanCore core = scan_core_named(name);
      if (core == nullptr)
        continue;
      SCOPED_TRACE(name);
      for (const size_t piece : {pile.data.size(), size_t{1}, size_t{5}}) {
        const CoreFeed feed = {core, piece};
        const ScanRules rules = rules_for(pile.settings, true, true);
        const Found all = expect_combination(
            pile.data, pile.settings, {feed_core, &feed}, {feed_core, &feed},
            limits_for(feed_core(pile.data, &rules, &feed).records.size()));
        EXPECT_EQ(all.records.size(), pile.findings) << "pieces of " << piece;
      }
    }
  }
}

// Text for both rules: lines with trailing white space, indentation, CR LF
// and lone carriage returns, long lines, bad bytes, hidden characters,
// joiners and tags that wait, and the sequences that exempt them.
std::string random_text(std::mt19937 *random, size_t length) {
  static const std::vector<std::string> PIECES = {
      "a",
      "word ",
      "text\n",
      " ",
      "\t",
      "  ",
      "\n",
      "\n\n",
      "\r\n",
      "\r",
      "\r\r\r",
      " \r \r",
      " \n",
      "\t\r\n",
      "\x01",
      "\x80",
      "\xEF\xBB\xBF",
      utf8(0xE9),
      utf8(0x20AC),
      utf8(0x202E),
      utf8(0x200B),
      utf8(0x200C),
      utf8(0xFEFF),
      utf8(0x00AD),
      JOINER,
      MAN + JOINER,
      MAN + JOINER + MAN,
      utf8(0x0915) + utf8(0x094D) + JOINER,
      TAG_BASE,
      SIX_TAGS.substr(0, 4 * (1 + (length % 6))),
      TAG_BASE + SIX_TAGS,
      FLAG_ENGLAND,
      utf8(0xE007F),
      "\xE2\x80",
      "\xF3\xA0",
      "\xC2\x85",
  };
  std::string text;
  if ((*random)() % 5 == 0)
    text = "\xEF\xBB\xBF";
  while (text.size() < length) {
    const uint32_t pick = (*random)() % (PIECES.size() + 6);
    if (pick < PIECES.size())
      text += PIECES[pick];
    else if (pick < PIECES.size() + 2)
      text += std::string(1 + (*random)() % 20, 'q');
    else if (pick < PIECES.size() + 4)
      text += std::string(1 + (*random)() % 12, ' ');
    else
      text += TAG_BASE + SIX_TAGS.substr(0, 4 * ((*random)() % 7));
  }
  return text;
}

Settings random_settings(std::mt19937 *random) {
  Settings settings;
  LayoutRules &rules = settings.layout;
  rules.trailing_whitespace = (*random)() % 2 == 0;
  rules.blank_at_eof = (*random)() % 2 == 0;
  rules.line_ends = static_cast<LineEndRule>((*random)() % 3);
  rules.final_line_feed = static_cast<FinalLineFeed>((*random)() % 3);
  rules.cr_line_ends = (*random)() % 4 == 0;
  rules.bom = static_cast<ByteOrderMark>((*random)() % 3);
  const int64_t lengths[] = {0, 1, 2, 3, 5, 9, 20, 70};
  rules.max_line_length = lengths[(*random)() % std::size(lengths)];
  rules.indent = static_cast<IndentRule>((*random)() % 3);
  rules.tab_width = 1 + (*random)() % 4;
  // Some layout rule is on, or the scan under both is the hidden one.
  const ScanRules probe = rules_for(settings, true, false);
  if (!layout_rules_on(&probe))
    rules.trailing_whitespace = true;
  settings.crlf = (*random)() % 2 == 0;
  if ((*random)() % 3 == 0)
    settings.accept[0] = 13;
  if ((*random)() % 4 == 0)
    settings.allowed = (*random)() % 2 == 0 ? 0x200B : 0x200D;
  return settings;
}

// The bound the store of held records is sized by: once a byte is judged,
// at most LAYOUT_HELD_AFTER_BYTE records wait, on the texts above and on
// random text, byte by byte.
TEST(LayoutHiddenTest, HeldRecordsStayWithinTheirBound) {
  std::mt19937 random(71);
  std::vector<std::pair<std::string, Settings>> texts;
  for (const Pile &pile : PILES)
    texts.emplace_back(pile.data, pile.settings);
  for (int round = 0; round < 300; ++round)
    texts.emplace_back(random_text(&random, 1 + random() % 300),
                       random_settings(&random));
  size_t most = 0;
  for (const auto &[data, settings] : texts) {
    const ScanRules rules = rules_for(settings, true, true);
    static BadByte records[RECORDS_PER_BATCH];
    RecordBatch batch = {records, 0};
    ScanCursor cursor = {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    for (size_t at = 0; at < data.size(); ++at) {
      scan_block_plain(bytes + at, 1, &cursor, &rules, &batch);
      batch.count = 0;
      most = std::max<size_t>(most, cursor.layout.held_count);
      ASSERT_LE(cursor.layout.held_count, LAYOUT_HELD_AFTER_BYTE)
          << "at " << at << ", " << hex(data);
    }
  }
  // The texts reach it.
  EXPECT_EQ(most, LAYOUT_HELD_AFTER_BYTE);
}

TEST(LayoutHiddenTest, EveryCoreFindsTheUnionOfBothRules) {
  std::mt19937 random(61);
  for (int round = 0; round < 250; ++round) {
    const std::string data = random_text(&random, 1 + random() % 400);
    const Settings settings = random_settings(&random);
    const size_t pieces[] = {1, 7, 64, 65, 200, 1000};
    const size_t piece = pieces[random() % std::size(pieces)];
    const int64_t limit = 1 + random() % 30;
    for (const char *name : CORES) {
      const ScanCore core = scan_core_named(name);
      if (core == nullptr)
        continue;
      const CoreFeed feed = {core, piece};
      expect_combination(data, settings, {feed_core, &feed}, {feed_core, &feed},
                         {1, limit});
      ASSERT_FALSE(HasFailure()) << name << ", round " << round << ", piece "
                                 << piece << ", " << hex(data);
    }
  }
}

// Long lines of clean text, which the fast cores take eight blocks at a
// time under layout rules, with one piece that is or may be hidden at each
// place of a stretch: every core finds what the reference core finds, and
// that is the union of both rules'.
TEST(LayoutHiddenTest, HiddenCharactersInsideFastStretches) {
  std::string text_run;
  while (text_run.size() < 1400)
    text_run += utf8(0x201C) + "word" + utf8(0x201D) + " " + utf8(0x0436) +
                utf8(0xE9) + " " + utf8(0x2014) + " " + utf8(0x6587) +
                utf8(0x2026) + " and some more words\n";
  Settings settings;
  settings.layout = every_rule(80, IndentRule::TABS);
  settings.layout.bom = ByteOrderMark::ANY;
  const ScanRules both = rules_for(settings, true, true);
  const CoreFeed reference = {scan_block_plain, SIZE_MAX};
  for (const std::string &piece :
       {utf8(0x202E), utf8(0x200B), utf8(0xE0041), MAN + JOINER + MAN,
        MAN + JOINER + "x", FLAG_ENGLAND, TAG_BASE + SIX_TAGS.substr(0, 8)}) {
    for (size_t position = 500; position <= 1100; position += 11) {
      std::string data = text_run;
      data.insert(position, piece);
      const Found expected = expect_combination(
          data, settings, {feed_core, &reference}, {feed_core, &reference}, {});
      for (const char *name : CORES) {
        const ScanCore core = scan_core_named(name);
        if (core == nullptr)
          continue;
        // Whole, or cut inside a stride.
        const CoreFeed feed = {core, position % 2 == 0 ? SIZE_MAX : 700};
        expect_same_lines(describe_all(expected.records),
                          describe_all(feed_core(data, &both, &feed).records),
                          name);
      }
      ASSERT_FALSE(HasFailure()) << "at " << position << ", " << hex(piece);
    }
  }
}

class LayoutHiddenFileTest : public ScratchTest {};

// The file scan, on one thread and in parts of a few bytes read a few at a
// time, so that lines, waiting characters and held findings meet every
// kind of edge. The cores take turns: each one's blocks are checked against
// the reference above, and the parts' threads cost more time than a scan.
TEST_F(LayoutHiddenFileTest, FileScansInPartsFindTheUnionOfBothRules) {
  std::vector<const char *> cores;
  for (const char *core : CORES)
    if (scan_core_named(core) != nullptr)
      cores.push_back(core);
  const CoreFeed reference = {scan_block_plain, SIZE_MAX};
  std::mt19937 random(67);
  for (int round = 0; round < 80; ++round) {
    const std::string data = random_text(&random, 80 + random() % 420);
    const Settings settings = random_settings(&random);
    const int64_t limit = 1 + random() % 30;
    const FileFeed feed = {cores[static_cast<size_t>(round) % cores.size()],
                           random() % 4 == 0 ? 1u : 3u,
                           static_cast<int64_t>(16 + random() % 200),
                           1 + random() % 40, &dir};
    const std::vector<int64_t> limits = {random() % 3 == 0 ? 1 : limit};
    const Found all = expect_combination(data, settings, {scan_file, &feed},
                                         {feed_core, &reference}, limits);
    // In the reference core's order too.
    const ScanRules both = rules_for(settings, true, true);
    expect_same_lines(describe_all(feed_core(data, &both, &reference).records),
                      describe_all(all.records), "order");
    ASSERT_FALSE(HasFailure())
        << feed.core << ", round " << round << ", " << feed.threads
        << " threads, parts of " << feed.part_size << ", reads of "
        << feed.block_size << ", " << hex(data);
  }
}

// Tags that wait for the next part at a part's end, in a part that has no
// finding of its own: the calling thread takes the part's state whole and
// decides them, and the line's columns go on from them (under UTF-8 the
// bytes of a tag after its first take no column).
TEST_F(LayoutHiddenFileTest, TagsWaitingAtAPartsEnd) {
  const std::string clean = repeat("clean text\n", 4);
  const std::string data =
      clean + "ab" + TAG_BASE + SIX_TAGS.substr(0, 12) + "cdefghij\n" + clean;
  Settings settings;
  settings.layout = longest_only(10);
  const ScanRules both = rules_for(settings, true, true);
  const CoreFeed reference = {scan_block_plain, SIZE_MAX};
  const Found expected = feed_core(data, &both, &reference);
  // Three tags that fit no flag, and the column too many at "g".
  ASSERT_EQ(describe_all(expected.records),
            describe_all({{0xE0067, 50, 5, 7, Rule::HIDDEN_UNICODE},
                          {0xE0062, 54, 5, 11, Rule::HIDDEN_UNICODE},
                          {0xE0065, 58, 5, 15, Rule::HIDDEN_UNICODE},
                          {'g', 66, 5, 23, Rule::LONG_LINE}}));
  // Parts that end among the tags, at 50 to 62, or around them.
  for (int64_t part_size = 22; part_size <= 64; ++part_size) {
    const FileFeed feed = {"plain", 2, part_size,
                           1 + static_cast<size_t>(part_size % 7), &dir};
    const Found got = scan_file(data, &both, &feed);
    expect_same_lines(describe_all(expected.records), describe_all(got.records),
                      "parts of " + std::to_string(part_size));
    EXPECT_EQ(counts_of(got.counts), counts_of(expected.counts));
  }
}

} // namespace
