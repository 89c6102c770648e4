// POSIX files behind the seam, and the failing wrapper for fault tests.
// Never retries a failed write silently: the caller must learn of it.
#include "engine/storage/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace tavo3::io {

// Gives the table code its file access through File and FileSystem, with one implementation on
// POSIX calls and one that wraps another and fails on demand. Failures come back as a Status
// holding the errno value and the operation's name, which is turned into a short message here. The
// failing file system and the files it opens share one operation counter, so a test can make a
// chosen step of a longer sequence fail.
std::string Status::text() const {
  if (err == ENOSPC || err == EDQUOT) return "disk full";
  return std::string(op) + " error";
}

namespace {

// Owns the descriptor, which must be open on construction. Reads and writes name their offset, so
// no file position is shared between calls.
class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }  // also releases the lock
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Reads up to the size seen at the start; bytes appended later are not picked up. If the file
  // shrinks meanwhile, the buffer is cut to what was read.
  Status readAll(std::vector<char>& out) override {
    std::uint64_t n = size();
    out.resize(n);
    std::uint64_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::failure(errno, "read");
      }
      if (r == 0) break;  // shrank meanwhile
      done += static_cast<std::uint64_t>(r);
    }
    out.resize(done);
    return Status::success();
  }

  // Carries on after a short write: if 60 of 100 bytes at offset 200 are taken, the next call
  // writes 40 at 260. On failure, bytes already written stay in the file.
  Status writeAt(const void* data, std::size_t n, std::uint64_t offset) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Status::failure(errno, "write");
      }
      // No progress and no errno: reported as a full disk, since trying again could loop forever.
      if (w == 0) return Status::failure(ENOSPC, "write");
      p += w;
      n -= static_cast<std::size_t>(w);
      offset += static_cast<std::uint64_t>(w);
    }
    return Status::success();
  }

  Status truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Status::failure(errno, "truncate");
    return Status::success();
  }

  Status sync() override {
    if (::fdatasync(fd_) != 0) return Status::failure(errno, "sync");
    return Status::success();
  }

  Status lockExclusive() override {
    // Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK. The lock belongs to
    // this opening of the file, so a second open in the same process is refused too.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Status::failure(errno, "lock");
    return Status::success();
  }

 private:
  int fd_;
};

// A rename changes the directory, so the directory must be synced for the new name to survive a
// crash. A bare file name has no parent path and means the current directory.
void syncDirectoryOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename itself succeeded; nothing more to do
  ::fsync(fd);
  ::close(fd);
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& st) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read:
        flags |= O_RDONLY;
        break;
      case OpenMode::ReadWrite:
        // Without O_CREAT, so a missing table is an error rather than a new empty file.
        flags |= O_RDWR;
        break;
      case OpenMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      st = Status::failure(errno, "open");
      return nullptr;
    }
    st = Status::success();
    return std::make_unique<PosixFile>(fd);
  }

  // Replaces an existing `to` in one step, so others see either the old file or the new one.
  Status rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Status::failure(errno, "rename");
    syncDirectoryOf(to);
    return Status::success();
  }

  Status remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Status::failure(errno, "erase");
    return Status::success();
  }

  bool exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
};

// Counts writes, truncates and syncs as steps that may fail; size, reading and locking pass
// straight through. It keeps a reference to its file system, which must outlive it.
class FailingFile : public File {
 public:
  FailingFile(std::unique_ptr<File> inner, FailingFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}
  std::uint64_t size() override { return inner_->size(); }
  Status readAll(std::vector<char>& out) override { return inner_->readAll(out); }
  Status writeAt(const void* data, std::size_t n, std::uint64_t offset) override {
    if (fs_.nextFails()) {
      // A torn write: part of the bytes may reach the file before the error.
      if (n > 1) (void)inner_->writeAt(data, n / 2, offset);
      return Status::failure(fs_.err(), "write");
    }
    return inner_->writeAt(data, n, offset);
  }
  Status truncate(std::uint64_t size) override {
    if (fs_.nextFails()) return Status::failure(fs_.err(), "truncate");
    return inner_->truncate(size);
  }
  Status sync() override {
    if (fs_.nextFails()) return Status::failure(fs_.err(), "sync");
    return inner_->sync();
  }
  Status lockExclusive() override { return inner_->lockExclusive(); }

 private:
  std::unique_ptr<File> inner_;
  FailingFileSystem& fs_;
};

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

std::string tempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // Stays in the target's directory, so the rename does not cross file systems. Process id and
  // counter keep names apart: process 1234 turns a.dbf into a.dbf.tmp1234-0, then a.dbf.tmp1234-1.
  return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool FailingFileSystem::nextFails() {
  ++count_;
  // The count is raised first, so with failAt_ at 3 the third step counted from zero fails. When
  // sticky_ is set, every step after that fails as well; otherwise later steps go through.
  if (count_ == failAt_ || (sticky_ && fired_)) {
    fired_ = true;
    return true;
  }
  return false;
}

std::unique_ptr<File> FailingFileSystem::open(const std::string& path, OpenMode mode, Status& st) {
  // Opening an existing file does not use up a step; only Create can be made to fail here.
  if (mode == OpenMode::Create && nextFails()) {
    st = Status::failure(err_, "open");
    return nullptr;
  }
  auto f = inner_.open(path, mode, st);
  if (!f) return nullptr;
  return std::make_unique<FailingFile>(std::move(f), *this);
}

Status FailingFileSystem::rename(const std::string& from, const std::string& to) {
  // A simulated failure returns before the real rename, so both names stay as they were.
  if (nextFails()) return Status::failure(err_, "rename");
  return inner_.rename(from, to);
}

}  // namespace tavo3::io
