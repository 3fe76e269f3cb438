// What the scan tests share: a run of one core over text fed in pieces,
// and the UTF-8 form of a code point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core.h"

// What a run leaves: its records and its final cursor.
struct CoreRun {
  std::vector<BadByte> records;
  ScanCursor cursor;
};

// Feeds `data` to `core` in pieces of `piece` bytes (0: all at once), again
// on what a call leaves over, and judges what is open at the end.
inline CoreRun run_core(ScanCore core, const std::string &data,
                        const ScanRules *rules, size_t piece) {
  CoreRun run = {};
  static BadByte records[RECORDS_PER_BATCH];
  RecordBatch found = {records, 0};
  const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
  const size_t step = piece == 0 ? data.size() : piece;
  bool limited = false;
  for (size_t start = 0; start < data.size() && !limited; start += step) {
    const size_t size = std::min(step, data.size() - start);
    for (size_t done = 0; done < size && !limited;) {
      done +=
          core(bytes + start + done, size - done, &run.cursor, rules, &found);
      run.records.insert(run.records.end(), found.records,
                         found.records + found.count);
      found.count = 0;
      limited = run.cursor.junk_count >= rules->max_junk;
    }
  }
  if (!limited) {
    close_open_bytes(&run.cursor, -1, rules, &found);
    run.records.insert(run.records.end(), found.records,
                       found.records + found.count);
  }
  return run;
}

// The UTF-8 form of the code point `cp`.
inline std::string utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}
