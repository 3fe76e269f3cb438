#include "git_attributes.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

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

void poke(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void drain(int fd) {
  uint64_t count = 0;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void close_fd(int *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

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

// Where the reading of git's answers stands, on the thread.
struct Reading {
  size_t field = 0; // of the name's answer under way
  NameAttributes attributes;
  int64_t read = 0; // whole answers read since the last hand-over
};

// Takes the whole fields at the front of the buffer; false when git's
// answer is not the one asked for.
bool read_fields(AttributeAsker *asker, Reading *reading,
                 std::deque<NameAttributes> *done) {
  std::string &buffer = asker->read_buffer;
  size_t start = 0;
  while (true) {
    const size_t end = buffer.find('\0', start);
    if (end == std::string::npos)
      break;
    const std::string_view field(buffer.data() + start, end - start);
    const size_t attribute = reading->field / 3;
    if (reading->field % 3 == 1 && field != ATTRIBUTE_NAMES[attribute])
      return false;
    if (reading->field % 3 == 2)
      reading->attributes.values[attribute] = value_of(field);
    if (++reading->field == FIELDS_PER_NAME) {
      done->push_back(std::move(reading->attributes));
      reading->attributes = {};
      reading->field = 0;
    }
    start = end + 1;
  }
  buffer.erase(0, start);
  return true;
}

// Hands the answers read to the checks that wait for them.
void hand_over(AttributeAsker *asker, std::deque<NameAttributes> *done) {
  if (done->empty())
    return;
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    for (NameAttributes &attributes : *done) {
      AttributeAsker::Entry &entry = asker->entries[static_cast<size_t>(
          asker->answer_count - asker->first_ticket)];
      entry.attributes = std::move(attributes);
      entry.answered = true;
      if (entry.waiter != nullptr)
        entry.waiter->notify_one();
      ++asker->answer_count;
    }
    pop_taken(asker);
  }
  done->clear();
}

// git's end, well or not: every name still unanswered is answered as
// failed, and so is every name asked from here on.
void finish(AttributeAsker *asker) {
  close_fd(&asker->in_fd);
  end_git_child(&asker->child);
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    asker->over = true;
    for (int64_t ticket = asker->answer_count; ticket < asker->asked;
         ++ticket) {
      AttributeAsker::Entry &entry =
          asker->entries[static_cast<size_t>(ticket - asker->first_ticket)];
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

// The thread: writes the names asked as git takes them and reads its
// answers as they come, never waiting for one direction while the other
// could move, until every name asked has been answered and no more will
// be, git fails or the run stops.
void talk(AttributeAsker *asker) {
  // A git that has gone makes the write fail with EPIPE, here rather than
  // end the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::string writing;
  size_t written = 0;
  Reading reading;
  std::deque<NameAttributes> done;
  // Off the stack, which a thread gets as small as `ulimit -s` makes it;
  // without it git's answers cannot be read, as when git fails.
  constexpr size_t BLOCK_SIZE = 16384;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK_SIZE]);
  while (block != nullptr) {
    {
      const std::lock_guard<std::mutex> lock(asker->mutex);
      if (asker->quitting)
        break;
      if (written == writing.size()) {
        writing.clear();
        written = 0;
        writing.swap(asker->pending);
      }
      if (asker->names_ended && asker->answer_count == asker->asked)
        break;
      asker->sleeping = writing.empty();
    }
    const bool want_write = !writing.empty() && asker->in_fd >= 0;
    struct pollfd fds[4] = {{asker->wake_fd, POLLIN, 0},
                            {asker->child.out_fd, POLLIN, 0},
                            {want_write ? asker->in_fd : -1, POLLOUT, 0},
                            {asker->stop_fd, POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if ((fds[3].revents & POLLIN) != 0)
      break;
    if ((fds[0].revents & POLLIN) != 0)
      drain(asker->wake_fd);
    if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t wrote = write(asker->in_fd, writing.data() + written,
                                  writing.size() - written);
      if (wrote > 0)
        written += static_cast<size_t>(wrote);
      else if (wrote < 0 && errno != EAGAIN && errno != EINTR)
        close_fd(&asker->in_fd); // gone: its output's end tells the rest
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read(asker->child.out_fd, block.get(), BLOCK_SIZE);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      asker->read_buffer.append(block.get(), static_cast<size_t>(got));
      if (!read_fields(asker, &reading, &done))
        break;
      hand_over(asker, &done);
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
    poke(wake_fd);
    thread.join();
  }
  close_fd(&in_fd);
  end_git_child(&child);
  close_fd(&wake_fd);
}

void start_attribute_asker(AttributeAsker *asker, const GitProgram *git,
                           char *const *environment, const char *directory,
                           bool cached, int stop_fd) {
  asker->stop_fd = stop_fd;
  std::vector<const char *> command = {"check-attr", "-z", "--stdin"};
  if (cached)
    command.push_back("--cached");
  command.insert(command.end(), std::begin(ATTRIBUTE_NAMES),
                 std::end(ATTRIBUTE_NAMES));
  asker->wake_fd = eventfd(0, EFD_CLOEXEC);
  if (asker->wake_fd < 0 ||
      !start_fed_git_child(&asker->child, git, environment, directory, command,
                           GitMessages::OURS, &asker->in_fd)) {
    finish(asker);
    return;
  }
  try {
    asker->thread = std::thread(talk, asker);
  } catch (const std::system_error &) {
    finish(asker);
  }
}

int64_t ask_attributes(AttributeAsker *asker, std::string_view name) {
  bool wake = false;
  int64_t ticket = 0;
  {
    const std::lock_guard<std::mutex> lock(asker->mutex);
    ticket = asker->asked++;
    asker->entries.emplace_back();
    if (asker->over) {
      // git ended before it was asked: this name goes unanswered too.
      asker->entries.back().answered = true;
      asker->entries.back().attributes.failed = true;
      asker->answer_count = asker->asked;
      asker->failed = true;
      return ticket;
    }
    asker->pending.append(name);
    asker->pending.push_back('\0');
    wake = asker->sleeping;
    asker->sleeping = false;
  }
  if (wake)
    poke(asker->wake_fd);
  return ticket;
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
    poke(asker->wake_fd);
}

NameAttributes take_attributes(AttributeAsker *asker, int64_t ticket) {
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
  NameAttributes attributes = std::move(entry().attributes);
  entry().taken = true;
  pop_taken(asker);
  return attributes;
}

void drop_attributes(AttributeAsker *asker, int64_t ticket) {
  const std::lock_guard<std::mutex> lock(asker->mutex);
  asker->entries[static_cast<size_t>(ticket - asker->first_ticket)].taken =
      true;
  pop_taken(asker);
}

bool attributes_failed(AttributeAsker *asker) {
  std::unique_lock<std::mutex> lock(asker->mutex);
  asker->answered.wait(lock, [&] { return asker->over; });
  return asker->failed;
}
