// The properties of files as the EditorConfig core's `editorconfig FILE...`
// prints them (for each file a "[FILE]" line, then one "name=value" line
// each), for the EditorConfig core tests: through tidyscan-each's kept
// answers, one cache for all the files as in a run, or with --library
// through a lookup of the library alone for each. A file that gets the
// library's error has a line "!error" instead. Status 77 for a build without
// the library. Test-only: not installed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#if TIDYSCAN_EDITORCONFIG_BUILT
#include <editorconfig/editorconfig.h>
#endif

#include "editorconfig.h"

namespace {

void print(const EditorConfigProperties &properties) {
  for (const auto &[name, value] : properties)
    std::printf("%s=%s\n", name.c_str(), value.c_str());
}

void through_cache(EditorConfigCache *cache, EditorConfigThreadPointer *thread,
                   const char *name) {
  const FileRules *rules = editorconfig_rules(cache, thread, name);
  const EditorConfigProperties *properties =
      editorconfig_properties(cache, thread, name);
  if (properties->empty() && !rules->fault.empty())
    std::printf("!error\n");
  else
    print(*properties);
}

#if TIDYSCAN_EDITORCONFIG_BUILT
void through_library(const char *name) {
  editorconfig_handle handle = editorconfig_handle_init();
  if (editorconfig_parse(name, handle) != 0) {
    std::printf("!error\n");
  } else {
    EditorConfigProperties properties;
    const int count = editorconfig_handle_get_name_value_count(handle);
    for (int i = 0; i < count; ++i) {
      const char *key = nullptr;
      const char *value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &key, &value);
      properties.emplace_back(key, value);
    }
    print(properties);
  }
  editorconfig_handle_destroy(handle);
}
#endif

} // namespace

int main(int argc, char **argv) {
  if (!EDITORCONFIG_BUILT_IN) {
    std::fprintf(stderr, "this build has no libeditorconfig\n");
    return 77;
  }
  const bool library = argc > 1 && std::strcmp(argv[1], "--library") == 0;
  std::string cwd(4096, '\0');
  if (getcwd(cwd.data(), cwd.size()) == nullptr)
    return 2;
  cwd.resize(std::strlen(cwd.c_str()));
  const EditorConfigBase base = {{}, 1, false, {false, false}, cwd};
  const EditorConfigCachePointer cache = make_editorconfig_cache(base);
  EditorConfigThreadPointer thread;
  for (int i = library ? 2 : 1; i < argc; ++i) {
    std::printf("[%s]\n", argv[i]);
#if TIDYSCAN_EDITORCONFIG_BUILT
    if (library) {
      through_library(argv[i]);
      continue;
    }
#endif
    through_cache(cache.get(), &thread, argv[i]);
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
