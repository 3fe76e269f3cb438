// Scratch files for tests, removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh directory under the system's temporary directory.
struct ScratchDir {
  std::filesystem::path path;
};

inline ScratchDir make_scratch_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tidyscan-test-XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr)
    std::abort();
  return {pattern};
}

inline std::string write_file(const ScratchDir &dir, const std::string &name,
                              const std::string &bytes) {
  const std::filesystem::path file = dir.path / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

// Removes its directory when the test ends.
class ScratchTest : public testing::Test {
protected:
  void SetUp() override { dir = make_scratch_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir.path); }
  std::string file(const std::string &name, const std::string &bytes) {
    return write_file(dir, name, bytes);
  }
  ScratchDir dir;
};

// 300000 bytes without line feeds; the bad bytes 1, 2 and 3 at 5, 131073
// (in the second 128 KiB block) and 200000, and the last byte is no line
// feed.
inline std::string three_bad_bytes() {
  std::string bytes(300000, 'a');
  bytes[5] = '\x01';
  bytes[131073] = '\x02';
  bytes[200000] = '\x03';
  return bytes;
}
