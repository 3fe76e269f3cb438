// The EditorConfig dialect against the EditorConfig project's own library,
// on the globs a cache of its answers may match itself: plain characters,
// "*", "**", "?", "/" and braces that pair up with a comma each (nested or
// not). For each generated glob a directory whose .editorconfig holds it as
// its one section, "[/GLOB]", so that the library matches DIRECTORY/GLOB
// against DIRECTORY/NAME where the glob library matches /GLOB against
// /NAME. Skipped by a build without the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if TIDYSCAN_EDITORCONFIG_BUILT
#include <editorconfig/editorconfig.h>
#endif

#include "glob.h"
#include "random_globs.h"
#include "test_files.h"

namespace {

// Whether the glob is one whose reading the library and the glob library
// share: no brace read as itself, no number range, no bracket, no escape.
bool shared_reading(const std::string &pattern, const Glob &glob) {
  return !glob.literal_braces && !glob.number_ranges &&
         pattern.find_first_of("[]\\") == std::string::npos;
}

std::vector<std::string> globs_to_try() {
  std::vector<std::string> globs = {
      "*.c",     "**.c",       "a/**/b",      "**/a",       "a/**",
      "{a,b}",   "{a,{b,c}}",  "{{a,b},c}.d", "*.{c,h}",    "{*.{c,h},a.*,b}",
      "a{b,c,}", "{,a}/b",     "a?b",         "{a/**/b,c}", "{**/a,b/*}",
      "a/*/b",   "{a,b}{a,b}", "*{a,*b}",     "{*,**}.a",   "{a/,b/}*",
  };
  std::mt19937 random(1219);
  const std::string alphabet = "ab.*?/{},";
  while (globs.size() < 300) {
    const std::string pattern = random_text(&random, alphabet, 1, 9);
    Glob glob;
    std::string fault;
    if (compile_glob(pattern, GlobDialect::EDITORCONFIG, &glob, &fault) &&
        shared_reading(pattern, glob))
      globs.push_back(pattern);
  }
  return globs;
}

std::vector<std::string> names_to_try() {
  return with_random_names({"a", "b", "a.c", "a/b", "a/x/b", "a.d", "b.d", "ab",
                            "a/a", "b/a", "x.c", "x/y.c", "a.a", "b/a.c", "ba"},
                           30, 2612, "ab.");
}

class GlobEditorConfigTest : public ScratchTest {};

TEST_F(GlobEditorConfigTest, AgreesWithTheLibraryOnSharedGlobs) {
#if !TIDYSCAN_EDITORCONFIG_BUILT
  GTEST_SKIP() << "built without the EditorConfig library";
#else
  const std::vector<std::string> globs = globs_to_try();
  const std::vector<std::string> names = names_to_try();
  size_t matched = 0;
  size_t asked = 0;
  for (size_t i = 0; i < globs.size(); ++i) {
    const std::filesystem::path below = dir.path / ("g" + std::to_string(i));
    std::filesystem::create_directory(below);
    std::ofstream(below / ".editorconfig", std::ios::binary)
        << "root = true\n[/" << globs[i] << "]\nm = 1\n";
    Glob glob;
    std::string fault;
    ASSERT_TRUE(
        compile_glob("/" + globs[i], GlobDialect::EDITORCONFIG, &glob, &fault));
    for (const std::string &name : names) {
      const std::string path = (below / name).string();
      editorconfig_handle handle = editorconfig_handle_init();
      ASSERT_EQ(editorconfig_parse(path.c_str(), handle), 0) << path;
      const bool library_matches =
          editorconfig_handle_get_name_value_count(handle) > 0;
      editorconfig_handle_destroy(handle);
      matched += library_matches ? 1 : 0;
      ++asked;
      EXPECT_EQ(glob_match(glob, "/" + name, nullptr) == GlobAnswer::MATCH,
                library_matches)
          << "glob [" << globs[i] << "], name [" << name << "]";
    }
  }
  // The table is worth its run only if both answers are common.
  EXPECT_GT(matched, asked / 50);
  EXPECT_LT(matched, asked - asked / 20);
#endif
}

} // namespace
