#include "names.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "git_list.h"

void GitListEnd::operator()(GitList *git) const { delete git; }

namespace {
bool start_git_names(NameSource *source, const char *operand);
void start_names_below(NameSource *source, const char *operand);
} // namespace

NameSource operand_names(const std::vector<const char *> *operands,
                         const WalkSettings *walks) {
  NameSource source = {operands, nullptr, 0, {}, 0, {}, false};
  source.exclusions = walks->exclusions;
  source.use_git = walks->use_git;
  source.stop_fd = walks->stop_fd;
  source.walked.reserve(operands->size());
  for (const char *operand : *operands)
    source.walked.push_back(names_directory(operand));
  // A first operand that is a directory has git's list under way before
  // the run's threads start: git runs while they do, and no thread has a
  // descriptor table of its own yet.
  if (!source.walked.empty() && source.walked[0]) {
    source.next_operand = 1;
    start_names_below(&source, (*operands)[0]);
  }
  return source;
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
    return git_list_may_wait(source->git.get());
  return source->list != nullptr && list_must_read(source->list);
}

bool next_name_ready(const NameSource *source) {
  if (!next_name_may_wait(source))
    return true;
  const int fd = source->listing_git ? source->git->list.fd : source->list->fd;
  struct pollfd list = {fd, POLLIN, 0};
  return poll(&list, 1, 0) != 0;
}

namespace {

// `name` as a name of `kind` that carries nothing more, its bytes kept.
void keep_name(Name *name, NameKind kind, std::string_view text) {
  name->storage.assign(text);
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  name->kind = kind;
  name->skip = SkipReason::NONE;
  name->error = 0;
  name->reason = nullptr;
  name->list_position = 0;
}

// An operand's name, whose text stays where it is.
void point_at_operand(Name *name, NameKind kind, const char *text) {
  name->text = text;
  name->length = std::strlen(text);
  name->kind = kind;
  name->skip = SkipReason::NONE;
  name->error = 0;
  name->reason = nullptr;
  name->list_position = 0;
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
  return true;
}

// The next entry of git's list into `name`; false once the list has ended
// well. A list that failed gives the operand, as git's failure.
bool next_git_name(NameSource *source, Name *name) {
  const GitStep step = next_git_step(source->git.get());
  if (step.ended) {
    source->listing_git = false;
    if (!step.failed)
      return false;
    point_at_operand(name, NameKind::FAILED_GIT, source->git_operand);
    return true;
  }
  keep_name(name, step.too_long ? NameKind::TRACKED_CUT : NameKind::TRACKED,
            step.name);
  return true;
}

// Starts git's list of the directory `operand` when it is inside a work
// tree; whether it is.
bool start_git_names(NameSource *source, const char *operand) {
  if (!source->use_git)
    return false;
  if (source->git == nullptr)
    source->git.reset(new GitList);
  prepare_git_environment(&source->git->environment);
  if (!git_lists_directory(&source->git->environment, operand))
    return false;
  source->listing_git = true;
  source->git_operand = operand;
  // Not started, it ends at once, as a failure.
  start_git_list(source->git.get(), operand, source->stop_fd);
  return true;
}

// The names below the directory `operand`: git's list, or a walk.
void start_names_below(NameSource *source, const char *operand) {
  if (start_git_names(source, operand))
    return;
  start_walk(&source->walk, operand, source->exclusions);
  source->walking = true;
}

NameRead next_operand_name(NameSource *source, Name *name) {
  while (true) {
    if (source->listing_git && next_git_name(source, name))
      break;
    if (source->walking && next_walked_name(source, name))
      break;
    if (source->next_operand == source->operands->size())
      return NameRead::END;
    const size_t operand = source->next_operand++;
    const char *text = (*source->operands)[operand];
    if (source->walked[operand]) {
      start_names_below(source, text);
      continue;
    }
    point_at_operand(name, NameKind::OPERAND, text);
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
  if (got != NameRead::NAME)
    return got;
  const char *fault = listed_name_fault(name->storage, too_long);
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  name->kind = fault != nullptr ? NameKind::REFUSED : NameKind::LISTED;
  name->skip = SkipReason::NONE;
  name->error = 0;
  name->reason = fault;
  name->list_position = source->list->count;
  ++source->count;
  return NameRead::NAME;
}
