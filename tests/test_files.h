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
