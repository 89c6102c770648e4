/*
 * Forwards file operations to a wrapped file system and asks one shared counter before each
 * mutating one whether it must fail instead. Files that are opened or created come back inside a
 * FailingFile, which reports to the same counter, so the count runs across all files and directory
 * operations in call order. An injected failure returns the chosen errno with the operation's name
 * and skips the real call, except that writes and appends may leave half their bytes. Each wrapper
 * holds a reference to the file system that made it and must not outlive it.
 */
#include "support/failing_file_system.h"

namespace tavo3::test {

namespace {

class FailingFile : public io::File {
 public:
  FailingFile(std::unique_ptr<io::File> inner, FailingFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}
  io::File& inner() { return *inner_; }
  std::uint64_t size() override { return inner_->size(); }
  io::FileId id() override { return inner_->id(); }
  bool regular() override { return inner_->regular(); }
  io::Status readAll(std::vector<char>& out) override { return inner_->readAll(out); }
  io::Status readAt(void* data, std::size_t n, std::uint64_t offset, std::size_t& got) override {
    return inner_->readAt(data, n, offset, got);
  }
  io::Status writeAt(const void* data, std::size_t n, std::uint64_t offset) override {
    // With n = 10 the first 5 bytes land at the offset; a single byte is never split, so nothing
    // is written. The inner status is dropped because the caller must see the injected error, and
    // the half write is not counted again.
    if (fs_.nextFails()) {
      // A torn write: part of the bytes may reach the file before the error.
      if (n > 1) (void)inner_->writeAt(data, n / 2, offset);
      return io::Status::failure(fs_.err(), "write");
    }
    return inner_->writeAt(data, n, offset);
  }
  io::Status append(const void* data, std::size_t n) override {
    if (fs_.nextFails()) {
      if (n > 1) (void)inner_->append(data, n / 2);
      return io::Status::failure(fs_.err(), "write");
    }
    return inner_->append(data, n);
  }
  io::Status truncate(std::uint64_t size) override {
    if (fs_.nextFails()) return io::Status::failure(fs_.err(), "truncate");
    return inner_->truncate(size);
  }
  io::Status sync() override {
    if (fs_.nextFails()) return io::Status::failure(fs_.err(), "sync");
    return inner_->sync();
  }
  // Locking and reader access pass through uncounted, so additional lock calls do not shift which
  // operation is the Nth.
  io::Status lockExclusive() override { return inner_->lockExclusive(); }
  io::Status lockShared(bool wait) override { return inner_->lockShared(wait); }
  io::Status unlock() override { return inner_->unlock(); }
  io::Status openToReaders() override { return inner_->openToReaders(); }
  io::Status closeToReaders() override { return inner_->closeToReaders(); }
  io::Status lockForReading() override { return inner_->lockForReading(); }

 private:
  std::unique_ptr<io::File> inner_;
  FailingFileSystem& fs_;
};

}  // namespace

// Counts before comparing, so the first operation is number 1. With failAt_ = 3, calls 1 and 2
// pass, 3 fails, and 4 passes again unless sticky_ is set. A failAt_ of 0 never matches, which
// leaves a plain counter of mutations.
bool FailingFileSystem::nextFails() {
  ++count_;
  if (count_ == failAt_ || (sticky_ && fired_)) {
    fired_ = true;
    return true;
  }
  return false;
}

std::unique_ptr<io::File> FailingFileSystem::open(const std::string& path, io::OpenMode mode,
                                                  io::Status& st) {
  const bool creates = mode == io::OpenMode::Create || mode == io::OpenMode::CreateNew ||
                       mode == io::OpenMode::AppendNew;
  // The order matters: for modes that do not create, the short circuit keeps nextFails from
  // advancing the count.
  if (creates && nextFails()) {
    st = io::Status::failure(err_, "open");
    return nullptr;
  }
  auto f = inner_.open(path, mode, st);
  // A genuine failure of the inner open is passed on with the status it set.
  if (!f) return nullptr;
  return std::make_unique<FailingFile>(std::move(f), *this);
}

std::unique_ptr<io::File> FailingFileSystem::createTemporary(const std::string& target,
                                                             std::string& name, io::Status& st) {
  if (nextFails()) {
    st = io::Status::failure(err_, "open");
    return nullptr;
  }
  auto f = inner_.createTemporary(target, name, st);
  if (!f) return nullptr;
  return std::make_unique<FailingFile>(std::move(f), *this);
}

io::Status FailingFileSystem::rename(const std::string& from, const std::string& to) {
  if (nextFails()) return io::Status::failure(err_, "rename");
  return inner_.rename(from, to);
}

io::Status FailingFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  if (nextFails()) return io::Status::failure(err_, "rename");
  return inner_.renameNoReplace(from, to);
}

io::Status FailingFileSystem::exchange(const std::string& a, const std::string& b) {
  if (nextFails()) return io::Status::failure(err_, "rename");
  return inner_.exchange(a, b);
}

// The inner file system must get the file it handed out itself, not the wrapper around it. A file
// that is not a FailingFile is passed on as it is.
io::Status FailingFileSystem::matchAccess(io::File& f, const std::string& model) {
  auto* wrapped = dynamic_cast<FailingFile*>(&f);
  return inner_.matchAccess(wrapped ? wrapped->inner() : f, model);
}

io::Status FailingFileSystem::syncDirectory(const std::string& path) {
  if (nextFails()) return io::Status::failure(err_, "sync");
  return inner_.syncDirectory(path);
}

io::Status FailingFileSystem::createDirectory(const std::string& path, const std::string& model) {
  if (nextFails()) return io::Status::failure(err_, "mkdir");
  return inner_.createDirectory(path, model);
}

}  // namespace tavo3::test
