#include "git_attributes.h"

#include "git_feeding.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

// In the order of GitAttribute.
constexpr const char *ATTRIBUTE_NAMES[GIT_ATTRIBUTE_COUNT] = {
    "binary",
    "text",
    "eol",
    "whitespace",
    "working-tree-encoding",
    "linguist-generated",
    "linguist-vendored",
};

// Each name's answer is a triple of fields for each attribute: the name,
// the attribute's name and what it says of it, each ended by a zero byte.
constexpr size_t FIELDS_PER_NAME = 3 * GIT_ATTRIBUTE_COUNT;

// Taken answers leave the front; a dropped one once it is answered too,
// since answers are placed by their ticket from the front.
void pop_taken(AttributeAsker *asker) {
  while (!asker->entries.empty() && asker->entries.front().taken &&
         asker->entries.front().answered) {
    asker->entries.pop_front();
    ++asker->first_ticket;
  }
}

AttributeValue value_of(std::string_view info) {
  if (info == "unspecified")
    return {};
  if (info == "set")
    return {AttributeState::SET, {}};
  if (info == "unset")
    return {AttributeState::UNSET, {}};
  return {AttributeState::VALUE, std::string(info)};
}

// The ticket of git `index`'s answer number `answer`: the names go to the
// gits in turn, ATTRIBUTE_SHARE at a time.
int64_t ticket_of(const AttributeAsker *asker, size_t index, int64_t answer) {
  const auto count = static_cast<int64_t>(asker->gits.size());
  const int64_t share = answer / ATTRIBUTE_SHARE;
  return (share * count + static_cast<int64_t>(index)) * ATTRIBUTE_SHARE +
         answer % ATTRIBUTE_SHARE;
}

// The git that answers `ticket`.
AttributeGit &git_of(AttributeAsker *asker, int64_t ticket) {
  const auto count = static_cast<int64_t>(asker->gits.size());
  return asker->gits[static_cast<size_t>(ticket / ATTRIBUTE_SHARE % count)];
}

// Takes the whole fields at the front of the git's buffer; false when its
// answer is not the one asked for.
bool read_fields(AttributeGit *git, std::deque<NameAttributes> *done) {
  std::string &buffer = git->read_buffer;
  size_t start = 0;
  while (true) {
    const size_t end = buffer.find('\0', start);
    if (end == std::string::npos)
      break;
    const std::string_view field(buffer.data() + start, end - start);
    const size_t attribute = git->field / 3;
    if (git->field % 3 == 1 && field != ATTRIBUTE_NAMES[attribute])
      return false;
    if (git->field % 3 == 2)
      git->attributes.values[attribute] = value_of(field);
    if (++git->field == FIELDS_PER_NAME) {
      done->push_back(std::move(git->attributes));
      git->attributes = {};
      git->field = 0;
    }
    start = end + 1;
  }
  buffer.erase(0, start);
  return true;
}

// Hands the answers that git `index` gave to the checks that wait for them;
// false when it answered a name it was not asked about.
bool hand_over(AttributeAsker *asker, size_t index,
               std::deque<NameAttributes> *done) {
  if (done->empty())
    return true;
  AttributeGit &git = asker->gits[index];
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    for (NameAttributes &attributes : *done) {
      const int64_t ticket = ticket_of(asker, index, git.answers);
      if (ticket >= asker->asked)
        return false;
      ++git.answers;
      AttributeAsker::Entry &entry =
          asker->entries[static_cast<size_t>(ticket - asker->first_ticket)];
      entry.attributes = std::move(attributes);
      entry.answered = true;
      if (entry.waiter != nullptr)
        entry.waiter->notify_one();
      ++asker->answer_count;
    }
    pop_taken(asker);
  }
  done->clear();
  return true;
}

// Writes `text` on our standard error, whole.
void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = write(STDERR_FILENO, text.data(), text.size());
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return;
    text.remove_prefix(static_cast<size_t>(wrote));
  }
}

// The most of one git's kept messages that are written.
constexpr size_t MOST_MESSAGES = 1 << 20;

// What the gits kept, each line once, in the order of the gits; nothing
// when their messages were ours.
void say_kept_messages(AttributeAsker *asker) {
  std::unordered_set<std::string> said;
  std::string out;
  for (AttributeGit &git : asker->gits) {
    const std::string messages = git_messages(&git.child, MOST_MESSAGES);
    size_t start = 0;
    while (start < messages.size()) {
      size_t end = messages.find('\n', start);
      end = end == std::string::npos ? messages.size() : end + 1;
      std::string line = messages.substr(start, end - start);
      if (said.insert(line).second)
        out += line;
      start = end;
    }
  }
  say(out);
}

// git's end, well or not: every name still unanswered is answered as
// failed, and so is every name asked from here on.
void finish(AttributeAsker *asker) {
  say_kept_messages(asker);
  for (AttributeGit &git : asker->gits) {
    close_fd(&git.in_fd);
    end_git_child(&git.child);
  }
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    asker->over = true;
    for (AttributeAsker::Entry &entry : asker->entries) {
      if (entry.answered)
        continue;
      entry.attributes.failed = true;
      entry.answered = true;
      if (entry.waiter != nullptr)
        entry.waiter->notify_one();
      asker->failed = true;
    }
    asker->answer_count = asker->asked;
    pop_taken(asker);
  }
  asker->answered.notify_all();
}

// Reads what git `index` answered; false when it has ended or answered what
// it was not asked.
bool read_answers(AttributeAsker *asker, size_t index, char *block, size_t size,
                  std::deque<NameAttributes> *done) {
  AttributeGit &git = asker->gits[index];
  ssize_t got = 0;
  do
    got = read(git.child.out_fd, block, size);
  while (got < 0 && errno == EINTR);
  if (got <= 0)
    return false;
  git.read_buffer.append(block, static_cast<size_t>(got));
  return read_fields(&git, done) && hand_over(asker, index, done);
}

// The thread: writes the names asked as each git takes them and reads
// their answers as they come, never waiting for one direction while another
// could move, until every name asked has been answered and no more will be,
// a git fails or the run stops.
void talk(AttributeAsker *asker) {
  block_pipe_signal();
  const size_t count = asker->gits.size();
  std::deque<NameAttributes> done;
  std::vector<struct pollfd> fds(2 + 2 * count);
  // Off the stack, which a thread gets as small as `ulimit -s` makes it;
  // without it git's answers cannot be read, as when git fails.
  constexpr size_t BLOCK_SIZE = 65536;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK_SIZE]);
  bool going = block != nullptr;
  while (going) {
    bool writing = false;
    {
      const std::lock_guard<std::mutex> lock(asker->mutex);
      if (asker->quitting)
        break;
      for (AttributeGit &git : asker->gits) {
        if (git.written == git.writing.size()) {
          git.writing.clear();
          git.written = 0;
          git.writing.swap(git.pending);
        }
        writing = writing || !git.writing.empty();
      }
      if (asker->names_ended && asker->answer_count == asker->asked)
        break;
      asker->sleeping = !writing;
    }
    fds[0] = {asker->wake_fd, POLLIN, 0};
    fds[1] = {asker->stop_fd, POLLIN, 0};
    for (size_t index = 0; index < count; ++index) {
      const AttributeGit &git = asker->gits[index];
      const bool want_write = !git.writing.empty() && git.in_fd >= 0;
      fds[2 + 2 * index] = {git.child.out_fd, POLLIN, 0};
      fds[3 + 2 * index] = {want_write ? git.in_fd : -1, POLLOUT, 0};
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if ((fds[1].revents & POLLIN) != 0)
      break;
    if ((fds[0].revents & POLLIN) != 0)
      drain_wake(asker->wake_fd);
    for (size_t index = 0; index < count && going; ++index) {
      AttributeGit &git = asker->gits[index];
      // A git that has gone has its input closed: its output's end tells
      // the rest.
      if ((fds[3 + 2 * index].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        feed_git_input(&git.in_fd, git.writing, &git.written);
      if ((fds[2 + 2 * index].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        going = read_answers(asker, index, block.get(), BLOCK_SIZE, &done);
    }
  }
  finish(asker);
}

} // namespace

AttributeAsker::~AttributeAsker() {
  if (thread.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      quitting = true;
    }
    poke_wake(wake_fd);
    thread.join();
  }
  for (AttributeGit &git : gits) {
    close_fd(&git.in_fd);
    end_git_child(&git.child);
  }
  close_fd(&wake_fd);
}

void start_attribute_asker(AttributeAsker *asker, const GitProgram *git,
                           char *const *environment, const char *directory,
                           bool cached, int stop_fd, int git_count) {
  asker->stop_fd = stop_fd;
  std::vector<const char *> command = {"check-attr", "-z", "--stdin"};
  if (cached)
    command.push_back("--cached");
  command.insert(command.end(), std::begin(ATTRIBUTE_NAMES),
                 std::end(ATTRIBUTE_NAMES));
  asker->gits.resize(static_cast<size_t>(std::max(1, git_count)));
  const GitMessages messages =
      asker->gits.size() == 1 ? GitMessages::OURS : GitMessages::KEPT;
  asker->wake_fd = eventfd(0, EFD_CLOEXEC);
  bool started = asker->wake_fd >= 0;
  for (AttributeGit &each : asker->gits)
    started =
        started && start_fed_git_child(&each.child, git, environment, directory,
                                       command, messages, &each.in_fd);
  if (!started) {
    finish(asker);
    return;
  }
  try {
    asker->thread = std::thread(talk, asker);
  } catch (const std::system_error &) {
    finish(asker);
  }
}

// One git for each four threads: a run's checks take most of its CPUs, and
// on the 100,000 files of the benchmark's repository (15 CPUs, under other
// work) one git took 477 ms, two 374, three 418, four 350 and six 388
// (medians of 15 alternated runs; 225 ms without asking).
int attribute_git_count(int32_t jobs) {
  return std::clamp((jobs + 3) / 4, 1, ATTRIBUTE_GITS_MOST);
}

void ask_attributes(AttributeAsker *asker, std::string_view names,
                    int64_t count) {
  if (count == 0)
    return;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    if (asker->over) {
      // git ended before it was asked: these names go unanswered too.
      for (int64_t ticket = 0; ticket < count; ++ticket) {
        asker->entries.emplace_back();
        asker->entries.back().answered = true;
        asker->entries.back().attributes.failed = true;
      }
      asker->asked += count;
      asker->answer_count = asker->asked;
      asker->failed = true;
      return;
    }
    while (!names.empty()) {
      const size_t end = names.find('\0') + 1;
      std::string &pending = git_of(asker, asker->asked).pending;
      pending.append(names.substr(0, end));
      names.remove_prefix(end);
      asker->entries.emplace_back();
      ++asker->asked;
    }
    wake = asker->sleeping;
    asker->sleeping = false;
  }
  if (wake)
    poke_wake(asker->wake_fd);
}

void end_attribute_questions(AttributeAsker *asker) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    asker->names_ended = true;
    wake = asker->sleeping && !asker->over;
    asker->sleeping = false;
  }
  if (wake)
    poke_wake(asker->wake_fd);
}

void take_attributes(AttributeAsker *asker, int64_t ticket,
                     std::deque<NameAttributes> *answers) {
  std::unique_lock<std::mutex> lock(asker->mutex);
  const auto entry = [&]() -> AttributeAsker::Entry & {
    return asker->entries[static_cast<size_t>(ticket - asker->first_ticket)];
  };
  if (!entry().answered) {
    std::condition_variable own;
    entry().waiter = &own;
    own.wait(lock, [&] { return entry().answered; });
    entry().waiter = nullptr;
  }
  while (ticket < asker->asked && entry().answered) {
    answers->push_back(std::move(entry().attributes));
    entry().taken = true;
    ++ticket;
  }
  pop_taken(asker);
}

bool attributes_failed(AttributeAsker *asker) {
  std::unique_lock<std::mutex> lock(asker->mutex);
  asker->answered.wait(lock, [&] { return asker->over; });
  return asker->failed;
}
