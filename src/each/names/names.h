// The names to check: the operands, or the names of a --files0-from= list,
// read a block at a time (names end at a zero byte, and a last name without
// one counts too), with the names below a directory operand in its place:
// git's list of them inside a work tree, else a walk. All come through one
// source, a name at a time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "format.h"
#include "git_attributes.h"
#include "git_blobs.h"
#include "git_list.h"
#include "name_list.h"
#include "walk.h"

struct GitList;

// Where a name came from, and so what its check makes of it (as fts's
// fts_info tells what an entry is). What a kind carries beside the name is
// in Name's fields that say so.
enum class NameKind : uint8_t {
  OPERAND,     // named on the command line: opened and checked
  LISTED,      // a --files0-from= list's: opened and checked
  WALKED,      // a file a directory's walk met (or a link to one): checked
  WALKED_SKIP, // what a walk met but does not open: `skip` tells why
  UNREADABLE,  // a directory the walk could not read: `error`, an errno
  TRACKED,     // from git's list: what it is in the work tree is unknown
  TRACKED_CUT, // from git's list, longer than PATH_LIMIT and cut short
  FAILED_GIT,  // the directory operand whose git ls-files (or check-attr)
               // failed
  REFUSED,     // a listed name that names no file: `reason` tells why
};

// One name to check.
struct Name {
  std::string storage; // the bytes of a name that is not an operand
  const char *text;    // zero-terminated: an operand, or storage
  size_t length;
  NameKind kind;
  SkipReason skip; // of WALKED_SKIP; NONE for the others
  int error;       // of UNREADABLE; 0 for the others
  // Of REFUSED; of FAILED_GIT, the git that failed when not ls-files; null
  // for the others.
  const char *reason;
  int64_t list_position; // from 1, of LISTED and REFUSED; 0 for the others
  // Of WALKED: which operand's walk met it, and how many of its first bytes
  // are that operand as the walk opened it (none for `.`). 0 for the others.
  size_t walk_operand;
  size_t operand_length;
  // Of TRACKED under --gitattributes: who answers what its .gitattributes
  // say, and the ticket of the answer (null for the others); and that
  // answer, taken before the name is handed out, so that a check never
  // waits for git nor takes the asker's lock.
  AttributeAsker *attributes = nullptr;
  int64_t attribute_ticket = 0;
  std::optional<NameAttributes> git_attributes = std::nullopt;
  // Under --staged: who reads the staged content, and the ticket of the
  // blob. Of TRACKED names from git's list, also their mode in the index;
  // the others (operands, listed names) have mode 0, and are looked up in
  // the index by their path.
  BlobReader *blobs = nullptr;
  int64_t blob_ticket = -1; // -1: the name cannot be asked for by its path
  uint32_t staged_mode = 0;
  // Under --changed-lines, of TRACKED names: the lines the change added or
  // modified, in order; null for the others.
  const std::vector<LineRange> *changed_lines = nullptr;
  // Of an OPERAND opened as it was told from a directory: the descriptor,
  // which its check takes (and closes), and its status, which the source
  // holds until it hands out the next name (the run checks each name before
  // it reads the next, see NameSource::tell_on_open); -1 and null for the
  // others.
  int opened = -1;
  const struct stat *opened_status = nullptr;
};

// How the files named are opened: a FIFO must not wait for a writer, nor a
// terminal become the process's.
constexpr int NAMED_FILE_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Ends git's list, if any, as GitList's end does.
struct GitListEnd {
  void operator()(GitList *git) const;
};

// Where the names come from: the operands or a list, never both.
struct NameSource {
  const std::vector<const char *> *operands; // null for a list
  NameList *list;                            // null for operands
  int64_t count;                             // names handed out
  std::vector<bool> walked; // of each operand: a directory, to be walked
  size_t next_operand;
  Walk walk;
  bool walking; // below the operand before next_operand
  // How a directory operand's names are had: git's list, or a walk.
  const Exclusions *exclusions = nullptr; // for the walks
  bool use_git = false;     // a directory inside a git work tree: git's list
  int stop_fd = -1;         // that ends a wait for git's list (see NameList)
  bool listing_git = false; // reading git's list of the operand before
                            // next_operand
  const char *git_operand = nullptr;
  // The directories below each operand whose .gitattributes was looked at,
  // each with the name of the first one above or in it that is no regular
  // file (empty for none); kept for the run, since the reasons stay with
  // the names.
  std::unordered_map<std::string, std::string> attribute_files = {};
  std::unique_ptr<GitList, GitListEnd> git = nullptr; // once one is needed
  // Under --gitattributes, git is asked about each name of its lists: one
  // asker for each directory operand that git lists, kept until the run's
  // end, since its answers are taken as the names are checked.
  bool ask_attributes = false;
  bool cached_attributes = false; // .gitattributes of the index alone
  int attribute_gits = 1;         // how many gits each asker asks at once
  std::vector<std::unique_ptr<AttributeAsker>> askers = {};
  // --staged: git's lists give the index's entries, whose blobs a reader
  // for each listed directory gives; names given are read from the index
  // of the working directory's repository by one more.
  bool staged = false;
  const char *changed_since = nullptr; // git's lists are of what changed
  bool merge_base = false;
  // --changed-lines: for each directory operand listed, the lines that
  // changed, kept for the run.
  bool changed_lines = false;
  std::vector<std::unique_ptr<ChangedLines>> changes = {};
  bool changes_failed = false; // git diff failed for the list
  // git diff reads the attributes of every name it compares, so it runs
  // once the list has been read whole and each name's .gitattributes
  // looked at: until then, the names read below the operand, in the order
  // of those read ahead, and what git diff is to leave out (pathspecs).
  bool changes_pending = false;
  std::vector<std::string> changed_names = {};
  std::vector<std::string> left_out = {};
  // The readers are started before the run's threads, whose descriptor
  // tables copy the process's as they start: `blob_gits` for each directory
  // operand, from first_reader by its index, each asked BLOB_SHARE names in
  // turn; and one for the names given.
  int blob_gits = 1;
  std::vector<std::unique_ptr<BlobReader>> readers = {};
  std::vector<size_t> first_reader = {};
  BlobReader *given_reader = nullptr;
  std::vector<BlobReader *> list_readers = {}; // those of the list under way
  int64_t blobs_asked = 0;                     // by the list under way
  AttributeAsker *asking = nullptr;            // that of the list under way
  // Of the asker of the list under way: the tickets given, the names of
  // the last of them, not yet asked (asked together, under one lock), and
  // the answers taken ahead of their names, in the order of the tickets.
  int64_t attribute_tickets = 0;
  std::string unasked = {};
  int64_t unasked_count = 0;
  std::deque<NameAttributes> answers = {};
  AttributeAsker *finishing = nullptr; // that of a list that has ended
  // git's answer takes the time of a few of its round trips: names of its
  // list are read and asked about ahead of the one handed out, as many as
  // come without waiting, up to ASKED_AHEAD (all of them, under
  // --changed-lines); and how the list ended, once it has, for when they
  // are handed out.
  std::deque<Name> ahead = {};
  bool list_ended = false;
  bool list_failed = false;
  // A directory operand was walked because git is not installed.
  bool git_not_found = false;
  // The operands are told from directories as they are handed out, by the
  // descriptor their check then takes, not by a look at each beforehand;
  // the status of the last one opened.
  bool tell_on_open = false;
  struct stat operand_status = {};
};

constexpr size_t ASKED_AHEAD = 1024;

// How directory operands are read.
struct WalkSettings {
  const Exclusions *exclusions;        // directories not entered; null for none
  bool use_git;                        // inside a git work tree, git's list
  int stop_fd;                         // see NameList::stop_fd
  bool ask_attributes = false;         // --gitattributes
  bool cached_attributes = false;      // from the index alone
  bool staged = false;                 // --staged
  const char *changed_since = nullptr; // --changed-since=
  bool merge_base = false;             // --merge-base
  bool changed_lines = false;          // --changed-lines
  // The run checks its names one at a time, in the order they are handed
  // out, and nothing is asked of an operand before its open: each is told
  // from a directory as it is handed out (see NameSource::tell_on_open).
  bool one_at_a_time = false;
};

// Looks at each operand once, for the directories among them; the names
// below a first operand that is one are under way on return.
NameSource operand_names(const std::vector<const char *> *operands,
                         const WalkSettings *walks);
NameSource listed_names(NameList *list);

// Under --staged, starts the git cat-file of each directory operand and
// the one for the names given; before the run's threads start.
void start_index_readers(NameSource *source);

// How many names there are, when that is known before they are read (the
// operands, none of them walked); -1 for a list or a walk.
int64_t known_name_count(const NameSource *source);

// Whether the next name may have to wait for the list's writer.
bool next_name_may_wait(const NameSource *source);

// Whether the next name can be had without waiting: no read is needed, or
// the list has bytes (or its end or an error) to read.
bool next_name_ready(const NameSource *source);

// The next name into `name`. END once there are no more; FAILED when the
// list could not be read (source->list->error tells why).
NameRead next_name(NameSource *source, Name *name);
