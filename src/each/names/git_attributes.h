// The attributes that a repository's .gitattributes give the names of git's
// list, as git itself answers: one `git check-attr --stdin` for a directory
// operand, asked each name as the run meets it on the main thread, and
// answering on a thread of its own, so that neither side waits for the
// other; the check of a name waits for its answer alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "git_child.h"

// What one attribute says of a name, as git check-attr tells it.
enum class AttributeState : uint8_t { UNSPECIFIED, SET, UNSET, VALUE };

struct AttributeValue {
  AttributeState state = AttributeState::UNSPECIFIED;
  std::string value; // of VALUE
};

// The attributes asked for, in the order git is asked.
enum class GitAttribute : uint8_t {
  BINARY,
  TEXT,
  EOL,
  WHITESPACE,
  WORKING_TREE_ENCODING,
  LINGUIST_GENERATED,
  LINGUIST_VENDORED,
};
constexpr size_t GIT_ATTRIBUTE_COUNT = 7;

// One name's answer.
struct NameAttributes {
  // git could not answer: it failed, or the run stopped first.
  bool failed = false;
  AttributeValue values[GIT_ATTRIBUTE_COUNT];
  const AttributeValue &of(GitAttribute attribute) const {
    return values[static_cast<size_t>(attribute)];
  }
};

// The names git is asked about are those below `directory`, as git ls-files
// run there lists them.
struct AttributeAsker {
  std::mutex mutex;
  // For the wait for git's end; a check waits for its own answer on a
  // condition of its own, so that an answer wakes the one check that waits
  // for it and not every check that waits.
  std::condition_variable answered;
  // Answers by ticket, from `first_ticket`; taken ones leave the front.
  struct Entry {
    bool answered = false;
    bool taken = false;
    std::condition_variable *waiter = nullptr; // of the check that waits
    NameAttributes attributes;
  };
  std::deque<Entry> entries;
  int64_t first_ticket = 0;
  int64_t asked = 0;        // tickets given
  int64_t answer_count = 0; // answers read
  std::string pending;      // names not yet written to git, each ended by 0
  bool names_ended = false; // no more will be asked
  bool over = false;        // git has answered all it will
  bool failed = false;      // and some were not answered
  bool sleeping = false;    // the thread waits with nothing to write
  bool quitting = false;    // the asker's end: the thread stops at once
  // The thread's:
  GitChild child;
  int in_fd = -1;
  int wake_fd = -1; // an eventfd that wakes the thread
  int stop_fd = -1; // the run's stop
  std::string read_buffer;
  std::thread thread;
  AttributeAsker() = default;
  AttributeAsker(const AttributeAsker &) = delete;
  AttributeAsker &operator=(const AttributeAsker &) = delete;
  ~AttributeAsker(); // ends git and the thread
};

// Starts git check-attr in `directory` (its .gitattributes read from the
// index alone with `cached`) and the thread that talks to it. On failure
// the asker answers every name as failed.
void start_attribute_asker(AttributeAsker *asker, const GitProgram *git,
                           char *const *environment, const char *directory,
                           bool cached, int stop_fd);

// Asks about `name`, relative to the asker's directory; returns its
// ticket. On the main thread; never waits for git.
int64_t ask_attributes(AttributeAsker *asker, std::string_view name);

// No more names will be asked about: git is ended once it has answered.
void end_attribute_questions(AttributeAsker *asker);

// The answer for `ticket`, waited for; each ticket is taken once.
NameAttributes take_attributes(AttributeAsker *asker, int64_t ticket);

// A ticket whose answer is not wanted (the name was excluded).
void drop_attributes(AttributeAsker *asker, int64_t ticket);

// Waits until git has answered every name or failed to; whether some name
// went unanswered. Called once no more names will be asked.
bool attributes_failed(AttributeAsker *asker);
