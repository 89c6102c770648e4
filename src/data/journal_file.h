// The journal file on disk: reading it line by line with the chain check,
// reading only its end (the cheap start), and appending with fdatasync.
// Plain POSIX calls: the journal is read in pieces from its end and only
// ever appended to, which the table's file seam does not offer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/journal_entry.h"

namespace tavo3::journal {

inline constexpr const char* kJournalName = "EAPROT.LOG";

// The first line that does not fit the chain, counted from 1.
struct Fault {
  std::uint64_t line = 0;
  std::string why;  // German
};

struct ChainResult {
  bool opened = false;
  int err = 0;                   // errno when not opened or a read failed
  std::uint64_t lines = 0;       // whole lines
  std::optional<Fault> fault;    // the first line that does not fit
  std::string torn;              // bytes after the last newline (a cut last line)
  std::uint64_t soundBytes = 0;  // the length of the sound part before any fault
  std::optional<Entry> last;     // the last sound entry
};

// Where the chain of a file starts: the number and pruefwert before its
// first line (a continuation file goes on from its damaged predecessor).
struct ChainStart {
  std::uint64_t nr = 0;
  std::string pruefwert = kNoPredecessor;
};

// Reads `path` and checks every line's hash, link and number. `onEntry` gets
// every line that parses, with its line number and whether the chain still
// held there; with `stopAtFault` reading ends at the first fault.
ChainResult readChain(const std::string& path, const ChainStart& from,
                      const std::function<void(std::uint64_t, const Entry&, bool sound)>& onEntry,
                      bool stopAtFault);

// The first line of `path` as an entry; nullopt when there is none that
// parses.
std::optional<Entry> readFirstEntry(const std::string& path);

// The end of the file, read from the back: the last whole line, the bytes
// after it (a cut last line) and where that line starts.
struct Tail {
  bool opened = false;
  int err = 0;
  std::uint64_t size = 0;
  std::string lastLine;  // empty for an empty file
  std::uint64_t lastLineStart = 0;
  std::string torn;
};
// Opened without following a link: a link in the journal's place answers
// ELOOP, for the start to refuse it.
Tail readTail(const std::string& path);

// Appends whole lines and brings them to the disk. Throws JournalError when
// the file cannot be opened or written.
class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Makes a new journal: exclusively, and not where a link (even one to
  // nothing) has the name, so nothing is ever appended through one.
  void create(const std::string& path);
  // Goes on in an existing journal; a link in its place is refused.
  void open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  void append(std::string_view lines);  // written at once, synced by sync()
  void sync();
  // Cuts a torn last line away (the continuation entry says what it was).
  void cutTo(std::uint64_t size);
  void close();

 private:
  void openWith(const std::string& path, int flags);

  int fd_ = -1;
  std::string path_;
  bool unsynced_ = false;
};

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Renames the damaged journal `path` to the first free name EAPROT01.LOG ..
// EAPROT99.LOG beside it and answers that name. The rename never replaces
// anything: a name taken meanwhile, even by a link to nothing, is passed
// over for the next. Throws JournalError when none is free or it fails.
std::string moveAside(const std::string& path);

// The German line for a journal that is a symbolic link.
std::string linkRefused(const std::string& path);

}  // namespace tavo3::journal
