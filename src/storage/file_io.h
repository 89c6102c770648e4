// The file seam of the table engine and the memory-variable file. Every byte
// that reaches a file of the program goes through a FileSystem, so tests can
// swap in one that fails a chosen write. Errors are values here (Status);
// the callers turn them into handler calls at the engine's edge.
#pragma once

#include <cerrno>
#include <chrono>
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
  // Whether this is a regular file (not a directory, device or FIFO).
  virtual bool regular() { return true; }
  // The whole file into `out` (replacing its content).
  virtual Status readAll(std::vector<char>& out) = 0;
  // Up to `n` bytes from `offset` into `data`; `got` says how many (fewer
  // only at the end of the file). The memory is not cleared first, so a
  // caller may read into a fresh buffer without paying for zeroing it.
  virtual Status readAt(void* data, std::size_t n, std::uint64_t offset, std::size_t& got) = 0;
  virtual Status writeAt(const void* data, std::size_t n, std::uint64_t offset) = 0;
  // `n` bytes at the end of the file (a file opened to append: where the
  // end is when the write happens).
  virtual Status append(const void* data, std::size_t n) { return writeAt(data, n, size()); }
  virtual Status truncate(std::uint64_t size) = 0;
  // Data (and the size) to the device.
  virtual Status sync() = 0;
  // Begins bringing what was written to the device without waiting for it,
  // so that a sync after a long write has less to wait for. Only a hint:
  // nothing is promised until sync().
  virtual void startSync() {}
  // The program's locks (docs/locking.md): the run lock, exclusive without
  // waiting (EWOULDBLOCK when another program holds it), and with it the
  // change lock, which waits for readers that are reading just now.
  virtual Status lockExclusive() = 0;
  // Shared advisory lock (readers beside each other); with `wait` it waits
  // for an exclusive holder, else EWOULDBLOCK when one holds it.
  virtual Status lockShared(bool wait) {
    (void)wait;
    return Status::success();
  }
  // Gives up this file's lock (closing it does so too).
  virtual Status unlock() { return Status::success(); }
  // The change lock alone: released once what was changed is on the disk
  // (readers may read now), and taken again, waiting for readers, before
  // anything changes. Files that keep no locks answer success.
  virtual Status openToReaders() { return Status::success(); }
  virtual Status closeToReaders() { return Status::success(); }
  // A reader's share of the change lock, without waiting; EWOULDBLOCK while
  // the program changes the file. ENOLCK and the like where the file system
  // keeps no such locks.
  virtual Status lockForReading() { return Status::success(); }
};

enum class OpenMode {
  Read,        // existing file, read only; a FIFO is opened without waiting
  ReadNoLink,  // the same, but ELOOP when the name is a symbolic link
  ReadWrite,   // existing file
  Create,      // new file, emptied when it exists
  CreateNew,   // new file; fails (EEXIST) when anything, even a link, has the name
  Append,      // existing file, written only at its end; ELOOP for a symbolic link
  AppendNew,   // as CreateNew (mode 0600), written only at its end
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& st) = 0;
  // Atomically replaces `to`; the directory entry is synced afterwards.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Renames without replacing: EEXIST when `to` is taken; the directory is
  // synced afterwards.
  virtual Status renameNoReplace(const std::string& from, const std::string& to) {
    (void)from, (void)to;
    return Status::failure(ENOSYS, "rename");
  }
  // Swaps two names atomically (both must exist; files or directories); the
  // directory is synced afterwards.
  virtual Status exchange(const std::string& a, const std::string& b) {
    (void)a, (void)b;
    return Status::failure(ENOSYS, "rename");
  }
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
  // Gives the open file `f` the permission bits, group and (where allowed)
  // owner of the file `model`, as createTemporary does; nothing when
  // `model` does not exist.
  virtual Status matchAccess(File& f, const std::string& model) {
    (void)f, (void)model;
    return Status::success();
  }
  // Makes what the directory holding `path` lists durable (after a file in
  // it was created, renamed or removed).
  virtual Status syncDirectory(const std::string& path) {
    (void)path;
    return Status::success();
  }
  // A new directory (EEXIST when the name is taken) with the permission
  // bits and group of `model` (plus the search bits its read bits imply);
  // a new directory's usual mode when `model` does not exist.
  virtual Status createDirectory(const std::string& path, const std::string& model) {
    (void)path, (void)model;
    return Status::failure(ENOSYS, "mkdir");
  }
  // Removes an empty directory.
  virtual Status removeDirectory(const std::string& path) {
    (void)path;
    return Status::failure(ENOSYS, "rmdir");
  }
  // The names in directory `dir` ("." and ".." left out).
  virtual Status list(const std::string& dir, std::vector<std::string>& names) {
    (void)dir;
    names.clear();
    return Status::failure(ENOSYS, "list");
  }
};

// The whole file into a new buffer that is not zero-filled first (`size`
// its length): start-up reads tens of MB and must touch each page once.
Status readWhole(File& f, std::unique_ptr<char[]>& out, std::size_t& size);

// The operating system's files.
FileSystem& realFileSystem();

// Opens `path` for reading, holding a reader's share of the change lock for
// as long as the file is open: the program does not change the file (nor,
// by its rule, the files written with it) meanwhile. Waits up to `patience`
// while the program changes it; then answers nullptr with EWOULDBLOCK. A
// file renamed over `path` while waiting (a reorganisation) is opened anew.
// On a file system that keeps no such locks the file is opened unlocked.
std::unique_ptr<File> openForReading(FileSystem& fs, const std::string& path,
                                     std::chrono::milliseconds patience, Status& st);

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

}  // namespace tavo3::io
