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
  // git was not asked: a .gitattributes it would read for the name is no
  // regular file (a FIFO would stop git, a device feed it without end).
  // That file's name, static for the run; null for none.
  const char *unreadable = nullptr;
  AttributeValue values[GIT_ATTRIBUTE_COUNT];
  const AttributeValue &of(GitAttribute attribute) const {
    return values[static_cast<size_t>(attribute)];
  }
};

// How many names go to one git in a row before the next git takes its
// turn: each git reads the .gitattributes of the directories it meets, so a
// run of names mostly of one directory keeps that reading to one git, and
// the names read ahead (ASKED_AHEAD) keep every git of a run busy.
constexpr int64_t ATTRIBUTE_SHARE = 128;

// The most gits a run asks at once: past this many, more take CPU from the
// checks and cost more than they save (each reads the whole index).
constexpr int ATTRIBUTE_GITS_MOST = 4;

// One of the gits that an asker asks, and where the talk with it stands.
struct AttributeGit {
  GitChild child;
  int in_fd = -1;
  std::string pending; // names not yet written to it, each ended by 0;
                       // under the asker's lock
  // The thread's:
  std::string writing; // names being written
  size_t written = 0;
  std::string read_buffer;
  size_t field = 0; // of the name's answer under way
  NameAttributes attributes;
  int64_t answers = 0; // whole answers read
};

// The names git is asked about are those below `directory`, as git ls-files
// run there lists them. They go to `gits.size()` gits in turn, ATTRIBUTE_SHARE
// at a time, so that git's work spreads over the CPUs; each git answers its
// names in the order it was asked, which gives each answer its ticket.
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
  int64_t answer_count = 0; // answers read, of every git
  bool names_ended = false; // no more will be asked
  bool over = false;        // git has answered all it will
  bool failed = false;      // and some were not answered
  bool sleeping = false;    // the thread waits with nothing to write
  bool quitting = false;    // the asker's end: the thread stops at once
  std::deque<AttributeGit> gits;
  // The thread's:
  int wake_fd = -1; // an eventfd that wakes the thread
  int stop_fd = -1; // the run's stop
  std::thread thread;
  AttributeAsker() = default;
  AttributeAsker(const AttributeAsker &) = delete;
  AttributeAsker &operator=(const AttributeAsker &) = delete;
  ~AttributeAsker(); // ends git and the thread
};

// Starts `git_count` git check-attr in `directory` (their .gitattributes
// read from the index alone with `cached`) and the thread that talks to
// them. With one git, its messages are ours as it writes them; with more,
// each keeps its own, and the asker writes them once git is over, each
// line once, since every git reads the .gitattributes of the directories
// above its names and would say the same of them. On failure the asker
// answers every name as failed.
void start_attribute_asker(AttributeAsker *asker, const GitProgram *git,
                           char *const *environment, const char *directory,
                           bool cached, int stop_fd, int git_count);

// How many gits to ask for a run of `jobs` threads.
int attribute_git_count(int32_t jobs);

// Asks about `count` names, each ended by a zero byte in `names`, relative
// to the asker's directory; their tickets follow the last ones given, from
// 0. On the main thread; never waits for git.
void ask_attributes(AttributeAsker *asker, std::string_view names,
                    int64_t count);

// No more names will be asked about: git is ended once it has answered.
void end_attribute_questions(AttributeAsker *asker);

// The answer for `ticket`, waited for, and those of the tickets after it
// that have come, at the end of `answers`; each ticket is taken once, in
// the order of the tickets.
void take_attributes(AttributeAsker *asker, int64_t ticket,
                     std::deque<NameAttributes> *answers);

// Waits until git has answered every name or failed to; whether some name
// went unanswered. Called once no more names will be asked.
bool attributes_failed(AttributeAsker *asker);
