// The file seam of the table engine and the memory-variable file. Every byte
// that reaches a file of the program goes through a FileSystem, so tests can
// swap in one that fails a chosen write. Errors are values here (Status);
// the callers turn them into handler calls at the engine's edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavo3::io {

// The outcome of one file operation: errno (0 = success) and what was tried.
struct Status {
  int err = 0;
  const char* op = "";  // "open", "read", "write", "sync", "truncate", "rename", "lock", ...

  bool ok() const { return err == 0; }
  // The engine's own English text for the failure: "disk full" when the
  // device is full, otherwise "<op> error" ("write error", ...).
  std::string text() const;

  static Status success() { return {}; }
  static Status failure(int e, const char* what) { return Status{e == 0 ? -1 : e, what}; }
};

// Device and inode: what a name refers to, and what an open file is.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

class File {
 public:
  virtual ~File() = default;
  virtual std::uint64_t size() = 0;
  virtual FileId id() = 0;
  // The whole file into `out` (replacing its content).
  virtual Status readAll(std::vector<char>& out) = 0;
  // Up to `n` bytes from `offset` into `data`; `got` says how many (fewer
  // only at the end of the file). The memory is not cleared first, so a
  // caller may read into a fresh buffer without paying for zeroing it.
  virtual Status readAt(void* data, std::size_t n, std::uint64_t offset, std::size_t& got) = 0;
  virtual Status writeAt(const void* data, std::size_t n, std::uint64_t offset) = 0;
  virtual Status truncate(std::uint64_t size) = 0;
  // Data (and the size) to the device.
  virtual Status sync() = 0;
  // Exclusive advisory lock without waiting; EWOULDBLOCK when someone holds it.
  virtual Status lockExclusive() = 0;
};

enum class OpenMode {
  Read,       // existing file, read only
  ReadWrite,  // existing file
  Create,     // new file, emptied when it exists
  CreateNew,  // new file; fails (EEXIST) when anything, even a link, has the name
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& st) = 0;
  // Atomically replaces `to`; the directory entry is synced afterwards.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status remove(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // What `path` refers to now, links followed; false when nothing does.
  virtual bool idOf(const std::string& path, FileId& out) = 0;
  // The name of the file `path` finally refers to: symbolic links followed
  // (a relative link from its own directory); `path` itself when it is none.
  virtual std::string resolve(const std::string& path) = 0;
  // A new empty file in the directory of `target`, created exclusively under
  // an unpredictable name (answered in `name`) without following links. It
  // has the permission bits, group and, where the process may set it, the
  // owner of `target`; a new file's usual mode when `target` does not exist.
  virtual std::unique_ptr<File> createTemporary(const std::string& target, std::string& name,
                                                Status& st) = 0;
  // Removes what a killed run left in `dir`: regular files named as
  // createTemporary names them, of at most `maxSize` bytes.
  virtual void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) = 0;
};

// The whole file into a new buffer that is not zero-filled first (`size`
// its length): start-up reads tens of MB and must touch each page once.
Status readWhole(File& f, std::unique_ptr<char[]>& out, std::size_t& size);

// The operating system's files.
FileSystem& realFileSystem();

// The directory part of `path`; "." for a bare name.
std::string directoryOf(const std::string& path);

// Whether `name` (without directory) is one createTemporary makes.
bool isTemporaryName(const std::string& name);

// Replaces the file `path` refers to (a link is followed and the file it
// points to replaced in its own directory) with what `write` puts into a
// new file: a temporary beside it, written, synced and renamed over it, so an
// interruption leaves the old file or the new one. On failure the temporary
// is removed. With `keep` the new file stays open there (under the name).
Status replaceFile(FileSystem& fs, const std::string& path,
                   const std::function<Status(File&)>& write,
                   std::unique_ptr<File>* keep = nullptr);

// Wraps another file system and makes its Nth mutating operation (a write,
// truncate, sync, rename or the creation of a file; counted from 1) fail
// with `err`; with `sticky` every later one fails too. Reads and opens of
// existing files never fail, so a test sees exactly one injected fault.
class FailingFileSystem : public FileSystem {
 public:
  FailingFileSystem(FileSystem& inner, long failAt, int err, bool sticky = false)
      : inner_(inner), failAt_(failAt), err_(err), sticky_(sticky) {}

  std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& st) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status remove(const std::string& path) override { return inner_.remove(path); }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool idOf(const std::string& path, FileId& out) override { return inner_.idOf(path, out); }
  std::string resolve(const std::string& path) override { return inner_.resolve(path); }
  std::unique_ptr<File> createTemporary(const std::string& target, std::string& name,
                                        Status& st) override;
  void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) override {
    inner_.removeStaleTemporaries(dir, maxSize);
  }

  long mutations() const { return count_; }
  bool fired() const { return fired_; }
  // Whether the next mutating operation shall fail (and counts it).
  bool nextFails();
  int err() const { return err_; }

 private:
  FileSystem& inner_;
  long failAt_;
  int err_;
  bool sticky_;
  long count_ = 0;
  bool fired_ = false;
};

}  // namespace tavo3::io
