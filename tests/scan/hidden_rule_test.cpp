// The hidden-character rule in the scan library: the reference core's
// verdicts on worked examples, the tables behind the fast cores' candidate
// search against the rule itself, every fast core against the reference
// however the data is cut into calls, and the file scan on one thread and
// in parts against the reference.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "core_run.h"
#include "hidden.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

const char *const FAST_CORES[] = {"portable", "sse2", "avx2", "neon"};

// Text written with code points: each U+XXXX in `text` stands for its
// character.
std::string text(const std::string &written) {
  std::string out;
  for (size_t i = 0; i < written.size();) {
    if (written.compare(i, 2, "U+") == 0) {
      size_t end = i + 2;
      while (end < written.size() && isxdigit(written[end]))
        ++end;
      out += utf8(static_cast<uint32_t>(
          std::stoul(written.substr(i + 2, end - i - 2), nullptr, 16)));
      i = end;
    } else {
      out += written[i++];
    }
  }
  return out;
}

const std::string FLAG_ENGLAND =
    text("U+1F3F4U+E0067U+E0062U+E0065U+E006EU+E0067U+E007F");
const std::string FAMILY = text("U+1F468U+200DU+1F469U+200DU+1F467");
const std::string RAINBOW_FLAG = text("U+1F3F3U+FE0FU+200DU+1F308");
const std::string KEYCAP = text("#U+FE0FU+20E3");
const std::string SKIN_TONE_COOK = text("U+1F469U+1F3FDU+200DU+1F373");

ScanRules hidden_rules(int64_t max_junk = NO_LIMIT, bool collect = true,
                       bool crlf = false) {
  TextRules text_rules = {};
  text_rules.hidden.on = true;
  text_rules.crlf = crlf;
  return make_text_scan_rules({}, max_junk, collect, text_rules);
}

// What a run leaves: its records and its final cursor.

std::string describe(const BadByte &bad) {
  std::ostringstream out;
  out << (bad.rule == Rule::HIDDEN_UNICODE ? "hidden " : "byte ")
      << bad.byte_value << " at " << bad.offset << " line " << bad.line
      << " column " << bad.column;
  return out.str();
}

std::string describe(const CoreRun &run) {
  std::ostringstream out;
  out << "end " << run.cursor.offset << " line " << run.cursor.line
      << " column " << run.cursor.column << " junk " << run.cursor.junk_count;
  if (run.cursor.junk_count > 0)
    out << " first " << describe(run.cursor.first);
  for (const BadByte &bad : run.records)
    out << "\n" << describe(bad);
  return out.str();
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

// The reference's findings in `data`, as "U+XXXX@offset" or "0xNN@offset".
std::string findings(const std::string &data) {
  const ScanRules rules = hidden_rules();
  const CoreRun run = run_core(scan_block_plain, data, &rules, 0);
  std::ostringstream out;
  for (const BadByte &bad : run.records) {
    char value[16];
    snprintf(value, sizeof value,
             bad.rule == Rule::HIDDEN_UNICODE ? "U+%04llX" : "0x%02llX",
             static_cast<unsigned long long>(bad.byte_value));
    out << (out.tellp() > 0 ? " " : "") << value << "@" << bad.offset;
  }
  return out.str();
}

struct WorkedExample {
  const char *name;
  std::string data;
  const char *expected;
};

TEST(HiddenRuleTest, WorkedExamples) {
  const WorkedExample examples[] = {
      {"right-to-left override", text("a U+202E b"), "U+202E@2"},
      {"every bidi control", text("U+061CU+200EU+200FU+202AU+2066U+2069"),
       "U+061C@0 U+200E@2 U+200F@5 U+202A@8 U+2066@11 U+2069@14"},
      {"zero width space, word joiner, soft hyphen",
       text("xU+200BzU+2060yU+00AD"), "U+200B@1 U+2060@5 U+00AD@9"},
      {"format characters of four bytes", text("U+110BDU+1D173U+E0001"),
       "U+110BD@0 U+1D173@4 U+E0001@8"},
      {"byte order mark at offset 0", text("U+FEFFx"), ""},
      {"byte order mark later", text("xU+FEFF"), "U+FEFF@1"},
      {"zero width non-joiner", text("U+0645U+200CU+0627"), ""},
      {"near misses", text("U+201CquotedU+201D U+2014 U+2026 U+00A0 U+2019"),
       ""},
      {"ZWJ family", FAMILY, ""},
      {"ZWJ after FE0F", RAINBOW_FLAG, ""},
      {"ZWJ after a skin tone", SKIN_TONE_COOK, ""},
      {"keycap", KEYCAP, ""},
      {"England's flag", FLAG_ENGLAND, ""},
      {"ZWJ between letters", text("xU+200Dz"), "U+200D@1"},
      {"ZWJ after a Malayalam virama", text("U+0D23U+0D4DU+200D x"), ""},
      {"ZWJ after a Devanagari virama", text("U+0915U+094DU+200DU+0937"), ""},
      {"ZWJ after a vowel sign", text("U+0915U+093FU+200D"), "U+200D@6"},
      {"ZWJ after an emoji, before a letter", text("U+1F468U+200Dz"),
       "U+200D@4"},
      {"ZWJ before an emoji, after a letter", text("xU+200DU+1F468"),
       "U+200D@1"},
      {"ZWJ after an emoji at the end", text("U+1F468U+200D"), "U+200D@4"},
      {"ZWJ after an emoji, before a bad byte", text("U+1F468U+200D\xFF"),
       "U+200D@4 0xFF@7"},
      {"two ZWJ", text("U+1F468U+200DU+200DU+1F469"), "U+200D@4 U+200D@7"},
      {"ZWJ after digit with FE0F", text("1U+FE0FU+200DU+1F468"), ""},
      {"ZWJ after ASCII emoji without FE0F", text("1U+200DU+1F468"),
       "U+200D@1"},
      {"tags without a base", text("xU+E0067U+E0062U+E007F"),
       "U+E0067@1 U+E0062@5 U+E007F@9"},
      {"tags after another emoji", text("U+1F600U+E0067U+E0062U+E0065U+E007F"),
       "U+E0067@4 U+E0062@8 U+E0065@12 U+E007F@16"},
      {"flag without its cancel tag",
       text("U+1F3F4U+E0067U+E0062U+E0065U+E006E."),
       "U+E0067@4 U+E0062@8 U+E0065@12 U+E006E@16"},
      {"flag tags too short", text("U+1F3F4U+E0067U+E0062U+E007F"),
       "U+E0067@4 U+E0062@8 U+E007F@12"},
      {"flag tags too long",
       text("U+1F3F4U+E0061U+E0062U+E0063U+E0064U+E0065U+E0066U+E0067U+E007F"),
       "U+E0061@4 U+E0062@8 U+E0063@12 U+E0064@16 U+E0065@20 U+E0066@24 "
       "U+E0067@28 U+E007F@32"},
      {"capital tag letter in a flag",
       text("U+1F3F4U+E0041U+E0062U+E0063U+E007F"),
       "U+E0041@4 U+E0062@8 U+E0063@12 U+E007F@16"},
      {"tag letters smuggling text", text("okU+E0068U+E0069"),
       "U+E0068@2 U+E0069@6"},
      {"flag, then a lone tag", FLAG_ENGLAND + text("U+E0061"), "U+E0061@28"},
      {"C1 control beside", text("U+202E\xC2\x85"), "U+202E@0 0xC2@3 0x85@4"},
      {"cut hidden character", "\xE2\x80", "0xE2@0 0x80@1"},
  };
  for (const WorkedExample &example : examples)
    EXPECT_EQ(findings(example.data), example.expected) << example.name;
}

// An allowed code point is no finding anywhere, and a joiner allowed is not
// held back either; the others are still found.
TEST(HiddenRuleTest, AllowedCodePoints) {
  TextRules text_rules = {};
  text_rules.hidden.on = true;
  text_rules.hidden.allowed[0] = 0x200B;
  text_rules.hidden.allowed[1] = 0x200D;
  text_rules.hidden.allowed_count = 2;
  const ScanRules rules = make_text_scan_rules({}, NO_LIMIT, true, text_rules);
  const std::string data = text("xU+200BzU+1F468U+200D.U+2060");
  for (const char *name : {"plain", "portable", "sse2", "avx2", "neon"}) {
    const ScanCore core = scan_core_named(name);
    if (core == nullptr)
      continue;
    const CoreRun run = run_core(core, data, &rules, 0);
    ASSERT_EQ(run.records.size(), 1u) << name;
    EXPECT_EQ(describe(run.records[0]), "hidden 8288 at 13 line 1 column 14")
        << name;
  }
}

TEST(HiddenRuleTest, LineAndColumnOfEachFinding) {
  const ScanRules rules = hidden_rules();
  const std::string data = text("ab\nxyU+202Ezz\nU+1F468U+200D\n");
  const CoreRun run = run_core(scan_block_plain, data, &rules, 0);
  ASSERT_EQ(run.records.size(), 2u);
  EXPECT_EQ(describe(run.records[0]), "hidden 8238 at 5 line 2 column 3");
  EXPECT_EQ(describe(run.records[1]), "hidden 8205 at 15 line 3 column 5");
}

// The bits that the lookups of three bytes in a row (the AVX2 core's check
// inside its UTF-8 check) share; a form of two bytes is followed by 'a'.
uint8_t group_bits(const std::string &form) {
  const std::string bytes = form + "a";
  const auto nibbles = [&bytes](size_t i, const uint8_t(&low)[16],
                                const uint8_t(&high)[16]) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    return static_cast<uint8_t>(low[byte & 15] & high[byte >> 4]);
  };
  const HiddenTables &t = HIDDEN_TABLES;
  return nibbles(0, t.lead_low, t.lead_high) &
         nibbles(1, t.second_low, t.second_high) &
         nibbles(2, t.third_low, t.third_high);
}

// The tables the fast cores look candidates up in hold every character the
// rule reports, and may_be_hidden leaves out only characters that are not.
TEST(HiddenRuleTest, CandidateTablesCoverTheRule) {
  for (uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF)
      continue;
    const std::string form = utf8(cp);
    const auto *p = reinterpret_cast<const unsigned char *>(form.data());
    const bool lead = HIDDEN_TABLES.leads[p[0]];
    const bool vector_lead = (HIDDEN_TABLES.by_low[p[0] & 15] &
                              HIDDEN_TABLES.by_high[p[0] >> 4]) != 0;
    ASSERT_EQ(lead, vector_lead) << std::hex << cp;
    if (hidden_class(cp) != HiddenClass::NONE || cp == 0x200D) {
      ASSERT_TRUE(lead) << std::hex << cp;
      ASSERT_TRUE(may_be_hidden(p)) << std::hex << cp;
      ASSERT_NE(group_bits(form), 0) << std::hex << cp;
    } else if (lead && form.size() < 4) {
      ASSERT_FALSE(may_be_hidden(p)) << std::hex << cp;
    }
  }
  EXPECT_FALSE(may_be_hidden(
      reinterpret_cast<const unsigned char *>("\xE2\x80\x9C"))); // curly quote
  // The three-byte lookups leave out the near misses of common text, which
  // would otherwise send its stretches the slow way: curly quotes, dashes,
  // the ellipsis, emoji, Devanagari, fullwidth forms, the replacement
  // character, hiragana.
  for (const uint32_t cp :
       {0x201C, 0x2019, 0x2014, 0x2013, 0x2026, 0x2022, 0x1F600, 0x1F468,
        0x0915, 0xFF0C, 0xFFFD, 0x3060, 0x00E9, 0x00A0, 0x0627, 0x0436, 0x6587})
    EXPECT_EQ(group_bits(utf8(cp)), 0) << std::hex << cp;
  // The AVX2 core's vector look at general punctuation knows the rows E2 80
  // and E2 81 only.
  for (int second = 0x82; second <= 0xBF; ++second)
    EXPECT_EQ(HIDDEN_TABLES.third_bytes[PUNCTUATION_LEAD & 0x0F][second & 0x3F],
              0u)
        << std::hex << second;
}

TEST(HiddenRuleTest, ClassesNamesAndVersion) {
  EXPECT_EQ(hidden_class(0x202E), HiddenClass::BIDI);
  EXPECT_EQ(hidden_class(0x200B), HiddenClass::FORMAT);
  EXPECT_EQ(hidden_class(0xE0041), HiddenClass::TAG);
  EXPECT_EQ(hidden_class(0xE0000), HiddenClass::TAG); // unassigned
  EXPECT_EQ(hidden_class(0x200C), HiddenClass::NONE);
  EXPECT_EQ(hidden_class(0xFE0F), HiddenClass::NONE);
  EXPECT_EQ(hidden_class(0x0041), HiddenClass::NONE);
  EXPECT_STREQ(hidden_class_id(HiddenClass::BIDI), "bidi");
  EXPECT_STREQ(hidden_unicode_version(), "15.0.0");
  EXPECT_STREQ(hidden_emoji_version(), "15.0");
  EXPECT_STREQ(hidden_name(0xE0000), "");
  EXPECT_STREQ(hidden_name(0x41), "");
#if !defined(TIDYSCAN_NO_HIDDEN_NAMES)
  EXPECT_STREQ(hidden_name(0x202E), "RIGHT-TO-LEFT OVERRIDE");
  EXPECT_STREQ(hidden_name(0xE0041), "TAG LATIN CAPITAL LETTER A");
#endif
}

// Pieces of text that the rule judges, and near misses of each lead byte.
const std::vector<std::string> PIECES = {
    text("U+202E"),
    text("U+200B"),
    text("U+200D"),
    text("U+200C"),
    text("U+FEFF"),
    text("U+00AD"),
    text("U+061C"),
    text("U+06DD"),
    text("U+070F"),
    text("U+0890"),
    text("U+180E"),
    text("U+2066"),
    text("U+FFF9"),
    text("U+110BD"),
    text("U+13430"),
    text("U+1BCA0"),
    text("U+1D173"),
    text("U+E0001"),
    text("U+E0067"),
    text("U+E007F"),
    text("U+1F3F4"),
    text("U+1F468"),
    text("U+FE0F"),
    text("U+1F3FD"),
    text("U+201C"),
    text("U+2014"),
    text("U+2026"),
    text("U+00A0"),
    text("U+00E9"),
    text("U+0627"),
    text("U+0915"),
    text("U+FF01"),
    text("U+1F600"),
    FAMILY,
    FLAG_ENGLAND,
    RAINBOW_FLAG,
    KEYCAP,
    "a",
    " ",
    "\n",
    "\r\n",
    "\xE2\x80",
    "\xFF",
    "\xF3\xA0",
};

std::string random_pieces(std::mt19937 *random, size_t length) {
  std::string out;
  while (out.size() < length)
    out += PIECES[(*random)() % PIECES.size()];
  return out;
}

struct Mode {
  const char *name;
  int64_t max_junk;
  bool collect;
};

const Mode MODES[] = {
    {"every record", NO_LIMIT, true},
    {"limit 1", 1, true},
    {"limit 3, count only", 3, false},
};

void expect_cores_agree(const std::string &data, const ScanRules *rules,
                        const std::vector<size_t> &pieces) {
  const std::string expected =
      describe(run_core(scan_block_plain, data, rules, 0));
  for (const char *name : FAST_CORES) {
    const ScanCore core = scan_core_named(name);
    if (core == nullptr)
      continue;
    for (const size_t piece : pieces)
      ASSERT_EQ(describe(run_core(core, data, rules, piece)), expected)
          << name << ", pieces of " << piece << ", " << hex(data);
  }
}

// Each piece at every position around the second block's edges, alone in
// ASCII, inside text of near misses and after an emoji and a joiner, the
// data whole and cut inside blocks.
TEST(HiddenRuleTest, EveryCoreAgreesWithTheReferenceOnEveryPiece) {
  std::string near_misses;
  while (near_misses.size() < 200)
    near_misses += text("U+201CxU+2014U+201D U+00E9");
  for (const Mode &mode : MODES) {
    SCOPED_TRACE(mode.name);
    const ScanRules rules = hidden_rules(mode.max_junk, mode.collect);
    for (const std::string &piece : PIECES)
      for (const std::string &context :
           {std::string(140, 'x'), near_misses,
            text("U+1F468U+200D") + std::string(130, 'y')})
        for (size_t position = 34; position <= 134; ++position) {
          if (position == 70)
            position = 98; // past the middle of the second block
          std::string data = context;
          data.insert(std::min(position, data.size()), piece);
          expect_cores_agree(data, &rules, {0, 61});
          if (testing::Test::HasFatalFailure())
            return;
        }
  }
}

// Past a stretch of eight blocks of text, which the AVX2 core checks at
// once: each piece at each place of a stretch of near misses and letters.
TEST(HiddenRuleTest, EveryCoreAgreesWithTheReferenceInsideLongText) {
  std::string text_run;
  while (text_run.size() < 1400)
    text_run += text("U+201CwordU+201D U+0436U+00E9 U+2014 U+6587U+2026\n");
  const ScanRules rules = hidden_rules();
  for (const std::string &piece :
       {text("U+202E"), text("U+200B"), text("U+00AD"), text("U+E0041"), FAMILY,
        text("U+1F468U+200Dx"), FLAG_ENGLAND}) {
    for (size_t position = 500; position <= 1100; position += 7) {
      std::string data = text_run;
      data.insert(position, piece);
      expect_cores_agree(data, &rules, {0, 700});
      if (HasFatalFailure())
        return;
    }
  }
}

// Where the AVX2 core's check of three bytes in a row meets the edges of
// its blocks and stretches: each piece just before, across and just after
// every block edge of text of near misses, whose stretches otherwise go the
// fast way; the pieces that start in a stretch's last two bytes are looked
// at one by one, and one open there is seen by the next stretch. The near
// misses that the lookups let through (U+200A, U+2065) and the forms of two,
// three and four bytes.
TEST(HiddenRuleTest, EveryCoreAgreesWithTheReferenceAtStretchEdges) {
  std::string text_run;
  while (text_run.size() < 1300)
    text_run += text("U+201CwordU+201D U+0436U+00E9 U+2014 U+6587U+2026 "
                     "U+1F600\n");
  const ScanRules rules = hidden_rules();
  for (const std::string &piece :
       {text("U+00AD"), text("U+061C"), text("U+200B"), text("U+2066"),
        text("U+FEFF"), text("U+E0041"), text("U+1D173"), text("U+200A"),
        text("U+2065"), FAMILY, FLAG_ENGLAND}) {
    for (size_t edge = 448; edge <= 1088; edge += 64) {
      for (size_t position = edge - 4; position <= edge + 1; ++position) {
        std::string data = text_run;
        data.insert(position, piece);
        expect_cores_agree(data, &rules, {0, 517});
        if (HasFatalFailure())
          return;
      }
    }
  }
}

TEST(HiddenRuleTest, EveryCoreAgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(26);
  for (int round = 0; round < 400; ++round) {
    const std::string data = random_pieces(&random, 1 + random() % 500);
    const Mode &mode = MODES[random() % std::size(MODES)];
    const ScanRules rules =
        hidden_rules(mode.max_junk, mode.collect, random() % 2 == 0);
    const size_t piece = random() % 3 == 0 ? 0 : 1 + random() % 100;
    expect_cores_agree(data, &rules, {piece});
    if (HasFatalFailure())
      return;
  }
}

// A batch nearly full when hidden characters wait: no core takes a byte
// that could decide more records than the batch has room for (three open
// bytes, six waiting tags and the byte's own).
TEST(HiddenRuleTest, WaitingCharactersNeverOverfillTheBatch) {
  std::string data;
  for (int i = 0; i < 60; ++i)
    data += FLAG_ENGLAND.substr(0, 4 + 4 * (i % 6)) + "\x01";
  const ScanRules rules = hidden_rules();
  for (const char *name : {"plain", "portable", "sse2", "avx2", "neon"}) {
    const ScanCore core = scan_core_named(name);
    if (core == nullptr)
      continue;
    std::vector<BadByte> records(RECORDS_PER_BATCH + 64);
    RecordBatch found = {records.data(), 0};
    ScanCursor cursor = {};
    size_t total = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    for (size_t done = 0; done < data.size();) {
      found.count = RECORDS_PER_BATCH - 10;
      done += core(bytes + done, data.size() - done, &cursor, &rules, &found);
      ASSERT_LE(found.count, RECORDS_PER_BATCH) << name;
      total += found.count - (RECORDS_PER_BATCH - 10);
    }
    // Each group: its tags, which the control byte ends, and that byte.
    EXPECT_EQ(total, 60u + 10u * (0 + 1 + 2 + 3 + 4 + 5)) << name;
  }
}

class HiddenFileScanTest : public ScratchTest {
protected:
  ScanResult scan(const std::string &path, int64_t size, const ScanRules *rules,
                  const char *core, unsigned threads, const PartPlan *plan) {
    return scan_path(path, size, rules, threads, plan, false, core);
  }

  void expect_reference(const std::string &data, const ScanRules *rules,
                        const PartPlan *plan) {
    const std::string path = file("data", data);
    const auto size = static_cast<int64_t>(data.size());
    const ScanResult expected = scan(path, size, rules, "plain", 1, nullptr);
    const CoreRun direct = run_core(scan_block_plain, data, rules, 0);
    ASSERT_EQ(
        describe(direct.records.empty() ? BadByte{} : direct.records[0]),
        describe(expected.records.empty() ? BadByte{} : expected.records[0]));
    for (const char *core : {"plain", "portable", "avx2", "neon"}) {
      if (scan_core_named(core) == nullptr)
        continue;
      SCOPED_TRACE(core);
      for (const unsigned threads : {1u, 3u}) {
        const ScanResult got = scan(path, size, rules, core, threads, plan);
        expect_same(expected, got);
        EXPECT_TRUE(std::equal(std::begin(expected.outcome.rule_counts),
                               std::end(expected.outcome.rule_counts),
                               std::begin(got.outcome.rule_counts)))
            << threads << " threads: counts by rule";
      }
    }
  }
};

// Parts of a few bytes read a few at a time: waiting joiners and tags meet
// every kind of edge, and parts that hold no ASCII byte.
TEST_F(HiddenFileScanTest, RandomTextInSmallParts) {
  std::mt19937 random(51);
  for (int round = 0; round < 150; ++round) {
    const std::string data = random_pieces(&random, 1 + random() % 400);
    const Mode &mode = MODES[random() % std::size(MODES)];
    const ScanRules rules =
        hidden_rules(mode.max_junk, mode.collect, random() % 2 == 0);
    const PartPlan plan = {0, 1, 1 + static_cast<int64_t>(random() % 60),
                           1 + random() % 20};
    SCOPED_TRACE(hex(data));
    expect_reference(data, &rules, &plan);
    if (HasFailure())
      return;
  }
}

// Text of near misses that the AVX2 core takes a stretch at a time, with a
// hidden character, a family or a near miss that starts in the last bytes
// of the first read or of a part, or across its edge.
TEST_F(HiddenFileScanTest, CharactersAtTheEdgeOfReadsInText) {
  std::string text_run;
  while (text_run.size() < READ_BUFFER_SIZE + 600)
    text_run += text("U+201CwordU+201D U+0436 U+2014 U+2026U+1F600\n");
  const ScanRules rules = hidden_rules();
  const PartPlan plan = {0, 1, READ_BUFFER_SIZE / 2, READ_BUFFER_SIZE};
  for (const std::string &piece : {text("U+00AD"), text("U+202E"),
                                   text("U+E0041"), text("U+200A"), FAMILY})
    for (size_t before = 1; before <= 4; ++before) {
      std::string data = text_run;
      data.insert(READ_BUFFER_SIZE - before, piece);
      SCOPED_TRACE(before);
      expect_reference(data, &rules, &plan);
      if (HasFailure())
        return;
    }
}

// Past the read buffer: a flag and a family across the edge of the first
// and second reads, and across the parts of a bigger file.
TEST_F(HiddenFileScanTest, SequencesAcrossTheReadBuffer) {
  const ScanRules rules = hidden_rules();
  for (const std::string &piece :
       {FLAG_ENGLAND, FAMILY, text("U+1F468U+200Dx"), text("U+202E")})
    for (size_t before = 1; before <= 8; before += 3) {
      std::string data(READ_BUFFER_SIZE + 64, 'x');
      data.insert(READ_BUFFER_SIZE - before, piece);
      const PartPlan plan = {0, 1, 4096, READ_BUFFER_SIZE};
      expect_reference(data, &rules, &plan);
    }
}

} // namespace
