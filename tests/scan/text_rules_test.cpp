// The rules that judge bytes by their neighbours (UTF-8 and CR LF): the
// reference core against Python's UTF-8 decoder, every fast core against the
// reference however the data is cut into calls, and the scan of a file on
// one thread, across its read buffer, and in parts, against the reference.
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
#include "run_binary.h"
#include "scan_compare.h"
#include "test_files.h"

namespace {

constexpr size_t BLOCK_SIZE = 64; // the fast cores' block

// Each class of sequence at the edges of the Unicode Standard's table 3-7,
// the ways a character goes wrong, and the carriage return's cases.
struct Sample {
  const char *name;
  std::string bytes;
};

const std::vector<Sample> SAMPLES = {
    {"two bytes, lowest", "\xC2\xA0"},
    {"two bytes, highest", "\xDF\xBF"},
    {"C1 control, lowest", "\xC2\x80"},
    {"C1 control, highest", "\xC2\x9F"},
    {"E0, lowest", "\xE0\xA0\x80"},
    {"E0, overlong", "\xE0\x9F\xBF"},
    {"E1..EC, lowest", "\xE1\x80\x80"},
    {"E1..EC, highest", "\xEC\xBF\xBF"},
    {"ED, lowest", "\xED\x80\x80"},
    {"ED, highest", "\xED\x9F\xBF"},
    {"surrogate, lowest", "\xED\xA0\x80"},
    {"surrogate, highest", "\xED\xBF\xBF"},
    {"EE..EF, highest", "\xEF\xBF\xBF"},
    {"byte order mark", "\xEF\xBB\xBF"},
    {"F0, lowest", "\xF0\x90\x80\x80"},
    {"F0, overlong", "\xF0\x8F\xBF\xBF"},
    {"F1..F3, lowest", "\xF1\x80\x80\x80"},
    {"F1..F3, highest", "\xF3\xBF\xBF\xBF"},
    {"F4, highest", "\xF4\x8F\xBF\xBF"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
    {"F5 lead", "\xF5\x80\x80\x80"},
    {"C0 overlong", "\xC0\xAF"},
    {"C1 overlong", "\xC1\xBF"},
    {"FF", "\xFF"},
    {"lone continuation", "\x80"},
    {"five continuations", "\xBF\x80\x80\x80\x80"},
    {"two-byte character cut", "\xC3"},
    {"three-byte character cut", "\xE2\x82"},
    {"four-byte character cut", "\xF0\x9F\x98"},
    {"cut, then a character", "\xE2\x82\xE2\x82\xAC"},
    {"cut by an ASCII byte", "\xE2\x82"
                             "A"},
    {"cut by a line feed", "\xF0\x9F\n"},
    {"lone CR", "\r"},
    {"CR LF", "\r\n"},
    {"CR CR LF", "\r\r\n"},
    {"CR before a character", "\r\xC3\xA9"},
    {"character, CR LF", "\xC3\xA9\r\n"},
    {"cut character, CR LF", "\xE2\r\n"},
    {"control byte", "\x01"},
};

struct TextCase {
  const char *name;
  TextRules text;
  std::vector<int64_t> accept;
};

const TextCase RULE_SETS[] = {
    {"utf8", {true, false}, {}},
    {"crlf", {false, true}, {}},
    {"utf8 crlf", {true, true}, {}},
    {"utf8 crlf, lead and continuation accepted", {true, true}, {194, 130}},
    {"utf8, CR accepted", {true, true}, {13, 1}},
};

struct Mode {
  const char *name;
  int64_t max_junk;
  bool collect;
};

const Mode MODES[] = {
    {"every record", NO_LIMIT, true},
    {"limit 1", 1, true},
    {"limit 2, count only", 2, false},
};

std::string describe(const BadByte &bad) {
  std::ostringstream out;
  out << "byte " << bad.byte_value << " at " << bad.offset << " line "
      << bad.line << " column " << bad.column;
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

// Where two runs part, told briefly: the first record that differs, or
// their ends; empty when they agree. For runs with many records.
std::string first_difference(const CoreRun &got, const CoreRun &expected) {
  const auto same = [](const BadByte &x, const BadByte &y) {
    return x.byte_value == y.byte_value && x.offset == y.offset &&
           x.line == y.line && x.column == y.column;
  };
  const size_t common = std::min(got.records.size(), expected.records.size());
  for (size_t i = 0; i < common; ++i)
    if (!same(got.records[i], expected.records[i]))
      return describe(got.records[i]) + ", not " +
             describe(expected.records[i]);
  CoreRun got_end = got;
  CoreRun expected_end = expected;
  got_end.records.erase(got_end.records.begin(),
                        got_end.records.begin() + common);
  expected_end.records.erase(expected_end.records.begin(),
                             expected_end.records.begin() + common);
  const std::string got_text = describe(got_end);
  const std::string expected_text = describe(expected_end);
  return got_text == expected_text ? "" : got_text + "\nnot " + expected_text;
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Test data: `filler` bytes of ASCII with a line feed now and then, and
// `sample` at `position`.
std::string placed(const std::string &sample, size_t position, size_t filler) {
  std::string data(filler, 'x');
  for (size_t i = 37; i < filler; i += 41)
    data[i] = '\n';
  return data.insert(std::min(position, filler), sample);
}

// Random bytes drawn mostly from those that start, continue or end
// characters, so that most strings hold several sequences of every kind.
std::string random_text(std::mt19937 *random, size_t length) {
  static const unsigned char pool[] = {
      'a',  '\n', '\r', 0x01, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
      0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5};
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t pick = (*random)() % (sizeof pool + 4);
    text +=
        static_cast<char>(pick < sizeof pool ? pool[pick] : (*random)() % 256);
  }
  return text;
}

// The reference marks exactly the bytes that Python's decoder escapes with
// errors="surrogateescape" (each byte of an ill-formed part), the two bytes
// of each C1 control it decodes, the ASCII bytes outside 9, 10, 32..126
// and the carriage returns not followed by a line feed.
class PythonDecoderTest : public ScratchTest {};

TEST_F(PythonDecoderTest, ReferenceMarksWhatPythonsDecoderMarks) {
  if (run_in_child([] {
        return exec_with_streams({"python3", "-c", "import codecs"}, {});
      }).status != 0)
    GTEST_SKIP() << "python3 is not installed";
  std::vector<std::string> cases;
  for (const Sample &a : SAMPLES) {
    cases.push_back(a.bytes);
    cases.push_back("a" + a.bytes + "b\n");
    for (const Sample &b : SAMPLES)
      cases.push_back(a.bytes + b.bytes);
  }
  std::mt19937 random(17);
  for (int i = 0; i < 400; ++i)
    cases.push_back(random_text(&random, 1 + random() % 60));
  const char script[] = R"(
import sys
for line in sys.stdin.read().split():
    data = bytes.fromhex(line[1:])
    text = data.decode('utf-8', 'surrogateescape')
    bad, at = [], 0
    for ch in text:
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            bad.append(at)
            at += 1
            continue
        width = len(ch.encode('utf-8'))
        if 0x80 <= code <= 0x9F:
            bad += [at, at + 1]
        elif ch == '\r':
            if data[at + 1:at + 2] != b'\n':
                bad.append(at)
        elif code < 128 and not (code in (9, 10) or 32 <= code <= 126):
            bad.append(at)
        at += width
    print(' '.join(map(str, bad)))
)";
  std::string input;
  for (const std::string &data : cases)
    input += "x" + hex(data) + "\n";
  const std::string input_path = file("cases", input);
  const RunResult python = run_in_child([&] {
    return exec_with_streams({"python3", "-c", script},
                             {.stdin_path = input_path.c_str()});
  });
  ASSERT_EQ(python.err, "");
  ASSERT_EQ(python.status, 0);
  std::istringstream lines(python.out);
  const ScanRules rules =
      make_text_scan_rules({}, NO_LIMIT, true, {true, true});
  for (const std::string &data : cases) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    const CoreRun run = run_core(scan_block_plain, data, &rules, 0);
    std::string marked;
    for (const BadByte &bad : run.records) {
      marked += (marked.empty() ? "" : " ") + std::to_string(bad.offset);
      const std::string before = data.substr(0, bad.offset);
      EXPECT_EQ(bad.byte_value, static_cast<unsigned char>(data[bad.offset]));
      EXPECT_EQ(bad.line, 1 + std::count(before.begin(), before.end(), '\n'));
      const size_t last_lf = before.rfind('\n');
      EXPECT_EQ(bad.column, last_lf == std::string::npos
                                ? bad.offset + 1
                                : bad.offset - static_cast<int64_t>(last_lf));
    }
    EXPECT_EQ(marked, expected) << hex(data);
  }
}

// The worked examples, exactly.
TEST(TextRulesTest, WorkedExamples) {
  const struct {
    const char *name;
    std::string data;
    TextRules text;
    std::vector<int64_t> accept;
    std::vector<std::string> records;
  } cases[] = {
      {"a cut character and the byte after it",
       "\xE2\x82"
       "A",
       {true, false},
       {},
       {"byte 226 at 0 line 1 column 1", "byte 130 at 1 line 1 column 2"}},
      {"a listed value stays acceptable, alone",
       "\xC2\x80",
       {true, false},
       {194},
       {"byte 128 at 1 line 1 column 2"}},
      {"a listed lead of a cut character",
       "\xE2\x82\n",
       {true, false},
       {226},
       {"byte 130 at 1 line 1 column 2"}},
      {"CR at the very end",
       "a\r\n\r",
       {false, true},
       {},
       {"byte 13 at 3 line 2 column 1"}},
      {"without --utf8 the bytes from 128 up are bad",
       "\xC3\xA9",
       {false, true},
       {},
       {"byte 195 at 0 line 1 column 1", "byte 169 at 1 line 1 column 2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ScanRules rules =
        make_text_scan_rules(c.accept, NO_LIMIT, true, c.text);
    std::vector<std::string> records;
    for (const BadByte &bad :
         run_core(scan_block_plain, c.data, &rules, 0).records)
      records.push_back(describe(bad));
    EXPECT_EQ(records, c.records);
  }
}

const char *const FAST_CORES[] = {"portable", "sse2", "avx2", "neon"};

// Every fast core gives the reference's records and cursor with each sample
// at every position of a few blocks, under every rule set and mode, the data
// whole, byte by byte and in pieces that cut blocks anywhere.
TEST(TextRulesTest, EveryCoreAgreesWithTheReferenceOnEverySample) {
  for (const char *name : FAST_CORES) {
    const ScanCore core = scan_core_named(name);
    if (core == nullptr)
      continue;
    SCOPED_TRACE(name);
    for (const TextCase &rule_set : RULE_SETS) {
      SCOPED_TRACE(rule_set.name);
      for (const Mode &mode : MODES) {
        SCOPED_TRACE(mode.name);
        const ScanRules rules = make_text_scan_rules(
            rule_set.accept, mode.max_junk, mode.collect, rule_set.text);
        for (const Sample &sample : SAMPLES)
          for (size_t position = 0; position <= 140; ++position) {
            const std::string data = placed(sample.bytes, position, 140);
            const std::string expected =
                describe(run_core(scan_block_plain, data, &rules, 0));
            for (const size_t piece : {size_t{0}, size_t{1}, size_t{61}})
              ASSERT_EQ(describe(run_core(core, data, &rules, piece)), expected)
                  << sample.name << " at " << position << ", pieces of "
                  << piece;
          }
      }
    }
  }
}

// The same inside well-formed text of characters of every length, so that
// a run of blocks of text, with the character its last one leaves open,
// meets each sample at each place of a block.
TEST(TextRulesTest, EveryCoreAgreesWithTheReferenceInsideText) {
  std::string text;
  while (text.size() < 300)
    text += "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80 \xE6\x96\x87\n";
  for (const char *name : FAST_CORES) {
    const ScanCore core = scan_core_named(name);
    if (core == nullptr)
      continue;
    SCOPED_TRACE(name);
    for (const TextCase &rule_set : {RULE_SETS[0], RULE_SETS[2]}) {
      SCOPED_TRACE(rule_set.name);
      for (const Mode &mode : MODES) {
        const ScanRules rules = make_text_scan_rules(
            rule_set.accept, mode.max_junk, mode.collect, rule_set.text);
        for (const Sample &sample : SAMPLES)
          for (size_t position = 120; position <= 200; ++position) {
            const std::string data =
                std::string(text).insert(position, sample.bytes);
            const std::string expected =
                describe(run_core(scan_block_plain, data, &rules, 0));
            for (const size_t piece : {size_t{0}, size_t{61}})
              ASSERT_EQ(describe(run_core(core, data, &rules, piece)), expected)
                  << sample.name << " at " << position << ", " << mode.name
                  << ", pieces of " << piece;
          }
      }
    }
  }
}

// Every pair of bytes with one from 128 up, followed by none, one or two
// continuation bytes, in well-formed text: the lookups of pairs miss no
// fault (the C1 check shares their bits) and the bytes no character holds
// are flagged wherever they stand. Each case has two blocks of its own, its
// first byte ending the first one, where a register, a block and a stretch
// of blocks end; the cases of one first byte go through the cores as one
// string.
TEST(TextRulesTest, EveryCoreAgreesWithTheReferenceOnEveryBytePair) {
  const auto text_of_length = [](size_t length) {
    std::string text(length % 2, 'x');
    while (text.size() < length)
      text += "\xC3\xA9";
    return text;
  };
  const ScanRules rules =
      make_text_scan_rules({}, NO_LIMIT, true, {true, false});
  for (const size_t position : {size_t{63}}) {
    for (int first = 0; first < 256; ++first) {
      std::string data;
      for (int second = 0; second < 256; ++second) {
        if (first < 128 && second < 128)
          continue;
        for (const char *continuations : {"", "\x80", "\x80\xBF"}) {
          std::string cases = text_of_length(position) +
                              static_cast<char>(first) +
                              static_cast<char>(second) + continuations;
          data += cases + text_of_length(2 * BLOCK_SIZE - cases.size());
        }
      }
      const CoreRun expected = run_core(scan_block_plain, data, &rules, 0);
      for (const char *name : FAST_CORES) {
        const ScanCore core = scan_core_named(name);
        if (core == nullptr)
          continue;
        const CoreRun got = run_core(core, data, &rules, 0);
        ASSERT_EQ(first_difference(got, expected), "")
            << name << ", pairs from byte " << first << " at " << position;
      }
    }
  }
}

// A batch that the reference core fills to its last record at the end of a
// block goes to the sink before a block of plain ASCII after it records
// any more: 448 bad bytes in plain blocks, a block of 64 that only the
// reference judges (a lone continuation byte among them), then plain bad
// bytes again.
TEST(TextRulesTest, BatchFilledAtABlockEndIsHandedOnFirst) {
  std::string data(448 + 63, '\x01');
  data += '\x80';
  data += std::string(128, '\x01');
  const ScanRules rules =
      make_text_scan_rules({}, NO_LIMIT, true, {true, false});
  const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
  for (const char *name : FAST_CORES) {
    const ScanCore core = scan_core_named(name);
    if (core == nullptr)
      continue;
    SCOPED_TRACE(name);
    // Room past the batch, so that a record written beyond it shows.
    std::vector<BadByte> records(RECORDS_PER_BATCH + 64);
    RecordBatch found = {records.data(), 0};
    ScanCursor cursor = {};
    std::vector<BadByte> all;
    for (size_t done = 0; done < data.size();) {
      done += core(bytes + done, data.size() - done, &cursor, &rules, &found);
      ASSERT_LE(found.count, RECORDS_PER_BATCH);
      all.insert(all.end(), found.records, found.records + found.count);
      found.count = 0;
    }
    ASSERT_EQ(all.size(), data.size());
    for (size_t i = 0; i < all.size(); ++i)
      ASSERT_EQ(all[i].offset, static_cast<int64_t>(i));
  }
}

// Random strings of every kind of sequence, every core, cut anywhere.
TEST(TextRulesTest, EveryCoreAgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(29);
  for (int round = 0; round < 300; ++round) {
    const std::string data = random_text(&random, 1 + random() % 400);
    const TextCase &rule_set = RULE_SETS[random() % std::size(RULE_SETS)];
    const Mode &mode = MODES[random() % std::size(MODES)];
    const ScanRules rules = make_text_scan_rules(rule_set.accept, mode.max_junk,
                                                 mode.collect, rule_set.text);
    const std::string expected =
        describe(run_core(scan_block_plain, data, &rules, 0));
    const size_t piece = random() % 3 == 0 ? 0 : 1 + random() % 100;
    for (const char *name : FAST_CORES) {
      const ScanCore core = scan_core_named(name);
      if (core == nullptr)
        continue;
      ASSERT_EQ(describe(run_core(core, data, &rules, piece)), expected)
          << name << ", " << rule_set.name << ", " << mode.name << ", "
          << hex(data);
    }
  }
}

// The file scan, on one thread and in parts of 64 bytes read 16 at a time
// after a lead of 16, with every core: the reference's outcome and records
// with each sample at every position across the read and part edges.
class TextFileScanTest : public ScratchTest {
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
    ASSERT_EQ(expected.records.size(), direct.records.size());
    expect_same(expected, scan(path, size, rules, nullptr, 1, nullptr));
    expect_same(expected, scan(path, size, rules, nullptr, 2, plan));
  }
};

// A lead of 3 bytes, then parts of 5 read 3 at a time: a sample of up to
// five bytes meets every kind of edge at some position.
constexpr PartPlan ODD_PARTS = {0, 1, 5, 3};

TEST_F(TextFileScanTest, SamplesAcrossReadAndPartEdges) {
  for (const TextCase &rule_set : {RULE_SETS[2], RULE_SETS[3]}) {
    SCOPED_TRACE(rule_set.name);
    for (const Mode &mode : MODES) {
      SCOPED_TRACE(mode.name);
      const ScanRules rules = make_text_scan_rules(
          rule_set.accept, mode.max_junk, mode.collect, rule_set.text);
      for (const Sample &sample : SAMPLES)
        for (size_t position = 0; position <= 16; ++position) {
          SCOPED_TRACE(std::string(sample.name) + " at " +
                       std::to_string(position));
          expect_reference(placed(sample.bytes, position, 20), &rules,
                           &ODD_PARTS);
          if (HasFailure())
            return;
        }
    }
  }
}

// A file of random sequences in parts of a few bytes, read a few at a time.
TEST_F(TextFileScanTest, RandomTextInSmallParts) {
  std::mt19937 random(41);
  for (int round = 0; round < 100; ++round) {
    const std::string data = random_text(&random, 1 + random() % 300);
    const TextCase &rule_set = RULE_SETS[random() % std::size(RULE_SETS)];
    const Mode &mode = MODES[random() % std::size(MODES)];
    const ScanRules rules = make_text_scan_rules(rule_set.accept, mode.max_junk,
                                                 mode.collect, rule_set.text);
    const PartPlan plan = {0, 1, 1 + static_cast<int64_t>(random() % 40),
                           1 + random() % 20};
    SCOPED_TRACE(hex(data));
    expect_reference(data, &rules, &plan);
    if (HasFailure())
      return;
  }
}

// Past the read buffer: a sample across the edge of the first and second
// reads of the one-thread scan.
TEST_F(TextFileScanTest, SamplesAcrossTheReadBuffer) {
  const ScanRules rules =
      make_text_scan_rules({}, NO_LIMIT, true, {true, true});
  for (const Sample &sample : SAMPLES)
    for (size_t before = 1; before <= 4; ++before) {
      SCOPED_TRACE(std::string(sample.name) + ", " + std::to_string(before) +
                   " before the edge");
      const std::string data =
          placed(sample.bytes, READ_BUFFER_SIZE - before, READ_BUFFER_SIZE + 8);
      const std::string path = file("data", data);
      const auto size = static_cast<int64_t>(data.size());
      const CoreRun direct = run_core(scan_block_plain, data, &rules, 0);
      const ScanResult scanned = scan(path, size, &rules, nullptr, 1, nullptr);
      std::vector<std::string> got, want;
      for (const BadByte &bad : scanned.records)
        got.push_back(describe(bad));
      for (const BadByte &bad : direct.records)
        want.push_back(describe(bad));
      EXPECT_EQ(got, want);
    }
}

} // namespace
