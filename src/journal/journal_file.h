// The journal file on disk: reading it line by line with the chain check,
// reading only its end (the cheap start), and appending with fdatasync.
// Writes go through the program's file seam, so a test can fail any one of
// them; reading keeps to plain POSIX calls, as it must refuse devices and
// pipes before it reads a byte and is never faulted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "storage/file_io.h"

namespace tavo3::journal {

inline constexpr const char* kJournalName = "EAPROT.LOG";

// The longest line a reader takes. The program's own lines stay far below
// it (a booking is a few hundred bytes, a cut line is kept to kMaxCutText);
// a longer line is a fault of its own and its bytes are never held.
inline constexpr std::size_t kMaxLineLength = 1 << 20;
// Of a torn last line, the continuation entry keeps this many bytes (each
// at most six in JSON).
inline constexpr std::size_t kMaxCutText = 64 << 10;

// A line that does not fit the chain (or a file that is not followed),
// with the line counted from 1 in its file.
struct Fault {
  std::uint64_t line = 0;
  std::string why;   // German
  std::string file;  // the file's name, where the reader knows it
  enum class Kind {
    Line,         // the line is no entry or does not fit the chain
    TornLine,     // the last line has no newline (a write cut short)
    NotFollowed,  // the continuation in the line is not followed
  } kind = Kind::Line;
};

// How a journal file is read.
struct ReadOptions {
  std::size_t maxLine = kMaxLineLength;
  // Not through a symbolic link: for the older files a journal names.
  bool noFollow = false;
  // Only the file's first bytes: a line that ends beyond them is not read
  // (the lines a file held before a run appended to it).
  std::uint64_t upTo = UINT64_MAX;
};

// errno-like value of ChainResult::err and Tail::err for a name that is
// no regular file (a device, a FIFO, a directory): it is never read.
inline constexpr int kNotRegularFile = -1;

// The German reason a journal file could not be read, for `err`.
std::string readFailure(const std::string& name, int err);

struct ChainResult {
  bool opened = false;
  int err = 0;                   // errno when not opened or a read failed
  std::uint64_t lines = 0;       // whole lines
  std::optional<Fault> fault;    // the first line that does not fit
  std::string torn;              // bytes after the last newline (a cut last line)
  std::uint64_t tornLength = 0;  // their count (torn is empty when above maxLine)
  std::uint64_t soundBytes = 0;  // the length of the sound part before any fault
  std::optional<Entry> last;     // the last sound entry
};

// Where the chain of a file starts: the number and hash before its first
// line (a continuation file goes on from its damaged predecessor).
struct ChainStart {
  std::uint64_t number = 0;
  std::string hash = kNoPredecessor;
};

// Reads `path` and checks every line's hash, link and number. `onEntry` gets
// every line that parses, with its line number and whether the chain still
// held there; with `stopAtFault` reading ends at the first fault. A line
// longer than the limit, one that is no entry and one that breaks the chain
// are each a fault with its line number; nothing in a file throws.
ChainResult readChain(const std::string& path, const ChainStart& from,
                      const std::function<void(std::uint64_t, const Entry&, bool sound)>& onEntry,
                      bool stopAtFault, const ReadOptions& options = {});

// Checks every line of the journal `path` among its first `bytes` bytes
// (whole lines; a continuation file from its first entry on), as readChain
// does, and answers the first that does not hold. `stop` ends the check
// early, with nothing found; `path` is only read.
std::optional<Fault> firstFaultWithin(const std::string& path, std::uint64_t bytes,
                                      const std::function<bool()>& stop = {});

// The first line of `path` as an entry; nullopt when there is none that
// parses.
std::optional<Entry> readFirstEntry(const std::string& path, const ReadOptions& options = {});

// One file of a journal's chain of files.
struct ChainFile {
  std::string path, name;
  std::optional<std::uint64_t> upTo;  // a damaged file counts up to its last sound entry
  ChainStart from;
};

// Whether `name` is one a damaged journal is renamed to (EAPROT01.LOG ..).
bool isAsideName(const std::string& name);

// The files of the journal `newest`, oldest first. A journal that goes on
// from a damaged one names it in its first entry; that name is followed only
// when the entry's own hash holds, it names a regular file EAPROTnn.LOG in
// the same folder (no link) not named before, and that file's chain holds up
// to the entry named, whose hash the continuation carries. Otherwise the
// chain ends there and `notFollowed` says why.
struct FileChain {
  std::vector<ChainFile> files;
  std::optional<Fault> notFollowed;
};
FileChain chainOfFiles(const std::string& newest);

// The whole journal read in chain order: every entry of every file of
// chainOfFiles (a damaged file's up to its last sound entry) to `onEntry`,
// the faults as values. With `stopAtFault` each file is read up to its
// first fault. Read-only.
struct JournalRead {
  bool opened = false;  // the newest file
  int err = 0;
  std::string error;  // German: a file of the chain could not be read
  std::vector<ChainFile> files;
  // In reading order: a continuation not followed, the first fault of each
  // file, the newest file's torn last line.
  std::vector<Fault> faults;
  std::optional<Entry> last;  // the newest file's last sound entry
  std::uint64_t lines = 0;    // the newest file's whole lines
  std::uint64_t tornLength = 0;
};
using ChainVisitor =
    std::function<void(const ChainFile&, std::uint64_t line, const Entry&, bool sound)>;
JournalRead readJournal(const std::string& newest, const ChainVisitor& onEntry, bool stopAtFault);

// The end of the file, read from the back: the last whole line, the bytes
// after it (a cut last line) and where that line starts.
struct Tail {
  bool opened = false;
  int err = 0;
  // The last line or the bytes after it are longer than the limit: no
  // line the program wrote.
  bool tooLong = false;
  std::uint64_t size = 0;
  std::string lastLine;  // empty for an empty file
  std::uint64_t lastLineStart = 0;
  std::string torn;
};
// Opened without following a link: a link in the journal's place answers
// ELOOP, for the start to refuse it.
Tail readTail(const std::string& path, std::size_t maxLine = kMaxLineLength);

// Appends whole lines and brings them to the disk. Throws JournalError when
// the file cannot be opened or written.
class Writer {
 public:
  explicit Writer(io::FileSystem& files = io::realFileSystem()) : files_(files) {}
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Makes a new journal: exclusively, and not where a link (even one to
  // nothing) has the name, so nothing is ever appended through one. It gets
  // the permission bits and group of `model` (the table), and its directory
  // entry is synced.
  void create(const std::string& path, const std::string& model = {});
  // Goes on in an existing journal; a link in its place is refused.
  void open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  void append(std::string_view lines);  // written at once, synced by sync()
  // Asks the device to begin writing what was appended, without waiting:
  // after a long run of appends the sync has less left to wait for.
  void startSync();
  void sync();
  // Cuts a torn last line away (the continuation entry says what it was).
  void cutTo(std::uint64_t size);
  void close();

 private:
  void openWith(const std::string& path, io::OpenMode mode);
  [[noreturn]] void giveUp(const std::string& what, const io::Status& st);

  io::FileSystem& files_;
  std::unique_ptr<io::File> file_;
  std::string path_;
  bool unsynced_ = false;
  std::uint64_t written_ = 0;  // the file's size after the last whole write
};

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Renames the damaged journal `path` to the first free name EAPROT01.LOG ..
// EAPROT99.LOG beside it and answers that name. The rename never replaces
// anything: a name taken meanwhile, even by a link to nothing, is passed
// over for the next. The kept file gets the mode and group of `model` (the
// table), and the directory is synced. Throws JournalError when no name is
// free or a step fails.
std::string moveAside(const std::string& path, const std::string& model = {},
                      io::FileSystem& files = io::realFileSystem());

// The German line for a journal that is a symbolic link.
std::string linkRefused(const std::string& path);

}  // namespace tavo3::journal
