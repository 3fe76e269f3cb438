#include "names.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "git_list.h"

void GitListEnd::operator()(GitList *git) const { delete git; }

namespace {
bool start_git_names(NameSource *source, const char *operand);
void start_names_below(NameSource *source, const char *operand);

// Operands are told apart through their directory's entries once this many
// share it: one read of the directory in place of a look at each name,
// which costs a lookup of the whole name again before the check opens it
// (10,000 operands: a third of the time of a run on one thread).
constexpr size_t SHARED_DIRECTORY_OPERANDS = 32;

// The directory an operand's text names it in, and its name there; false
// where the text does not split so plainly (it ends in '/', "." or "..").
bool split_operand(std::string_view name, std::string_view *directory,
                   std::string_view *entry) {
  const size_t slash = name.rfind('/');
  *entry = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (entry->empty() || *entry == "." || *entry == "..")
    return false;
  *directory = slash == std::string_view::npos ? "."
               : slash == 0                    ? "/"
                                               : name.substr(0, slash);
  return true;
}

// No further operand of the same name.
constexpr size_t NO_OPERAND = SIZE_MAX;

// FNV-1a: names are short, and a table of them is built once a run.
uint64_t name_hash(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : name)
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

// The operands of one directory still to be told, by their name there, in
// a table of open addressing (a node per name would cost a third of the
// time the run spends outside the kernel): the first operand of each name,
// then the next of the same name from `same_next`; NO_OPERAND once told.
struct SharedDirectory {
  const std::vector<const char *> *operands;
  std::vector<bool> *directories;
  std::vector<std::string_view> entry_of; // by operand
  std::vector<size_t> same_next;          // by operand
  std::vector<size_t> slots;              // a power of two of them
  std::vector<size_t> links; // a link (or a kind not told) needs a look
  size_t entries_left;       // to read before the rest get a look of their own
  size_t names_left;         // in the table, not yet met
};

// The slot of `name`: its own, or the empty one where it would go.
size_t *slot_of(SharedDirectory *shared, std::string_view name) {
  const size_t mask = shared->slots.size() - 1;
  for (size_t i = name_hash(name) & mask;; i = (i + 1) & mask) {
    size_t *slot = &shared->slots[i];
    if (*slot == NO_OPERAND || shared->entry_of[*slot] == name)
      return slot;
  }
}

bool tell_entry(void *context, std::string_view name, unsigned char type) {
  SharedDirectory *shared = static_cast<SharedDirectory *>(context);
  if (shared->entries_left-- == 0)
    return false;
  size_t *slot = slot_of(shared, name);
  if (*slot == NO_OPERAND)
    return true;
  for (size_t operand = *slot; operand != NO_OPERAND;
       operand = shared->same_next[operand]) {
    if (type == DT_LNK || type == DT_UNKNOWN)
      shared->links.push_back(operand);
    else
      (*shared->directories)[operand] = type == DT_DIR;
  }
  // Told: the name stays in its slot, so that the others' probes pass it.
  shared->same_next[*slot] = NO_OPERAND;
  shared->entry_of[*slot] = {};
  return --shared->names_left != 0;
}

// Tells which of `operands` (all named in `directory`) are directories from
// the directory's entries; a link, and a name it did not list (on a file
// system that ignores case, say), get a look of their own.
void tell_shared_directory(const std::string &directory,
                           const std::vector<size_t> &operands,
                           SharedDirectory *shared, std::vector<char> *buffer) {
  size_t size = 16;
  while (size < 2 * operands.size())
    size *= 2;
  shared->slots.assign(size, NO_OPERAND);
  shared->links.clear();
  shared->names_left = 0;
  // Backwards, so that each name's first operand heads its chain.
  for (size_t i = operands.size(); i-- > 0;) {
    const size_t operand = operands[i];
    std::string_view parent;
    split_operand((*shared->operands)[operand], &parent,
                  &shared->entry_of[operand]);
    size_t *slot = slot_of(shared, shared->entry_of[operand]);
    shared->same_next[operand] = *slot;
    if (*slot == NO_OPERAND)
      ++shared->names_left;
    *slot = operand;
  }
  // A big directory is read no further than a few times the names wanted.
  shared->entries_left = 4 * operands.size() + 1024;
  const int fd =
      open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    read_directory(fd, buffer, tell_entry, shared);
    close(fd);
  }
  // What the directory did not list gets a look of its own.
  for (const size_t first : shared->slots)
    for (size_t operand = first;
         operand != NO_OPERAND && !shared->entry_of[operand].empty();
         operand = shared->same_next[operand])
      shared->links.push_back(operand);
  for (const size_t operand : shared->links)
    (*shared->directories)[operand] =
        names_directory((*shared->operands)[operand]);
}

// The operands that name an entry of the same directory, for those that
// many share; the others are left out.
std::vector<std::pair<std::string_view, std::vector<size_t>>>
shared_directories(const std::vector<const char *> &operands) {
  std::unordered_map<std::string_view, std::vector<size_t>> by_directory;
  for (size_t operand = 0; operand < operands.size(); ++operand) {
    std::string_view directory, entry;
    if (split_operand(operands[operand], &directory, &entry))
      by_directory[directory].push_back(operand);
  }
  std::vector<std::pair<std::string_view, std::vector<size_t>>> shared;
  for (auto &[directory, named] : by_directory)
    if (named.size() >= SHARED_DIRECTORY_OPERANDS)
      shared.emplace_back(directory, std::move(named));
  return shared;
}

// Which of the operands are directories, through a link too: the names of
// a directory that many of them share are told from its entries, the
// others by a look at each.
std::vector<bool> directories_among(const std::vector<const char *> &operands) {
  std::vector<bool> directories(operands.size(), false);
  std::vector<bool> told(operands.size(), false);
  if (operands.size() >= SHARED_DIRECTORY_OPERANDS) {
    SharedDirectory shared = {&operands, &directories, {}, {}, {}, {}, 0, 0};
    shared.entry_of.resize(operands.size());
    shared.same_next.resize(operands.size());
    std::vector<char> buffer;
    for (const auto &[directory, named] : shared_directories(operands)) {
      tell_shared_directory(std::string(directory), named, &shared, &buffer);
      for (const size_t operand : named)
        told[operand] = true;
    }
  }
  for (size_t operand = 0; operand < operands.size(); ++operand)
    if (!told[operand])
      directories[operand] = names_directory(operands[operand]);
  return directories;
}

} // namespace

NameSource operand_names(const std::vector<const char *> *operands,
                         const WalkSettings *walks) {
  NameSource source = {operands, nullptr, 0, {}, 0, {}, false};
  source.exclusions = walks->exclusions;
  source.use_git = walks->use_git;
  source.stop_fd = walks->stop_fd;
  source.ask_attributes = walks->ask_attributes;
  source.cached_attributes = walks->cached_attributes;
  source.staged = walks->staged;
  source.changed_since = walks->changed_since;
  source.merge_base = walks->merge_base;
  source.changed_lines = walks->changed_lines;
  source.tell_on_open = walks->one_at_a_time;
  source.walked = source.tell_on_open ? std::vector<bool>(operands->size())
                                      : directories_among(*operands);
  // A first operand that is a directory has git's list under way before
  // the run's threads start: git runs while they do, and no thread has a
  // descriptor table of its own yet.
  if (!source.walked.empty() && source.walked[0]) {
    source.next_operand = 1;
    start_names_below(&source, (*operands)[0]);
  }
  return source;
}

void start_index_readers(NameSource *source) {
  if (source->git == nullptr)
    source->git.reset(new GitList);
  GitEnvironment *environment = &source->git->environment;
  prepare_git_environment(environment, source->stop_fd);
  // Each directory's readers share the bound of the bytes read ahead; many
  // directories share the gits, so that the run starts no more of them than
  // one for each directory, or blob_gits.
  const int64_t directories =
      source->operands == nullptr
          ? 0
          : std::count(source->walked.begin(), source->walked.end(), true);
  source->blob_gits = static_cast<int>(std::max<int64_t>(
      1, source->blob_gits / std::max<int64_t>(directories, 1)));
  const int count = source->blob_gits;
  const auto start = [&](const char *directory, int64_t most_held) {
    source->readers.push_back(std::make_unique<BlobReader>());
    start_blob_reader(source->readers.back().get(), &environment->git,
                      environment->entries.data(), directory, source->stop_fd,
                      most_held);
    return source->readers.back().get();
  };
  bool names_given = source->operands == nullptr;
  if (source->operands != nullptr)
    for (size_t i = 0; i < source->operands->size(); ++i) {
      source->first_reader.push_back(source->readers.size());
      if (source->walked[i])
        for (int reader = 0; reader < count; ++reader)
          start((*source->operands)[i], MOST_BLOB_BYTES / count);
      names_given = names_given || !source->walked[i];
    }
  if (names_given)
    source->given_reader = start(nullptr, MOST_BLOB_BYTES);
}

NameSource listed_names(NameList *list) {
  return {nullptr, list, 0, {}, 0, {}, false};
}

int64_t known_name_count(const NameSource *source) {
  if (source->operands == nullptr ||
      std::find(source->walked.begin(), source->walked.end(), true) !=
          source->walked.end())
    return -1;
  return static_cast<int64_t>(source->operands->size());
}

bool next_name_may_wait(const NameSource *source) {
  if (source->listing_git)
    return source->ahead.empty() && !source->list_ended &&
           git_list_may_wait(source->git.get());
  return source->list != nullptr && list_must_read(source->list);
}

bool next_name_ready(const NameSource *source) {
  if (!next_name_may_wait(source))
    return true;
  const int fd = source->listing_git ? git_list_wait_fd(source->git.get())
                                     : source->list->fd;
  struct pollfd list = {fd, POLLIN, 0};
  return poll(&list, 1, 0) != 0;
}

namespace {

// `kind`, with nothing more to carry.
void set_plain_kind(Name *name, NameKind kind) {
  name->kind = kind;
  name->skip = SkipReason::NONE;
  name->error = 0;
  name->reason = nullptr;
  name->list_position = 0;
  name->walk_operand = 0;
  name->operand_length = 0;
  name->attributes = nullptr;
  name->attribute_ticket = 0;
  name->git_attributes.reset();
  name->blobs = nullptr;
  name->blob_ticket = -1;
  name->staged_mode = 0;
  name->changed_lines = nullptr;
  name->opened = -1;
  name->opened_status = nullptr;
}

// `name` as a name of `kind` that carries nothing more, its bytes kept.
void keep_name(Name *name, NameKind kind, std::string_view text) {
  name->storage.assign(text);
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  set_plain_kind(name, kind);
}

// An operand's name, whose text stays where it is.
void point_at_operand(Name *name, NameKind kind, const char *text) {
  name->text = text;
  name->length = std::strlen(text);
  set_plain_kind(name, kind);
}

// The next step of the walk under way into `name`; false once it has ended.
bool next_walked_name(NameSource *source, Name *name) {
  const WalkStep step = next_walk_step(&source->walk);
  if (step.ended) {
    source->walking = false;
    return false;
  }
  const NameKind kind = step.error != 0                 ? NameKind::UNREADABLE
                        : step.skip != SkipReason::NONE ? NameKind::WALKED_SKIP
                                                        : NameKind::WALKED;
  keep_name(name, kind, step.name);
  name->skip = step.skip;
  name->error = step.error;
  // The walk under way is that of the operand before next_operand.
  name->walk_operand = source->next_operand - 1;
  name->operand_length = source->walk.prefix_length;
  return true;
}

// Git's file modes of a symbolic link and a submodule, whose objects are
// no blobs to check.
constexpr uint32_t GIT_LINK_MODE = 0120000;
constexpr uint32_t GIT_SUBMODULE_MODE = 0160000;

// The blob of the entry is asked for from one of the operand's git
// cat-file, each asked BLOB_SHARE names in turn; the questions wait for
// ask_the_unasked.
void read_from_index(NameSource *source, Name *name) {
  GitList *git = source->git.get();
  if (source->list_readers.empty()) {
    const size_t first = source->first_reader[source->next_operand - 1];
    for (int i = 0; i < source->blob_gits; ++i)
      source->list_readers.push_back(source->readers[first + i].get());
    source->blobs_asked = 0;
  }
  BlobReader *reader =
      source->list_readers[static_cast<size_t>(source->blobs_asked++ /
                                               BLOB_SHARE) %
                           source->list_readers.size()];
  name->blobs = reader;
  name->staged_mode = git->mode;
  if (git->mode != GIT_LINK_MODE && git->mode != GIT_SUBMODULE_MODE)
    name->blob_ticket = queue_blob(reader, git->object);
}

// A name given is looked up in the index of the working directory's
// repository by its path from here: one that is absolute, or holds a line
// feed, which would end git's question, cannot be.
void read_given_from_index(NameSource *source, Name *name) {
  name->blobs = source->given_reader;
  const std::string_view text(name->text, name->length);
  if (!text.starts_with('/') && text.find('\n') == std::string_view::npos)
    name->blob_ticket =
        ask_blob(source->given_reader, ":./" + std::string(text));
}

// The first .gitattributes that git would read for `directory` (below the
// operand, "" for the operand itself) and that is no regular file, or "".
// A link is no danger: git does not follow one in the work tree. Above the
// operand, up to the work tree's top (the first directory with a .git),
// and the repository's info/attributes, are looked at with the operand.
const std::string &unreadable_attributes(NameSource *source,
                                         const std::string &directory) {
  // Each operand has its own: the key is the operand, a zero byte, then
  // the directory below it.
  std::string key = source->git_operand;
  key.push_back('\0');
  key += directory;
  const auto known = source->attribute_files.find(key);
  if (known != source->attribute_files.end())
    return known->second;
  std::string found;
  const auto is_unreadable = [](const std::string &path) {
    struct stat status;
    return fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode);
  };
  const std::string operand = source->git_operand;
  if (directory.empty()) {
    // The file the configuration names, which the tree's own may choose.
    const std::string configured =
        configured_attributes_file(source->git.get(), source->git_operand);
    if (!configured.empty() && is_unreadable(configured))
      found = configured;
    // The operand and the directories above it up to the work tree's top.
    std::string above = operand;
    for (int depth = 0; depth < 64 && found.empty(); ++depth) {
      if (is_unreadable(above + "/.gitattributes"))
        found = above + "/.gitattributes";
      else if (is_unreadable(above + "/.git/info/attributes"))
        found = above + "/.git/info/attributes";
      struct stat status;
      if (fstatat(AT_FDCWD, (above + "/.git").c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) == 0)
        break;
      above += "/..";
    }
  } else {
    const size_t slash = directory.find_last_of('/', directory.size() - 2);
    const std::string parent =
        slash == std::string::npos ? "" : directory.substr(0, slash + 1);
    found = unreadable_attributes(source, parent);
    if (found.empty() &&
        is_unreadable(operand + "/" + directory + ".gitattributes"))
      found = operand + "/" + directory + ".gitattributes";
  }
  return source->attribute_files.emplace(std::move(key), std::move(found))
      .first->second;
}

// A name of git's list below a .gitattributes that git would read for it
// and that is no regular file is not checked, and says why; whether it is
// such a name. git is asked nothing about it.
bool refuse_below_unreadable(NameSource *source, Name *name) {
  const std::string_view listed = source->git->listed;
  const size_t slash = listed.rfind('/');
  const std::string &unreadable = unreadable_attributes(
      source, slash == std::string_view::npos
                  ? std::string()
                  : std::string(listed.substr(0, slash + 1)));
  if (unreadable.empty())
    return false;
  NameAttributes attributes;
  attributes.unreadable = unreadable.c_str();
  name->git_attributes = attributes;
  return true;
}

// git check-attr, started for the list's first name, is asked about the
// name as git ls-files gave it below the operand.
void ask_about(NameSource *source, Name *name) {
  GitList *git = source->git.get();
  if (source->asking == nullptr) {
    source->askers.push_back(std::make_unique<AttributeAsker>());
    source->asking = source->askers.back().get();
    start_attribute_asker(source->asking, &git->environment.git,
                          git->environment.entries.data(), source->git_operand,
                          source->cached_attributes, source->stop_fd,
                          source->attribute_gits);
    source->attribute_tickets = 0;
    source->answers.clear();
  }
  name->attributes = source->asking;
  name->attribute_ticket = source->attribute_tickets++;
  source->unasked.append(git->listed);
  source->unasked.push_back('\0');
  ++source->unasked_count;
}

// The names of the list under way that git has not been asked about yet
// are asked about, together.
void ask_the_unasked(NameSource *source) {
  if (source->asking != nullptr)
    ask_attributes(source->asking, source->unasked, source->unasked_count);
  source->unasked.clear();
  source->unasked_count = 0;
  for (BlobReader *reader : source->list_readers)
    ask_queued_blobs(reader);
}

// Whether the work tree's `path` is a file that git diff would read as if
// it were a regular one, and wait on (a FIFO) or fail on: no regular file,
// link or directory.
bool special_file(const char *path) {
  struct stat status;
  return fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode) &&
         !S_ISDIR(status.st_mode);
}

// The directory below the operand, ending in '/', whose .gitattributes is
// `found`: one that unreadable_attributes found below the operand.
std::string_view attributes_directory(const NameSource *source,
                                      std::string_view found) {
  constexpr std::string_view FILE_NAME = ".gitattributes";
  const size_t start = std::strlen(source->git_operand) + 1;
  return found.substr(start, found.size() - start - FILE_NAME.size());
}

// Leaves `pathspec` out of git diff, once for a run of names.
void leave_out(NameSource *source, std::string pathspec) {
  if (source->left_out.empty() || source->left_out.back() != pathspec)
    source->left_out.push_back(std::move(pathspec));
}

// A name of the list whose lines git diff is to tell, or which it is to
// leave out: one too long to be known whole (whose directories beyond its
// cut are unknown), one below a .gitattributes that is no regular file
// (then all the names below its directory), or a file in the work tree
// that is none either.
void note_changed_name(NameSource *source, const Name *name, bool too_long,
                       bool refused) {
  const std::string &listed = source->git->listed;
  source->changed_names.push_back(listed);
  if (too_long)
    leave_out(source, excluded_by_start(listed));
  else if (refused && unreadable_attributes(source, "").empty())
    leave_out(source, excluded_literally(attributes_directory(
                          source, name->git_attributes->unreadable)));
  else if (!refused && !source->staged && special_file(name->text))
    leave_out(source, excluded_literally(listed));
}

// git diff -U0 of the list read whole, and each name read ahead given the
// lines of it that changed. Where git found no work tree, it would fail;
// where a .gitattributes above every name is no regular file, none is
// checked, and it does not run.
void read_changes(NameSource *source) {
  source->changes_pending = false;
  const bool compared = !source->changed_names.empty() &&
                        unreadable_attributes(source, "").empty();
  source->changes_failed = source->walking;
  ChangedLines *lines = nullptr;
  if (compared && !source->list_failed) {
    source->changes.push_back(std::make_unique<ChangedLines>());
    lines = source->changes.back().get();
    source->changes_failed = !read_changed_lines(
        source->git.get(), source->git_operand, source->left_out, lines);
  }
  // A name without lines of its own changed only its mode: none of its
  // lines count. When git diff failed, the names are checked whole.
  static const std::vector<LineRange> NONE;
  for (size_t i = 0; i < source->ahead.size(); ++i) {
    if (source->changes_failed) {
      source->ahead[i].changed_lines = nullptr;
      continue;
    }
    const auto found = lines == nullptr ? ChangedLines::iterator()
                                        : lines->find(source->changed_names[i]);
    source->ahead[i].changed_lines =
        lines != nullptr && found != lines->end() ? &found->second : &NONE;
  }
  source->changed_names.clear();
  source->left_out.clear();
}

// Against the work tree, diff-index would read the attributes of a racily
// clean file: before its list is read, the directories of the index's
// names are looked at, and those below a .gitattributes that is no regular
// file (the operand itself when one is above every name) are left out of
// it, their changed names told without git reading attributes. The names
// get what they would have got from diff-index's list.
void guard_changed_list_of(NameSource *source) {
  GitList *git = source->git.get();
  std::string names;
  if (!read_index_names(git, &names))
    return;
  std::vector<std::string> left_out;
  std::string_view previous;
  bool first = true;
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find('\0', at);
    if (end == std::string::npos)
      end = names.size();
    const std::string_view listed(names.data() + at, end - at);
    at = end + 1;
    const size_t slash = listed.rfind('/');
    const std::string_view directory =
        listed.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
    // The index's names come sorted: a directory's run is looked at once.
    if (!first && directory == previous)
      continue;
    first = false;
    previous = directory;
    const std::string &unreadable =
        unreadable_attributes(source, std::string(directory));
    if (unreadable.empty())
      continue;
    if (!unreadable_attributes(source, "").empty()) {
      left_out = {""};
      break;
    }
    std::string below(attributes_directory(source, unreadable));
    if (std::find(left_out.begin(), left_out.end(), below) == left_out.end())
      left_out.push_back(std::move(below));
  }
  if (!left_out.empty())
    guard_changed_list(git, left_out);
}

// The next entry of git's list into `name`; false once the list has ended
// well, or git found no work tree and the walk of the operand begins. A
// list that failed gives the operand, as git's failure.
bool next_listed_git_name(NameSource *source, Name *name) {
  if (source->git->index_pending)
    guard_changed_list_of(source);
  const GitStep step = next_git_step(source->git.get());
  if (step.ended) {
    source->listing_git = false;
    ask_the_unasked(source);
    if (source->asking != nullptr)
      end_attribute_questions(source->asking);
    source->finishing = source->asking;
    source->asking = nullptr;
    for (BlobReader *reader : source->list_readers)
      end_blob_questions(reader);
    source->list_readers.clear();

    if (step.walk) {
      start_walk(&source->walk, source->git_operand, source->exclusions);
      source->walking = true;
      return false;
    }
    if (!step.failed)
      return false;
    point_at_operand(name, NameKind::FAILED_GIT, source->git_operand);
    if (source->changed_since != nullptr)
      name->reason = "git diff-index failed";
    return true;
  }
  keep_name(name, step.too_long ? NameKind::TRACKED_CUT : NameKind::TRACKED,
            step.name);
  const bool refused = !step.too_long &&
                       (source->ask_attributes || source->changes_pending) &&
                       refuse_below_unreadable(source, name);
  if (source->ask_attributes && !step.too_long && !refused)
    ask_about(source, name);
  if (source->staged && !step.too_long)
    read_from_index(source, name);
  if (source->changes_pending)
    note_changed_name(source, name, step.too_long, refused);
  return true;
}

// Whether git's next step can be had without waiting for git.
bool git_step_ready(const NameSource *source) {
  const GitList *git = source->git.get();
  if (!git_list_may_wait(git))
    return true;
  struct pollfd list = {git_list_wait_fd(git), POLLIN, 0};
  return poll(&list, 1, 0) != 0;
}

// A name moved out of the names read ahead, its text where its bytes are,
// with git's answer for it: waited for here, on the main thread, where the
// names read ahead have been asked about long since.
void take_ahead(NameSource *source, Name *name) {
  *name = std::move(source->ahead.front());
  source->ahead.pop_front();
  name->text = name->storage.c_str();
  if (name->attributes == nullptr)
    return;
  if (source->answers.empty()) {
    // The answers that have come are taken with it, under one lock.
    take_attributes(name->attributes, name->attribute_ticket, &source->answers);
  }
  name->git_attributes = std::move(source->answers.front());
  source->answers.pop_front();
}

// git's list read ahead of the names handed out, under --gitattributes; the
// end of the list (or its failure) comes after the names before it.
bool next_git_name(NameSource *source, Name *name) {
  if (!source->ask_attributes && !source->staged && !source->changed_lines)
    return next_listed_git_name(source, name);
  // Under --changed-lines, the whole list, before git diff runs.
  const bool whole = source->changes_pending;
  while (!source->list_ended && (whole || source->ahead.size() < ASKED_AHEAD) &&
         (whole || source->ahead.empty() || git_step_ready(source))) {
    Name read;
    if (next_listed_git_name(source, &read)) {
      if (read.kind == NameKind::FAILED_GIT) {
        source->list_ended = true;
        source->list_failed = true;
        break;
      }
      source->ahead.push_back(std::move(read));
      source->ahead.back().text = source->ahead.back().storage.c_str();
      continue;
    }
    source->list_ended = true;
  }
  if (source->changes_pending)
    read_changes(source);
  ask_the_unasked(source);
  if (!source->ahead.empty()) {
    // Listing until the names read ahead are out.
    source->listing_git = true;
    take_ahead(source, name);
    return true;
  }
  // Every name is out: the list's end, as it came, and then whether git
  // answered for each of them.
  source->listing_git = false;
  source->list_ended = false;
  AttributeAsker *asker = source->finishing;
  source->finishing = nullptr;
  const bool unanswered = asker != nullptr && attributes_failed(asker);
  const bool no_lines = source->changes_failed;
  source->changes_failed = false;
  if (!source->list_failed && !unanswered && !no_lines)
    return false;
  point_at_operand(name, NameKind::FAILED_GIT, source->git_operand);
  if (!source->list_failed)
    name->reason = unanswered ? "git check-attr failed" : "git diff failed";
  else if (source->changed_since != nullptr)
    name->reason = "git diff-index failed";
  source->list_failed = false;
  return true;
}

// Starts git's list of the directory `operand`; whether its names are had
// some other way than by a walk begun here: from git's list (which may
// still find no work tree and walk it), or none, as the run has stopped.
bool start_git_names(NameSource *source, const char *operand) {
  if (!source->use_git)
    return false;
  if (source->git == nullptr)
    source->git.reset(new GitList);
  prepare_git_environment(&source->git->environment, source->stop_fd);
  source->git->staged = source->staged;
  source->git->changed_since = source->changed_since;
  source->git->merge_base = source->merge_base;
  const GitListStart start =
      start_git_list(source->git.get(), operand, source->stop_fd);
  if (start == GitListStart::WALKED) {
    source->git_not_found = true;
    return false;
  }
  source->listing_git = start == GitListStart::LISTED;
  source->git_operand = operand;
  source->changes_pending = source->changed_lines && source->listing_git;
  return true;
}

// The names below the directory `operand`: git's list, or a walk.
void start_names_below(NameSource *source, const char *operand) {
  if (start_git_names(source, operand))
    return;
  start_walk(&source->walk, operand, source->exclusions);
  source->walking = true;
}

// Opens the operand `operand` as its check would, to tell whether it is a
// directory from the descriptor: one lookup of its name, where a look
// before the check's open costs two. A directory is marked to be walked
// (-1); a file's descriptor is for its check. One that cannot be opened
// gets a look by its name, since an unreadable directory is still walked
// (to say it cannot be read), and its check tries the open again (-1), as
// it does for one whose status cannot be had.
int open_operand(NameSource *source, size_t operand) {
  const char *text = (*source->operands)[operand];
  const int fd = open(text, NAMED_FILE_FLAGS);
  if (fd < 0) {
    source->walked[operand] = names_directory(text);
    return -1;
  }
  struct stat *status = &source->operand_status;
  if (fstat(fd, status) != 0) {
    close(fd);
    return -1;
  }
  if (S_ISDIR(status->st_mode)) {
    close(fd);
    source->walked[operand] = true;
    return -1;
  }
  return fd;
}

NameRead next_operand_name(NameSource *source, Name *name) {
  while (true) {
    if (source->listing_git && next_git_name(source, name))
      break;
    if (source->walking && next_walked_name(source, name))
      break;
    if (source->next_operand == source->operands->size()) {
      if (source->given_reader != nullptr)
        end_blob_questions(source->given_reader);
      return NameRead::END;
    }
    const size_t operand = source->next_operand++;
    const char *text = (*source->operands)[operand];
    const int opened =
        source->tell_on_open ? open_operand(source, operand) : -1;
    if (source->walked[operand]) {
      start_names_below(source, text);
      continue;
    }
    point_at_operand(name, NameKind::OPERAND, text);
    if (opened >= 0) {
      name->opened = opened;
      name->opened_status = &source->operand_status;
    }
    if (source->staged)
      read_given_from_index(source, name);
    break;
  }
  ++source->count;
  return NameRead::NAME;
}

// Why a listed name is refused before any file is looked for; null when it
// is not.
const char *listed_name_fault(std::string_view name, bool too_long) {
  if (name.empty())
    return "invalid zero-length file name";
  return too_long ? "name too long" : nullptr;
}

} // namespace

NameRead next_name(NameSource *source, Name *name) {
  if (source->operands != nullptr)
    return next_operand_name(source, name);
  bool too_long = false;
  const NameRead got =
      next_listed_name(source->list, &name->storage, &too_long);
  if (got != NameRead::NAME) {
    if (source->given_reader != nullptr)
      end_blob_questions(source->given_reader);
    return got;
  }
  const char *fault = listed_name_fault(name->storage, too_long);
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  set_plain_kind(name, fault != nullptr ? NameKind::REFUSED : NameKind::LISTED);
  name->reason = fault;
  name->list_position = source->list->count;
  if (source->staged && name->kind == NameKind::LISTED)
    read_given_from_index(source, name);
  ++source->count;
  return NameRead::NAME;
}
