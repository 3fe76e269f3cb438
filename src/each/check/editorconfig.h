// --editorconfig's kept answers: one cache for the run, shared by its
// threads, that reads each directory's .editorconfig once, finds the top
// of its tree, and gives every name the rules its properties make, asking
// the library (editorconfig_library) only for answers it does not hold.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editorconfig_library.h"
#include "editorconfig_map.h"

// The run's kept answers.
struct EditorConfigCache;
struct EditorConfigCacheEnd {
  void operator()(EditorConfigCache *cache) const;
};
using EditorConfigCachePointer =
    std::unique_ptr<EditorConfigCache, EditorConfigCacheEnd>;

EditorConfigCachePointer make_editorconfig_cache(const EditorConfigBase &base);

// What one thread keeps beside the cache: its handle of the library.
struct EditorConfigThread;
struct EditorConfigThreadEnd {
  void operator()(EditorConfigThread *thread) const;
};
using EditorConfigThreadPointer =
    std::unique_ptr<EditorConfigThread, EditorConfigThreadEnd>;

// The notes of the .editorconfig files a file's rules come from (see
// unknown_value_notes), kept as long as the cache: the run writes each once.
using EditorConfigNotes = std::vector<const std::string *>;

// The rules for the file `name`, from the cache or the library, on the
// calling thread's `*thread` (made on first use); they stay valid as long
// as the cache, as does `*notes` (when not null), set to the notes of the
// .editorconfig files read for it. Memory that runs out throws
// std::bad_alloc.
const FileRules *editorconfig_rules(EditorConfigCache *cache,
                                    EditorConfigThreadPointer *thread,
                                    std::string_view name,
                                    const EditorConfigNotes **notes = nullptr);

// The properties behind editorconfig_rules's answer for `name`, through the
// same kept answers; none when that answer is a fault.
const EditorConfigProperties *
editorconfig_properties(EditorConfigCache *cache,
                        EditorConfigThreadPointer *thread,
                        std::string_view name);

// `name` made absolute from `cwd` and freed of "." and ".." components and
// repeated slashes by their text alone, without resolving links (as Python's
// os.path.abspath does), since the library looks for .editorconfig files in
// the directories the text names.
std::string editorconfig_path(std::string_view cwd, std::string_view name);
