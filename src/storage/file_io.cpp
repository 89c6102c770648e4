// POSIX files behind the seam.
// Never retries a failed write silently: the caller must learn of it.
#include "storage/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <random>
#include <thread>

#include "storage/pieces.h"

namespace tavo3::io {

std::string directoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

std::string Status::text() const {
  if (err == ENOSPC || err == EDQUOT) return "disk full";
  return std::string(op) + " error";
}

namespace {

// The change lock is one byte far past the end of any table, locked with
// open-file-description locks: independent of the run lock (flock on the
// whole file), held per open file rather than per process, and gone with
// the file's last descriptor, so a killed program leaves none behind.
constexpr off_t kChangeByte = off_t(1) << 62;

Status changeLock(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kChangeByte;
  fl.l_len = 1;
  int r;
  do {
    r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return Status::success();
  return Status::failure(errno == EACCES ? EWOULDBLOCK : errno, "lock");
}

class PosixFile : public File {
 public:
  PosixFile(int fd, bool appending) : fd_(fd), appending_(appending) {}
  ~PosixFile() override { ::close(fd_); }  // also releases the lock
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  FileId id() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  bool regular() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }

  int descriptor() const { return fd_; }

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

  Status readAt(void* data, std::size_t n, std::uint64_t offset, std::size_t& got) override {
    char* p = static_cast<char*>(data);
    got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::failure(errno, "read");
      }
      if (r == 0) break;  // the end of the file
      got += static_cast<std::size_t>(r);
    }
    return Status::success();
  }

  Status writeAt(const void* data, std::size_t n, std::uint64_t offset) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Status::failure(errno, "write");
      }
      if (w == 0) return Status::failure(ENOSPC, "write");
      p += w;
      n -= static_cast<std::size_t>(w);
      offset += static_cast<std::uint64_t>(w);
    }
    return Status::success();
  }

  Status append(const void* data, std::size_t n) override {
    if (!appending_) return writeAt(data, n, size());
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Status::failure(errno, "write");
      }
      if (w == 0) return Status::failure(ENOSPC, "write");
      p += w;
      n -= static_cast<std::size_t>(w);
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

  void startSync() override {
    // A failure here is met again by the sync that must follow.
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  Status lockExclusive() override {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Status::failure(errno, "lock");
    // The run lock is what keeps a second program out; a file system that
    // keeps no byte locks only leaves readers without their wait.
    (void)closeToReaders();
    return Status::success();
  }

  Status lockShared(bool wait) override {
    int r;
    do {
      r = ::flock(fd_, LOCK_SH | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return Status::failure(errno, "lock");
    return Status::success();
  }

  Status unlock() override {
    if (::flock(fd_, LOCK_UN) != 0) return Status::failure(errno, "lock");
    return Status::success();
  }

  Status openToReaders() override { return changeLock(fd_, F_UNLCK, false); }
  Status closeToReaders() override { return changeLock(fd_, F_WRLCK, true); }
  Status lockForReading() override { return changeLock(fd_, F_RDLCK, false); }

 private:
  int fd_;
  bool appending_;
};

Status syncDirectoryOf(const std::string& path) {
  const std::string dir = directoryOf(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::failure(errno, "sync");
  Status st = ::fsync(fd) == 0 ? Status::success() : Status::failure(errno, "sync");
  ::close(fd);
  return st;
}

// The permission bits `model` has, and its owner and group set on `fd`
// where allowed (else the group alone); a file that cannot keep the group
// must not open to the group it gets instead. `fallback` when `model`
// does not exist.
Status copyAccess(int fd, const std::string& model, mode_t fallback) {
  struct stat old {};
  mode_t mode;
  if (::stat(model.c_str(), &old) == 0) {
    mode = old.st_mode & 0777;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
      mode &= ~static_cast<mode_t>(0070);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = fallback & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return Status::failure(errno, "open");
  return Status::success();
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& st) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read:
        flags |= O_RDONLY | O_NONBLOCK;
        break;
      case OpenMode::ReadNoLink:
        flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
        break;
      case OpenMode::ReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
      case OpenMode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
      case OpenMode::Append:
        flags |= O_WRONLY | O_APPEND | O_NOFOLLOW;
        break;
      case OpenMode::AppendNew:
        flags |= O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    // A file made new under a fixed name may hold anything of the table, so
    // only its owner may read it until someone decides otherwise.
    const mode_t bits = mode == OpenMode::CreateNew || mode == OpenMode::AppendNew ? 0600 : 0644;
    int fd;
    do {
      fd = ::open(path.c_str(), flags, bits);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      st = Status::failure(errno, "open");
      return nullptr;
    }
    // Reading a FIFO must not wait for a writer; a file once open reads as usual.
    if ((mode == OpenMode::Read || mode == OpenMode::ReadNoLink) && ::fcntl(fd, F_SETFL, 0) != 0) {
      st = Status::failure(errno, "open");
      ::close(fd);
      return nullptr;
    }
    st = Status::success();
    return std::make_unique<PosixFile>(fd, mode == OpenMode::Append || mode == OpenMode::AppendNew);
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Status::failure(errno, "rename");
    (void)syncDirectoryOf(to);  // the rename itself succeeded
    return Status::success();
  }

  Status renameNoReplace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return Status::failure(errno, "rename");
      // Where the file system cannot rename so, a hard link (which never
      // replaces either) and the old name's removal do the same.
      if (::link(from.c_str(), to.c_str()) != 0) return Status::failure(errno, "rename");
      if (::unlink(from.c_str()) != 0) return Status::failure(errno, "rename");
    }
    return syncDirectoryOf(to);
  }

  Status exchange(const std::string& a, const std::string& b) override {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
      return Status::failure(errno, "rename");
    return syncDirectoryOf(b);
  }

  Status matchAccess(File& f, const std::string& model) override {
    auto* posix = dynamic_cast<PosixFile*>(&f);
    if (!posix) return Status::failure(EINVAL, "open");
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0) return Status::success();
    return copyAccess(posix->descriptor(), model, 0644);
  }

  Status syncDirectory(const std::string& path) override { return syncDirectoryOf(path); }

  Status createDirectory(const std::string& path, const std::string& model) override {
    if (::mkdir(path.c_str(), 0700) != 0) return Status::failure(errno, "mkdir");
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Status::failure(errno, "mkdir");
    Status st = copyAccess(fd, model, 0755);
    if (st.ok()) {
      // A reader of the files needs to search the directory too.
      struct stat now {};
      if (::fstat(fd, &now) == 0) {
        const mode_t bits = now.st_mode & 0777;
        const mode_t search = (bits & 0444) >> 2;
        if (::fchmod(fd, bits | search) != 0) st = Status::failure(errno, "mkdir");
      }
    }
    ::close(fd);
    if (st.ok()) st = syncDirectoryOf(path);
    return st;
  }

  Status removeDirectory(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return Status::failure(errno, "rmdir");
    return Status::success();
  }

  Status list(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return Status::failure(errno, "list");
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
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

  bool idOf(const std::string& path, FileId& out) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    out = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

  std::string resolve(const std::string& path) override {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return p;
      target.resize(static_cast<std::size_t>(n));
      std::filesystem::path t(target);
      p = t.is_absolute() ? target : (std::filesystem::path(p).parent_path() / t).string();
    }
    return p;  // a loop of links: the name itself, whose open then fails
  }

  std::unique_ptr<File> createTemporary(const std::string& target, std::string& name,
                                        Status& st) override {
    // Created for the owner alone; the old file's bits come only after the
    // group is right, so nobody outside it can open the file meanwhile.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      name = target + temporarySuffix();
      do {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      st = Status::failure(errno, "open");
      return nullptr;
    }
    st = copyAccess(fd, target, 0644);
    if (!st.ok()) {
      ::close(fd);
      ::unlink(name.c_str());
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, false);
  }

  void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      if (!isTemporaryName(e->d_name)) continue;
      struct stat st {};
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= maxSize)
        ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
  }

 private:
  // ".tavo3-" twelve random letters and digits ".tmp".
  static std::string temporarySuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device random;
    std::string s = ".tavo3-";
    for (int i = 0; i < 12; ++i)
      s += kChars[random() % (sizeof kChars - 1)];
    return s + ".tmp";
  }
};

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

std::unique_ptr<File> openForReading(FileSystem& fs, const std::string& path,
                                     std::chrono::milliseconds patience, Status& st) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto f = fs.open(path, OpenMode::Read, st);
    if (!f) return nullptr;
    const Status locked = f->lockForReading();
    if (locked.ok() || locked.err != EWOULDBLOCK) {
      // Locked, or no locks kept here. A reorganisation renames a new file
      // over the name: the lock on the old one guards nothing any more.
      FileId now;
      if (!fs.idOf(path, now) || now == f->id()) {
        st = Status::success();
        return f;
      }
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) {
      st = locked;
      return nullptr;
    }
    // The program holds the lock from a key to its next wait for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Status readWhole(File& f, std::unique_ptr<char[]>& out, std::size_t& size) {
  const std::uint64_t n = f.size();
  // new char[] leaves the bytes as the allocator hands them over: fresh
  // pages are faulted in once, by the read itself.
  out.reset(new char[n > 0 ? n : 1]);
  // A large file is read in pieces at once (pread needs no shared offset),
  // so the copy and the page faults are spread over several cores.
  constexpr std::size_t kMinPiece = std::size_t(8) << 20;
  std::vector<Status> status(pieceCount(n, kMinPiece));
  std::vector<std::size_t> got(status.size());
  std::vector<std::size_t> want(status.size());
  forEachPiece(n, kMinPiece, [&](std::size_t i, std::size_t b, std::size_t e) {
    want[i] = e - b;
    status[i] = f.readAt(out.get() + b, e - b, b, got[i]);
  });
  // A file that shrank meanwhile: what was there up to the first short piece.
  size = 0;
  for (std::size_t i = 0; i < status.size(); ++i) {
    if (!status[i].ok()) {
      size = 0;
      return status[i];
    }
    size += got[i];
    if (got[i] < want[i]) break;
  }
  return Status::success();
}

bool isTemporaryName(const std::string& name) {
  constexpr std::size_t kRandom = 12;
  const std::string_view infix = ".tavo3-", suffix = ".tmp";
  const std::size_t tail = infix.size() + kRandom + suffix.size();
  if (name.size() <= tail) return false;
  const std::string_view n(name);
  if (n.substr(n.size() - suffix.size()) != suffix) return false;
  if (n.substr(n.size() - tail, infix.size()) != infix) return false;
  for (char c : n.substr(n.size() - kRandom - suffix.size(), kRandom))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

Status replaceFile(FileSystem& fs, const std::string& path,
                   const std::function<Status(File&)>& write, std::unique_ptr<File>* keep) {
  const std::string target = fs.resolve(path);
  std::string tmp;
  Status st;
  auto f = fs.createTemporary(target, tmp, st);
  if (!f) return st;
  st = write(*f);
  if (st.ok()) st = f->sync();
  if (st.ok()) st = fs.rename(tmp, target);
  if (!st.ok()) {
    f.reset();
    fs.remove(tmp);
    return st;
  }
  if (keep) *keep = std::move(f);
  return st;
}

}  // namespace tavo3::io
