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
  const int fd = source->listing_git ? git_list_wait_fd(source->git.get())
                                     : source->list->fd;
  struct pollfd list = {fd, POLLIN, 0};
  return poll(&list, 1, 0) != 0;
}

namespace {

// The next step of the walk under way into `name`; false once it has ended.
bool next_walked_name(NameSource *source, Name *name) {
  const WalkStep step = next_walk_step(&source->walk);
  if (step.ended) {
    source->walking = false;
    return false;
  }
  name->storage.assign(step.name);
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  name->met_skip = step.skip;
  name->walk_error = step.error;
  return true;
}

// The next entry of git's list into `name`; false once the list has ended
// well, or git found no work tree and the walk of the operand begins. A
// list that failed gives the operand, as git's failure.
bool next_git_name(NameSource *source, Name *name) {
  const GitStep step = next_git_step(source->git.get());
  if (step.ended) {
    source->listing_git = false;
    if (step.walk) {
      start_walk(&source->walk, source->git_operand, source->exclusions);
      source->walking = true;
      return false;
    }
    if (!step.failed)
      return false;
    name->text = source->git_operand;
    name->length = std::strlen(name->text);
    name->git_failed = true;
    return true;
  }
  name->storage.assign(step.name);
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  name->tracked = true;
  name->too_long = step.too_long;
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
  const GitListStart start =
      start_git_list(source->git.get(), operand, source->stop_fd);
  if (start == GitListStart::WALKED)
    return false;
  source->listing_git = start == GitListStart::LISTED;
  source->git_operand = operand;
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
  name->list_position = 0;
  name->too_long = false;
  name->met_skip = SkipReason::NONE;
  name->walk_error = 0;
  name->git_failed = false;
  name->tracked = false;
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
    name->text = text;
    name->length = std::strlen(text);
    break;
  }
  ++source->count;
  return NameRead::NAME;
}

} // namespace

NameRead next_name(NameSource *source, Name *name) {
  if (source->operands != nullptr)
    return next_operand_name(source, name);
  const NameRead got =
      next_listed_name(source->list, &name->storage, &name->too_long);
  if (got != NameRead::NAME)
    return got;
  name->text = name->storage.c_str();
  name->length = name->storage.size();
  name->list_position = source->list->count;
  name->met_skip = SkipReason::NONE;
  name->walk_error = 0;
  name->git_failed = false;
  name->tracked = false;
  ++source->count;
  return NameRead::NAME;
}
