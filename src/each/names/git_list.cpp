#include "git_list.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "file_names.h"
#include "walk.h"

extern char **environ;

namespace {

// What git said when asked a question: its output, at most `most` bytes
// of it, and its messages.
struct GitAnswer {
  bool stopped = false; // the run stopped first
  bool well = false;    // it ended well, saying no more than `most`
  std::string out;
  std::string said;
};

// The most of git's messages that are looked through.
constexpr size_t MOST_MESSAGES = 1024 * 1024;

// Waits for the answer of a git under way.
GitAnswer answer_of(GitChild *child, size_t most, int stop_fd) {
  GitAnswer answer;
  if (!read_git_output(child, &answer.out, most, stop_fd)) {
    answer.stopped = true;
    end_git_child(child);
    return answer;
  }
  const GitEnd end = wait_git_child(child, stop_fd);
  answer.stopped = end == GitEnd::STOPPED;
  answer.well = end == GitEnd::WELL && answer.out.size() <= most;
  answer.said = git_messages(child, MOST_MESSAGES);
  end_git_child(child);
  return answer;
}

// Whether the environment entry is one of the named variables.
bool sets_any_of(const char *entry, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (std::string_view(entry).starts_with(name) &&
        entry[std::strlen(name)] == '=')
      return true;
  return false;
}

// The entries of `from` (null-ended) without the variables `dropped`, then
// `added`, null-ended.
std::vector<char *> entries_with(char *const *from,
                                 std::initializer_list<const char *> dropped,
                                 const std::vector<char *> &added) {
  std::vector<char *> entries;
  for (char *const *entry = from; *entry != nullptr; ++entry)
    if (!sets_any_of(*entry, dropped))
      entries.push_back(*entry);
  entries.insert(entries.end(), added.begin(), added.end());
  entries.push_back(nullptr);
  return entries;
}

// Our environment for a git given pathspecs, whose magic counts whatever
// ours says: with GIT_LITERAL_PATHSPECS, an exclusion would be taken for
// the one name to compare.
std::vector<char *> pathspec_entries(const GitEnvironment *environment) {
  return entries_with(environment->entries.data(),
                      {"GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS",
                       "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"},
                      {});
}

// GIT_DIR and GIT_WORK_TREE as git finds them from here, or none.
std::vector<std::string>
absolute_git_settings(const GitEnvironment *environment) {
  GitChild child;
  if (!start_git_child(&child, &environment->git, environ, nullptr,
                       {"rev-parse", "--absolute-git-dir", "--show-toplevel"},
                       GitMessages::KEPT))
    return {};
  const GitAnswer answer =
      answer_of(&child, 2 * 4096 + 2, environment->stop_fd);
  // Two lines, each a directory; a name with a line feed in it is left to
  // git as it stands.
  const std::string &out = answer.out;
  const size_t first_end = out.find('\n');
  if (!answer.well || first_end == 0 || first_end == std::string::npos ||
      out.size() < first_end + 3 || out.back() != '\n' ||
      out.find('\n', first_end + 1) != out.size() - 1)
    return {};
  return {"GIT_DIR=" + out.substr(0, first_end),
          "GIT_WORK_TREE=" +
              out.substr(first_end + 1, out.size() - first_end - 2)};
}

// Whether git said, on a line of its own wherever it stands among the
// others (a warning, GIT_TRACE's lines), that it found no repository.
bool found_no_repository(const std::string &said) {
  constexpr std::string_view NO_REPOSITORY = "fatal: not a git repository";
  size_t line = 0;
  while (line < said.size()) {
    if (std::string_view(said).substr(line).starts_with(NO_REPOSITORY))
      return true;
    const size_t end = said.find('\n', line);
    if (end == std::string::npos)
      break;
    line = end + 1;
  }
  return false;
}

// What git's answer about the directory decides.
enum class Decision { LIST, WALK, STOP };

Decision decided_by(const GitAnswer &answer) {
  if (answer.stopped)
    return Decision::STOP;
  if (answer.well)
    return answer.out == "true\n" ? Decision::LIST : Decision::WALK;
  // git failing for another reason (it refuses a repository of dubious
  // ownership, say) is listed: ls-files fails with git's own words.
  return found_no_repository(answer.said) ? Decision::WALK : Decision::LIST;
}

// Whether the run has stopped already.
bool stopped_now(int stop_fd) {
  struct pollfd stop = {stop_fd, POLLIN, 0};
  return stop_fd >= 0 && poll(&stop, 1, 0) == 1 && (stop.revents & POLLIN);
}

// A git that cannot be started for another reason than not being
// installed fails the list: the reason goes where git's words would.
GitListStart failed_to_start(GitList *git, int error) {
  if (error == ENOENT)
    return GitListStart::WALKED;
  git->start_error = error;
  return GitListStart::LISTED;
}

void write_messages(const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote =
        write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return;
    done += static_cast<size_t>(wrote);
  }
}

// What git ls-files said goes out as it said it, once it has ended; or why
// it could not be started.
void pass_on_messages(const GitList *git) {
  if (git->start_error != 0) {
    write_messages(std::string("tidyscan-each: git could not be started: ") +
                   std::strerror(git->start_error) + "\n");
    return;
  }
  write_messages(git_messages(&git->child, SIZE_MAX));
}

} // namespace

void prepare_git_environment(GitEnvironment *environment, int stop_fd) {
  if (environment->ready)
    return;
  environment->ready = true;
  environment->stop_fd = stop_fd;
  environment->git = find_git();
  if (getenv("GIT_DIR") != nullptr || getenv("GIT_WORK_TREE") != nullptr)
    environment->fixed = absolute_git_settings(environment);
  std::vector<char *> fixed;
  for (std::string &setting : environment->fixed)
    fixed.push_back(setting.data());
  environment->entries =
      fixed.empty()
          ? entries_with(environ, {}, {})
          : entries_with(environ, {"GIT_DIR", "GIT_WORK_TREE"}, fixed);
  // Questions are asked in the C locale, whose messages can be told apart.
  environment->asking =
      entries_with(environment->entries.data(), {"LC_ALL", "LANGUAGE"},
                   {environment->c_locale.data()});
}

namespace {

// The filter drivers that the configuration in `directory` names, each set
// to run nothing: git diff-index against the work tree reads the content of
// a file whose status does not settle whether it changed, through the
// clean filter that the tree's .gitattributes choose.
std::vector<std::string> filters_turned_off(const GitEnvironment *environment,
                                            const char *directory) {
  std::vector<std::string> settings;
  GitChild child;
  if (!start_git_child(
          &child, &environment->git, environment->asking.data(), directory,
          {"config", "-z", "--get-regexp", "^filter\\."}, GitMessages::KEPT))
    return settings;
  const GitAnswer answer =
      answer_of(&child, MOST_MESSAGES, environment->stop_fd);
  std::vector<std::string> names;
  size_t at = 0;
  while (at < answer.out.size()) {
    size_t end = answer.out.find('\0', at);
    if (end == std::string::npos)
      end = answer.out.size();
    const std::string key =
        answer.out.substr(at, answer.out.find('\n', at) - at);
    at = end + 1;
    const size_t last_dot = key.rfind('.');
    if (!key.starts_with("filter.") || last_dot <= 7)
      continue;
    const std::string name = key.substr(7, last_dot - 7);
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  for (const std::string &name : names)
    for (const char *setting :
         {".clean=", ".smudge=", ".process=", ".required=false"})
      settings.push_back("filter." + name + setting);
  return settings;
}

// A command line's start: each of `settings` behind its -c.
std::vector<const char *>
command_with_settings(const std::vector<std::string> &settings) {
  std::vector<const char *> command;
  for (const std::string &setting : settings) {
    command.push_back("-c");
    command.push_back(setting.c_str());
  }
  return command;
}

// What --changed-since= compares, at the end of git diff-index's or git
// diff's command line: the index with --staged, else the work tree,
// against REV, or with --merge-base against where REV and HEAD meet.
void add_changed_since(const GitList *git, std::vector<const char *> *command) {
  if (git->staged)
    command->push_back("--cached");
  if (git->merge_base)
    command->push_back("--merge-base");
  command->push_back(git->changed_since);
  command->push_back("--");
}

// What a git comparing the work tree is kept to: the operand (run below
// the top, it would compare, and read the attributes of, the index's
// entries outside it too), without what guard_changed_list left out.
void add_work_tree_pathspecs(const GitList *git,
                             std::vector<const char *> *command) {
  if (git->staged)
    return;
  command->push_back(":(literal).");
  for (const std::string &pathspec : git->guarded)
    command->push_back(pathspec.c_str());
}

// git diff-index's command line for --changed-since=. Its raw entries give
// the objects of both sides, so that a file whose stat data alone differ
// can be told from one whose content does.
std::vector<const char *> changed_list(GitList *git, const char *directory) {
  if (!git->staged)
    git->settings = filters_turned_off(&git->environment, directory);
  std::vector<const char *> command = command_with_settings(git->settings);
  command.insert(command.end(), {"diff-index", "-z", "--raw", "--diff-filter=d",
                                 "--relative", "--no-renames"});
  add_changed_since(git, &command);
  add_work_tree_pathspecs(git, &command);
  return command;
}

// A raw entry of git diff-index, ":MODE MODE OBJECT OBJECT STATUS": REV's
// side, then that of the index (or of the work tree).
struct RawEntry {
  uint32_t old_mode = 0;
  uint32_t new_mode = 0;
  std::string old_object;
  std::string new_object;
};

bool octal_mode(std::string_view text, uint32_t *mode) {
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '7')
      return false;
    value = value * 8 + static_cast<uint32_t>(c - '0');
  }
  *mode = value;
  return !text.empty();
}

bool split_raw_entry(const std::string &entry, RawEntry *raw) {
  if (!entry.starts_with(':'))
    return false;
  const size_t new_mode = entry.find(' ') + 1;
  const size_t old_object = entry.find(' ', new_mode) + 1;
  const size_t new_object = entry.find(' ', old_object) + 1;
  const size_t status = entry.find(' ', new_object) + 1;
  if (new_mode == 0 || old_object == 0 || new_object == 0 || status == 0)
    return false;
  const std::string_view text(entry);
  if (!octal_mode(text.substr(1, new_mode - 2), &raw->old_mode) ||
      !octal_mode(text.substr(new_mode, old_object - 1 - new_mode),
                  &raw->new_mode))
    return false;
  raw->old_object.assign(entry, old_object, new_object - 1 - old_object);
  raw->new_object.assign(entry, new_object, status - 1 - new_object);
  return true;
}

bool null_object(const std::string &object) {
  return object.find_first_not_of('0') == std::string::npos;
}

// Whether diff-index left open whether the work tree's file differs: it
// gives no object for a file whose stat data differ from the index's,
// though its content may be REV's (a file touched, or rewritten with the
// same bytes). A change of mode, an added file or a link (whose content
// hash-object would take from its target) are changes as they stand.
bool content_unsettled(const RawEntry &raw) {
  constexpr uint32_t REGULAR = 0100644, EXECUTABLE = 0100755;
  return null_object(raw.new_object) && !null_object(raw.old_object) &&
         raw.old_mode == raw.new_mode &&
         (raw.new_mode == REGULAR || raw.new_mode == EXECUTABLE);
}

void stop_hasher(GitList *git) {
  if (git->hasher_in >= 0)
    close(git->hasher_in);
  git->hasher_in = -1;
  end_git_child(&git->hasher);
}

} // namespace

std::string configured_attributes_file(const GitList *git,
                                       const char *directory) {
  const GitEnvironment *environment = &git->environment;
  GitChild child;
  if (!start_git_child(
          &child, &environment->git, environment->entries.data(), directory,
          {"config", "--get", "--type=path", "core.attributesFile"},
          GitMessages::KEPT))
    return {};
  const GitAnswer answer = answer_of(&child, 4096, environment->stop_fd);
  if (!answer.well || !answer.out.ends_with('\n'))
    return {};
  return answer.out.substr(0, answer.out.size() - 1);
}

namespace {

// Starts git hash-object --stdin-paths in `directory`, with the filters
// turned off as for diff-index, so that it hashes as git add would store
// the file and runs nothing that the configuration names. It takes names
// from the work tree's top, where it runs, so the operand's place below the
// top is asked first.
bool start_hasher(GitList *git, const char *directory) {
  const GitEnvironment *environment = &git->environment;
  if (!git->top_known) {
    GitChild child;
    if (!start_git_child(&child, &environment->git, environment->entries.data(),
                         directory, {"rev-parse", "--show-prefix"},
                         GitMessages::KEPT))
      return false;
    const GitAnswer answer =
        answer_of(&child, MOST_MESSAGES, environment->stop_fd);
    if (!answer.well || !answer.out.ends_with('\n'))
      return false;
    git->top_prefix.assign(answer.out, 0, answer.out.size() - 1);
    git->top_known = true;
  }
  std::vector<const char *> command = command_with_settings(git->settings);
  command.insert(command.end(),
                 {"hash-object", "--no-filters", "--stdin-paths"});
  return start_fed_git_child(&git->hasher, &environment->git,
                             environment->entries.data(), directory, command,
                             GitMessages::KEPT, &git->hasher_in);
}

// A line of hash-object --stdin-paths: quoted as C quotes, as it reads a
// line that starts with a quote, when the name holds a line feed or starts
// with a quote itself.
std::string stdin_path_line(const std::string &name) {
  if (name.find('\n') == std::string::npos && !name.starts_with('"'))
    return name + '\n';
  std::string line = "\"";
  for (const char c : name) {
    if (c == '\n') {
      line += "\\n";
      continue;
    }
    if (c == '"' || c == '\\')
      line += '\\';
    line += c;
  }
  return line + "\"\n";
}

// Writes the line whole to git's non-blocking input; false when git has
// gone or the run has stopped. A git that has gone fails the write with
// EPIPE, rather than end the process.
bool write_to_hasher(GitList *git, const std::string &line) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  size_t written = 0;
  bool well = true;
  while (well && written < line.size()) {
    const ssize_t wrote =
        write(git->hasher_in, line.data() + written, line.size() - written);
    if (wrote > 0) {
      written += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EAGAIN) {
      struct pollfd fds[2] = {{git->hasher_in, POLLOUT, 0},
                              {git->list.stop_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) != 0)
        well = false;
    } else if (!(wrote < 0 && errno == EINTR)) {
      well = false;
      if (errno == EPIPE) {
        const struct timespec now = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &now);
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return well;
}

// Reads hash-object's answer, one line, which is all that it writes until
// it is asked again; false when git has gone or the run has stopped first.
bool read_from_hasher(GitList *git, std::string *answer) {
  answer->clear();
  char block[256];
  while (!answer->ends_with('\n')) {
    struct pollfd fds[2] = {{git->hasher.out_fd, POLLIN, 0},
                            {git->list.stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if ((fds[1].revents & POLLIN) != 0)
      return false;
    const ssize_t got = read(git->hasher.out_fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || answer->size() > sizeof block)
      return false;
    answer->append(block, static_cast<size_t>(got));
  }
  answer->pop_back();
  return true;
}

// Whether the work tree's regular file `path`, `name` below the operand,
// holds `object` as git would store it. When that cannot be told, it is
// taken to differ, and is checked.
bool holds_object(GitList *git, const std::string &name,
                  const std::string &path, const std::string &object) {
  // Only a regular file that can be read: git would wait on a FIFO, and
  // give up on a file it cannot open.
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      access(path.c_str(), R_OK) != 0 || git->hasher_failed)
    return false;
  if (git->hasher.pid < 0 && !start_hasher(git, git->directory.c_str())) {
    git->hasher_failed = true;
    return false;
  }
  std::string answer;
  if (!write_to_hasher(git, stdin_path_line(git->top_prefix + name)) ||
      !read_from_hasher(git, &answer)) {
    stop_hasher(git); // started again for the next file
    return false;
  }
  return answer == object;
}

// A name of git diff's "+++ b/NAME" line, which git quotes as C does when
// it holds a control character, a quote or a backslash; false for
// /dev/null or what cannot be read.
bool diff_name(std::string_view line, std::string *name) {
  name->clear();
  if (line.starts_with("b/")) {
    name->assign(line.substr(2));
    return true;
  }
  if (!line.starts_with("\"b/") || !line.ends_with('"'))
    return false;
  const std::string_view quoted = line.substr(3, line.size() - 4);
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\' && i + 1 < quoted.size()) {
      const char e = quoted[++i];
      if (e >= '0' && e <= '7' && i + 2 < quoted.size()) {
        c = static_cast<char>((e - '0') * 64 + (quoted[i + 1] - '0') * 8 +
                              (quoted[i + 2] - '0'));
        i += 2;
      } else {
        const char *from = "abtnvfr\"\\";
        const char *to = "\a\b\t\n\v\f\r\"\\";
        const char *at = std::strchr(from, e);
        c = at != nullptr ? to[at - from] : e;
      }
    }
    name->push_back(c);
  }
  return true;
}

// "@@ -A[,B] +C[,D] @@": the new side's lines, none when D is 0.
bool hunk_lines(std::string_view line, LineRange *range) {
  const size_t plus = line.find(" +");
  if (plus == std::string_view::npos)
    return false;
  int64_t first = 0, count = 1;
  size_t i = plus + 2;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9')
    first = first * 10 + (line[i++] - '0');
  if (i < line.size() && line[i] == ',') {
    count = 0;
    ++i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
      count = count * 10 + (line[i++] - '0');
  }
  if (count == 0)
    return false;
  *range = {first, first + count - 1};
  return true;
}

} // namespace

std::string excluded_literally(std::string_view name) {
  return ":(exclude,literal)" + std::string(name);
}

std::string excluded_by_start(std::string_view start) {
  // Without magic, a pathspec is a pattern whose '*' matches a '/' too.
  std::string pattern = ":(exclude)";
  for (const char c : start) {
    if (c == '*' || c == '?' || c == '[' || c == '\\')
      pattern += '\\';
    pattern += c;
  }
  return pattern + '*';
}

bool read_changed_lines(GitList *git, const char *directory,
                        const std::vector<std::string> &left_out,
                        ChangedLines *lines) {
  const GitEnvironment *environment = &git->environment;
  std::vector<char *> entries = pathspec_entries(environment);
  std::vector<std::string> settings;
  if (!git->staged)
    settings = filters_turned_off(environment, directory);
  std::vector<const char *> command = command_with_settings(settings);
  // git diff would write back the index it refreshed, even with
  // GIT_OPTIONAL_LOCKS=0 (git 2.39); a file whose content is the index's
  // then gives no hunk all the same.
  command.insert(command.end(),
                 {"-c", "core.quotePath=false", "-c",
                  "diff.autoRefreshIndex=false", "diff", "-U0", "--no-color",
                  "--no-ext-diff", "--no-textconv", "--src-prefix=a/",
                  "--dst-prefix=b/", "--diff-filter=d", "--relative",
                  "--no-renames"});
  add_changed_since(git, &command);
  add_work_tree_pathspecs(git, &command);
  for (const std::string &pathspec : left_out)
    command.push_back(pathspec.c_str());
  GitChild child;
  // Its messages are kept: a commit it does not know is git diff-index's
  // to tell.
  if (!start_git_child(&child, &environment->git, entries.data(), directory,
                       command, GitMessages::KEPT))
    return false;
  std::string out;
  if (!read_git_output(&child, &out, SIZE_MAX / 2, environment->stop_fd))
    return false;
  if (wait_git_child(&child, environment->stop_fd) != GitEnd::WELL)
    return false;
  std::string name;
  std::vector<LineRange> *ranges = nullptr;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    const std::string_view line(out.data() + at, end - at);
    at = end + 1;
    LineRange range;
    if (line.starts_with("+++ ")) {
      ranges = diff_name(line.substr(4), &name) ? &(*lines)[name] : nullptr;
    } else if (line.starts_with("diff --git ")) {
      ranges = nullptr;
    } else if (ranges != nullptr && line.starts_with("@@ ") &&
               hunk_lines(line, &range)) {
      ranges->push_back(range);
    }
  }
  return true;
}

bool read_index_names(GitList *git, std::string *names) {
  if (!git->index_pending)
    return false;
  git->index_pending = false;
  GitAnswer answer =
      answer_of(&git->index_list, SIZE_MAX / 2, git->list.stop_fd);
  *names = std::move(answer.out);
  return answer.well;
}

namespace {

// The output of git `command` in the operand, run with `directories` as
// literal pathspecs (none for the operand itself); false when it failed.
bool listed_below(GitList *git, std::vector<const char *> command,
                  const std::vector<std::string> &directories,
                  std::string *out) {
  const GitEnvironment *environment = &git->environment;
  std::vector<std::string> pathspecs;
  for (const std::string &directory : directories)
    if (!directory.empty())
      pathspecs.push_back(":(literal)" + directory);
  command.push_back("--");
  for (const std::string &pathspec : pathspecs)
    command.push_back(pathspec.c_str());
  std::vector<char *> entries = pathspec_entries(environment);
  GitChild child;
  if (!start_git_child(&child, &environment->git, entries.data(),
                       git->directory.c_str(), command, GitMessages::KEPT))
    return false;
  GitAnswer answer = answer_of(&child, SIZE_MAX / 2, git->list.stop_fd);
  *out = std::move(answer.out);
  return answer.well;
}

// The commit that --changed-since= compares with: REV, or with
// --merge-base where REV and HEAD meet; "" when git cannot say.
std::string compared_commit(GitList *git) {
  if (!git->merge_base)
    return git->changed_since;
  GitChild child;
  const GitEnvironment *environment = &git->environment;
  if (!start_git_child(&child, &environment->git, environment->entries.data(),
                       git->directory.c_str(),
                       {"merge-base", git->changed_since, "HEAD"},
                       GitMessages::KEPT))
    return {};
  const GitAnswer answer = answer_of(&child, 4096, git->list.stop_fd);
  if (!answer.well || !answer.out.ends_with('\n'))
    return {};
  return answer.out.substr(0, answer.out.size() - 1);
}

// Whether git counts a file's executable bit (core.fileMode, true unless
// the configuration says false).
bool file_mode_counts(GitList *git) {
  GitChild child;
  const GitEnvironment *environment = &git->environment;
  if (!start_git_child(&child, &environment->git, environment->entries.data(),
                       git->directory.c_str(),
                       {"config", "--get", "--type=bool", "core.fileMode"},
                       GitMessages::KEPT))
    return true;
  return answer_of(&child, 4096, git->list.stop_fd).out != "false\n";
}

// An entry of REV's tree, by name below the operand.
struct TreeEntry {
  uint32_t mode = 0;
  std::string object;
};

// git ls-tree -r -z's entries, "MODE TYPE OBJECT<tab>NAME".
std::unordered_map<std::string, TreeEntry>
tree_entries(const std::string &out) {
  std::unordered_map<std::string, TreeEntry> entries;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\0', at);
    if (end == std::string::npos)
      end = out.size();
    const std::string_view entry(out.data() + at, end - at);
    at = end + 1;
    const size_t space = entry.find(' ');
    const size_t tab = entry.find('\t');
    const size_t object = entry.find(' ', space + 1) + 1;
    TreeEntry tree;
    if (space == std::string_view::npos || tab == std::string_view::npos ||
        object == 0 || object > tab ||
        !octal_mode(entry.substr(0, space), &tree.mode))
      continue;
    tree.object = entry.substr(object, tab - object);
    entries.emplace(std::string(entry.substr(tab + 1)), std::move(tree));
  }
  return entries;
}

// Whether the index's entry `name` (mode, object) differs from REV's
// `tree` in the work tree, as diff-index would tell: a file that lstat
// shows deleted is not listed; a regular one counts its executable bit and
// its content as hash-object --no-filters hashes it; any other file that
// stands in the work tree counts as changed, as does a gitlink whose
// commit in the index is not REV's.
bool differs_from_tree(GitList *git, const std::string &name, uint32_t mode,
                       const std::string &object, const TreeEntry *tree,
                       bool trust_executable_bit) {
  constexpr uint32_t REGULAR = 0100644, EXECUTABLE = 0100755, GITLINK = 0160000;
  std::string path = git->prefix;
  append_joined_name(&path, name);
  struct stat status;
  if (lstat(path.c_str(), &status) != 0)
    return false;
  if (S_ISDIR(status.st_mode))
    return mode == GITLINK && (tree == nullptr || tree->object != object);
  if (tree == nullptr)
    return true;
  if (!S_ISREG(status.st_mode))
    return true;
  // With core.fileMode false, git takes the index's mode for the file's.
  const bool from_index =
      !trust_executable_bit && (mode == REGULAR || mode == EXECUTABLE);
  const uint32_t stood = from_index                        ? mode
                         : (status.st_mode & S_IXUSR) != 0 ? EXECUTABLE
                                                           : REGULAR;
  return stood != tree->mode || !holds_object(git, name, path, tree->object);
}

} // namespace

void guard_changed_list(GitList *git,
                        const std::vector<std::string> &directories) {
  for (const std::string &directory : directories)
    git->guarded.push_back(directory.empty() ? excluded_by_start("")
                                             : excluded_literally(directory));
  std::string index, tree;
  const std::string commit = compared_commit(git);
  const bool index_known =
      listed_below(git, {"ls-files", "-z", "--stage"}, directories, &index);
  const bool tree_known =
      !commit.empty() &&
      listed_below(git, {"ls-tree", "-r", "-z", commit.c_str()}, directories,
                   &tree);
  const std::unordered_map<std::string, TreeEntry> entries = tree_entries(tree);
  const bool trust_executable_bit = file_mode_counts(git);
  // When REV's tree cannot be had, diff-index fails as well, and says why.
  size_t at = 0;
  while (index_known && tree_known && at < index.size()) {
    size_t end = index.find('\0', at);
    if (end == std::string::npos)
      end = index.size();
    std::string entry = index.substr(at, end - at);
    at = end + 1;
    const size_t tab = entry.find('\t');
    const bool unmerged =
        tab != std::string::npos && tab > 0 && entry[tab - 1] != '0';
    uint32_t mode = 0;
    std::string object;
    if (!split_staged_entry(&entry, &mode, &object))
      continue;
    // A file with a merge conflict is listed once for each of its stages.
    if (!git->own.empty() && git->own.back() == entry)
      continue;
    const auto found = entries.find(entry);
    if (unmerged ||
        differs_from_tree(git, entry, mode, object,
                          found == entries.end() ? nullptr : &found->second,
                          trust_executable_bit))
      git->own.push_back(std::move(entry));
  }
  // diff-index starts again, leaving the directories out.
  end_git_child(&git->child);
  const GitEnvironment *environment = &git->environment;
  const std::vector<const char *> command =
      changed_list(git, git->directory.c_str());
  std::vector<char *> entries_now = pathspec_entries(environment);
  const int stop_fd = git->list.stop_fd;
  if (!start_git_child(&git->child, &environment->git, entries_now.data(),
                       git->directory.c_str(), command, GitMessages::KEPT))
    git->start_error = git->child.error != 0 ? git->child.error : EAGAIN;
  start_name_list(&git->list, git->child.out_fd);
  git->list.stop_fd = stop_fd;
}

GitListStart start_git_list(GitList *git, const char *directory, int stop_fd) {
  git->prefix = walk_prefix(directory);
  git->directory = directory;
  stop_hasher(git);
  end_git_child(&git->index_list);
  git->index_pending = false;
  git->guarded.clear();
  git->own.clear();
  git->held = false;
  git->hasher_failed = false;
  git->top_known = false;
  git->listed.clear();
  git->previous.clear();
  git->listed_cut = false;
  git->start_error = 0;
  git->asking = false;
  start_name_list(&git->list, -1);
  git->list.stop_fd = stop_fd;
  if (stopped_now(stop_fd))
    return GitListStart::STOPPED;
  const GitEnvironment *environment = &git->environment;
  // The list starts first, and both run while the run's threads start; its
  // messages are kept until the answer tells whether they are git's
  // failure or only that it found no repository.
  const std::vector<const char *> list =
      git->changed_since != nullptr ? changed_list(git, directory)
      : git->staged ? std::vector<const char *>{"ls-files", "-z", "--stage"}
                    : std::vector<const char *>{"ls-files", "-z"};
  std::vector<char *> entries = pathspec_entries(environment);
  if (!start_git_child(&git->child, &environment->git, entries.data(),
                       directory, list, GitMessages::KEPT))
    return failed_to_start(git, git->child.error);
  if (!start_git_child(&git->question, &environment->git,
                       environment->asking.data(), directory,
                       {"rev-parse", "--is-inside-work-tree"},
                       GitMessages::KEPT)) {
    end_git_child(&git->child);
    return failed_to_start(git, git->question.error);
  }
  git->asking = true;
  start_name_list(&git->list, git->child.out_fd);
  git->list.stop_fd = stop_fd;
  if (git->changed_since != nullptr && !git->staged)
    git->index_pending = start_git_child(&git->index_list, &environment->git,
                                         environment->entries.data(), directory,
                                         {"ls-files", "-z"}, GitMessages::KEPT);
  return GitListStart::LISTED;
}

namespace {

// The next entry of git's list: its name into `listed`, and under --staged
// its mode and object. Against the work tree, a file that holds REV's
// content after all is passed over.
NameRead next_entry(GitList *git) {
  const bool raw = git->changed_since != nullptr;
  while (true) {
    RawEntry entry;
    NameRead got = NameRead::NAME;
    if (raw) {
      bool meta_cut = false;
      got = next_listed_name(&git->list, &git->meta, &meta_cut);
      if (got == NameRead::NAME &&
          (meta_cut || !split_raw_entry(git->meta, &entry)))
        got = NameRead::FAILED;
      if (got != NameRead::NAME)
        return got;
      git->mode = entry.new_mode;
      git->object = entry.new_object;
    }
    got = next_listed_name(&git->list, &git->listed, &git->listed_cut);
    if (got == NameRead::NAME && git->staged && !raw && !git->listed_cut &&
        !split_staged_entry(&git->listed, &git->mode, &git->object))
      got = NameRead::FAILED;
    if (got != NameRead::NAME || git->staged || git->listed_cut || !raw ||
        !content_unsettled(entry))
      return got;
    std::string path = git->prefix;
    append_joined_name(&path, git->listed);
    if (!holds_object(git, git->listed, path, entry.old_object))
      return got;
  }
}

// The next entry of diff-index's list, or before it the next name that
// guard_changed_list found changed, in the index's order.
NameRead next_merged_entry(GitList *git) {
  if (git->own.empty() && !git->held)
    return next_entry(git);
  if (!git->held) {
    git->held_got = next_entry(git);
    git->held_listed.swap(git->listed);
    git->held_cut = git->listed_cut;
    git->held = true;
  }
  if (!git->own.empty() && (git->held_got != NameRead::NAME ||
                            git->own.front() < git->held_listed)) {
    git->listed = std::move(git->own.front());
    git->own.pop_front();
    git->listed_cut = false;
    return NameRead::NAME;
  }
  git->held = false;
  git->listed.swap(git->held_listed);
  git->listed_cut = git->held_cut;
  return git->held_got;
}

} // namespace

GitStep next_git_step(GitList *git) {
  if (git->start_error != 0) {
    pass_on_messages(git);
    return {true, true, false, false, {}};
  }
  if (git->asking) {
    git->asking = false;
    const Decision decision =
        decided_by(answer_of(&git->question, 64, git->list.stop_fd));
    if (decision != Decision::LIST) {
      end_git_child(&git->child);
      end_git_child(&git->index_list);
      git->index_pending = false;
      return {true, false, false, decision == Decision::WALK, {}};
    }
  }
  NameRead got = NameRead::NAME;
  // A file with a merge conflict is listed once for each of its stages, one
  // after the other: it is checked once. Names cut short may differ after
  // their cut, and are never taken for each other.
  do {
    git->previous.swap(git->listed);
    git->previous_cut = git->listed_cut;
    got = next_merged_entry(git);
  } while (got == NameRead::NAME && !git->listed_cut && !git->previous_cut &&
           git->listed == git->previous);
  if (got != NameRead::NAME) {
    git->list.fd = -1; // the child's to close
    // Cut short, git is ended rather than waited for: a worker's copy of
    // the descriptor table may hold the read end and keep it writing.
    const bool cut_short = got == NameRead::FAILED || git->list.stopped;
    const GitEnd end = cut_short
                           ? GitEnd::FAILED
                           : wait_git_child(&git->child, git->list.stop_fd);
    const bool stopped = git->list.stopped || end == GitEnd::STOPPED;
    if (!stopped)
      pass_on_messages(git);
    end_git_child(&git->child);
    end_git_child(&git->index_list);
    stop_hasher(git);
    return {true,
            !stopped && (got == NameRead::FAILED || end != GitEnd::WELL),
            false,
            false,
            {}};
  }
  // Joined as the walk joins its names.
  git->path = git->prefix;
  append_joined_name(&git->path, git->listed);
  return {false, false, git->listed_cut, false, git->path};
}

bool split_staged_entry(std::string *entry, uint32_t *mode,
                        std::string *object) {
  const size_t tab = entry->find('\t');
  const size_t space = entry->find(' ');
  if (tab == std::string::npos || space == std::string::npos || space > tab)
    return false;
  uint32_t value = 0;
  for (size_t i = 0; i < space; ++i) {
    const char c = (*entry)[i];
    if (c < '0' || c > '7' || i >= 6)
      return false;
    value = value * 8 + static_cast<uint32_t>(c - '0');
  }
  const size_t object_end = entry->find(' ', space + 1);
  if (object_end == std::string::npos || object_end > tab)
    return false;
  *mode = value;
  object->assign(*entry, space + 1, object_end - space - 1);
  entry->erase(0, tab + 1);
  return true;
}

bool git_list_may_wait(const GitList *git) {
  return git->asking || git->index_pending ||
         (git->child.out_fd >= 0 && list_must_read(&git->list));
}

int git_list_wait_fd(const GitList *git) {
  if (git->asking)
    return git->question.out_fd;
  return git->index_pending ? git->index_list.out_fd : git->list.fd;
}
