// --editorconfig's kept answers against the EditorConfig library itself: on
// many generated trees of nested .editorconfig files, every name's answer
// through the cache (which reuses an answer for names whose sections match
// alike, and hands the library copies of what it read) must equal a fresh
// lookup of that name alone by the library, in the tree itself, and the
// rules its properties make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if TIDYSCAN_EDITORCONFIG_BUILT
#include <editorconfig/editorconfig.h>
#endif

#include "editorconfig.h"
#include "file_names.h"
#include "test_files.h"

namespace {

// The same draws on every platform: std::mt19937's output is fixed by the
// standard, its distributions are not.
struct Draw {
  std::mt19937 engine;
  size_t below(size_t n) { return engine() % n; }
  bool chance(unsigned percent) { return engine() % 100 < percent; }
  template <typename T> const T &pick(const std::vector<T> &from) {
    return from[below(from.size())];
  }
};

// The pieces of a section's glob: those the cache matches itself, and those
// whose chains it must send to the library name by name.
const std::vector<std::string> MATCHED_PIECES = {
    "a",   "b",     "c",           "1",          ".",        "_",
    "-",   "*",     "*",           "**",         "?",        "/**/",
    "/",   "{a,b}", "{*.c,b?}",    "{,a}",       "{a/b,c}",  "{**,c}",
    ".c",  "a.",    "*.{c,h}",     "?/",         "/?.c",     "**/*",
    "A",   "**/",   "/**",         "{/a,b}",     "{a,b/**}", "{**/,}",
    "a**", "**.c",  "{*.{c,h},b}", "{a{b,c},d}", "{x{1,2}}"};
const std::vector<std::string> FALLBACK_PIECES = {
    "[ab]",     "[!a]", "{1..3}", "\\*", "{a,{b,c}}", "{a}",     "{}",     " ",
    "\xC3\xA9", "{",    "}",      ",",   "[a-c]",     "{{a},b}", "{a,{b}}"};

// A glob of matched pieces, with `fallback_percent` of the others.
std::string draw_glob(Draw *draw, unsigned fallback_percent) {
  std::string glob;
  if (draw->chance(20))
    glob = "/";
  const size_t pieces = 1 + draw->below(4);
  for (size_t i = 0; i < pieces; ++i)
    glob += draw->chance(fallback_percent) ? draw->pick(FALLBACK_PIECES)
                                           : draw->pick(MATCHED_PIECES);
  return glob;
}

// A name that `glob` may match: its wildcards filled (now and then with a
// "/", which only "**" may match), a brace's first or second alternative
// taken.
std::string fill_glob(Draw *draw, const std::string &glob) {
  static const std::vector<std::string> FILLERS = {"",  "a", "b.c",
                                                   "c", ".", "a/b"};
  std::string name;
  for (size_t at = 0; at < glob.size(); ++at) {
    const char c = glob[at];
    if (c == '*') {
      name += draw->pick(FILLERS);
      if (at + 1 < glob.size() && glob[at + 1] == '*') {
        ++at;
        if (draw->chance(50))
          name += "a/";
      }
    } else if (c == '?') {
      name += draw->chance(20) ? "/" : draw->chance(50) ? "x" : ".";
    } else if (c == '{') {
      const size_t close = glob.find('}', at);
      if (close == std::string::npos)
        continue;
      const std::string inside = glob.substr(at + 1, close - at - 1);
      const size_t comma = inside.find(',');
      name += draw->chance(50) || comma == std::string::npos
                  ? inside.substr(0, comma)
                  : inside.substr(comma + 1);
      at = close;
    } else {
      name += c;
    }
  }
  return name;
}

const std::vector<std::string> DIRECTORY_NAMES = {
    "a", "b", "sub", "x y", "\xC3\xA9", "{a}", "c.d", "*", "\xFF"};
const std::vector<std::string> NAME_PIECES = {
    "a",        "b",  "c",  "1",    ".",    "_",           "-", " ",
    "\xC3\xA9", "{",  "}",  "*",    ",",    "?",           "[", "]",
    ".c",       ".h", "\t", "\xFF", "\xC3", "\xE2\x80\xA8"};
const std::vector<std::string> PROPERTY_LINES = {"charset = utf-8",
                                                 "charset = latin1",
                                                 "charset = unset",
                                                 "end_of_line = lf",
                                                 "end_of_line = crlf",
                                                 "end_of_line = cr",
                                                 "insert_final_newline = false",
                                                 "insert_final_newline = true",
                                                 "tidyscan_accept = 12",
                                                 "tidyscan_accept = 7,27",
                                                 "tidyscan = skip",
                                                 "tidyscan = unset"};

struct Tree {
  std::vector<std::string> directories; // below the tree's top, "" for it
  std::vector<std::pair<std::string, std::string>> globs; // (directory, glob)
  std::string listing; // every .editorconfig, for a failure's message
};

// The tree's directories, each with an .editorconfig or not (the top always,
// as the root: what lies above the scratch directory must not count).
Tree make_tree(Draw *draw, const std::filesystem::path &top) {
  Tree tree;
  tree.directories = {""};
  const size_t count = 1 + draw->below(6);
  for (size_t i = 0; i < count; ++i) {
    const std::string &parent = draw->pick(tree.directories);
    if (std::count(parent.begin(), parent.end(), '/') >= 2)
      continue;
    const std::string below =
        (parent.empty() ? "" : parent + "/") + draw->pick(DIRECTORY_NAMES);
    if (std::find(tree.directories.begin(), tree.directories.end(), below) ==
        tree.directories.end())
      tree.directories.push_back(below);
  }
  for (size_t d = 0; d < tree.directories.size(); ++d) {
    const std::string &directory = tree.directories[d];
    std::filesystem::create_directories(top / directory);
    if (!directory.empty() && draw->chance(40))
      continue;
    std::string text;
    if (directory.empty() || draw->chance(25))
      text += draw->chance(50) ? "root = true\n" : "ROOT=True\n";
    // Most files only with globs the cache matches itself, so that most
    // chains are matched by it.
    const unsigned fallback_percent = draw->chance(25) ? 20 : 0;
    const size_t sections = 1 + draw->below(5);
    for (size_t s = 0; s < sections; ++s) {
      const std::string glob = draw_glob(draw, fallback_percent);
      tree.globs.emplace_back(directory, glob);
      text += "[" + glob + "]\n";
      text += "k" + std::to_string(d) + "_" + std::to_string(s) + " = v\n";
      text += draw->pick(PROPERTY_LINES) + "\n";
      if (draw->chance(5))
        text += "root = true\n"; // a property there, not the preamble's
    }
    write_file({top / directory}, ".editorconfig", text);
    tree.listing += "--- " + directory + "/.editorconfig\n" + text;
  }
  return tree;
}

std::string joined(const std::string &directory, std::string last) {
  while (!last.empty() && last.front() == '/')
    last.erase(0, 1);
  if (last.empty() || last.back() == '/')
    last += "f";
  return (directory.empty() ? "" : directory + "/") + last;
}

// Names below the tree's top: for each section, its glob as it stands and
// names it should match (some of them near misses) in its .editorconfig's
// directory and in others; then plain names and names with the characters
// that globs and the library treat apart, anywhere in the tree and deeper.
std::vector<std::string> draw_names(Draw *draw, const Tree &tree,
                                    size_t others) {
  std::vector<std::string> names;
  for (const auto &[directory, glob] : tree.globs) {
    names.push_back(joined(directory, glob));
    for (int i = 0; i < 3; ++i)
      names.push_back(
          joined(draw->chance(75) ? directory : draw->pick(tree.directories),
                 fill_glob(draw, glob)));
  }
  for (size_t i = 0; i < others; ++i) {
    std::string directory = draw->pick(tree.directories);
    if (draw->chance(20))
      directory += (directory.empty() ? "" : "/") + std::string("deep");
    std::string last;
    const size_t pieces = 1 + draw->below(4);
    for (size_t p = 0; p < pieces; ++p)
      last += draw->pick(NAME_PIECES);
    names.push_back(joined(directory, last));
  }
  return names;
}

// The library's answer on a handle of its own, kept nowhere; its error, as
// the run words it, in `*fault`.
EditorConfigProperties library_properties(const std::string &path,
                                          std::string *fault) {
  EditorConfigProperties properties;
#if TIDYSCAN_EDITORCONFIG_BUILT
  editorconfig_handle handle = editorconfig_handle_init();
  const int error = editorconfig_parse(path.c_str(), handle);
  if (error > 0)
    *fault = "EditorConfig cannot read " +
             shown_name(editorconfig_handle_get_err_file(handle)) + ", line " +
             std::to_string(error);
  else if (error < 0)
    *fault = std::string("EditorConfig: ") + editorconfig_get_error_msg(error);
  if (error == 0) {
    const int count = editorconfig_handle_get_name_value_count(handle);
    for (int i = 0; i < count; ++i) {
      const char *name = nullptr;
      const char *value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &name, &value);
      properties.emplace_back(name, value);
    }
  }
  editorconfig_handle_destroy(handle);
#else
  (void)path;
  (void)fault;
#endif
  return properties;
}

// The acceptable bytes but 32..126, and whether those are all acceptable.
std::vector<int> accepted_values(const ScanRules &rules) {
  std::vector<int> values;
  bool printable = true;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte >= 32 && byte <= 126)
      printable = printable && rules.acceptable[byte];
    else if (rules.acceptable[byte])
      values.push_back(byte);
  }
  if (!printable)
    values.push_back(-1);
  return values;
}

// What a file's check depends on, in a form that prints.
std::string shown(const FileRules &file) {
  std::string text = "accepted beside 32..126 (-1: not all of those)";
  for (const int byte : accepted_values(file.rules))
    text += " " + std::to_string(byte);
  text += file.rules.utf8 ? ", utf8" : "";
  text += file.rules.crlf ? ", crlf" : "";
  text += file.report_missing_line_feed ? ", final line feed" : "";
  text += file.skip ? ", skip" : "";
  return text + (file.fault.empty() ? "" : ", fault: " + file.fault);
}

std::string shown(const EditorConfigProperties &properties) {
  std::string text;
  for (const auto &[name, value] : properties)
    text += name + "=" + value + "\n";
  return text;
}

class EditorConfigCacheTest : public ScratchTest {
protected:
  void SetUp() override {
    if (!TIDYSCAN_EDITORCONFIG_BUILT)
      GTEST_SKIP() << "this build has no libeditorconfig";
    ScratchTest::SetUp();
  }
};

TEST_F(EditorConfigCacheTest, KeptAnswersEqualFreshLookups) {
  Draw draw = {std::mt19937(20261219)};
  const EditorConfigBase base = {
      {9}, 10, false, {false, false}, dir.path.string()};
  for (int t = 0; t < 80; ++t) {
    const std::filesystem::path top = dir.path / ("t" + std::to_string(t));
    const Tree tree = make_tree(&draw, top);
    std::vector<std::string> names = draw_names(&draw, tree, 15);
    for (std::string &name : names)
      name = "t" + std::to_string(t) + "/" + name;
    struct Expected {
      EditorConfigProperties properties;
      std::string rules;
    };
    std::vector<Expected> expected;
    for (const std::string &name : names) {
      std::string fault;
      EditorConfigProperties properties =
          library_properties(editorconfig_path(base.cwd, name), &fault);
      FileRules rules = rules_from_properties(&base, properties);
      if (!fault.empty())
        rules = {{}, false, false, fault};
      expected.push_back({std::move(properties), shown(rules)});
    }
    // Each name twice through one cache: in the drawn order, then sorted,
    // in runs from one directory as a walk gives them.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::sort(order.begin(), order.end(),
              [&names](size_t a, size_t b) { return names[a] < names[b]; });
    order.insert(order.begin(), order.size(), 0);
    for (size_t i = 0; i < names.size(); ++i)
      order[i] = i;
    const EditorConfigCachePointer kept = make_editorconfig_cache(base);
    EditorConfigThreadPointer thread;
    bool listed = false;
    for (const size_t i : order) {
      const EditorConfigProperties got =
          *editorconfig_properties(kept.get(), &thread, names[i]);
      const std::string got_rules =
          shown(*editorconfig_rules(kept.get(), &thread, names[i]));
      if (got == expected[i].properties && got_rules == expected[i].rules)
        continue;
      ADD_FAILURE() << (listed ? "" : tree.listing) << "name: " << names[i]
                    << "\nkept:\n"
                    << shown(got) << got_rules << "\nthe library's:\n"
                    << shown(expected[i].properties) << expected[i].rules;
      listed = true;
    }
  }
}

} // namespace
