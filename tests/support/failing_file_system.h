// A file system for fault tests: wraps another and makes its Nth mutating
// operation fail with a chosen errno.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/file_io.h"

namespace tavo3::test {

// Makes the Nth mutating operation of the wrapped file system (a write,
// append, truncate, sync, rename, directory sync, the creation of a file or
// directory; counted from 1) fail with `err`; with `sticky` every later one
// fails too. Reads and opens of existing files never fail, so a test sees
// exactly one injected fault.
class FailingFileSystem : public io::FileSystem {
 public:
  FailingFileSystem(io::FileSystem& inner, long failAt, int err, bool sticky = false)
      : inner_(inner), failAt_(failAt), err_(err), sticky_(sticky) {}

  std::unique_ptr<io::File> open(const std::string& path, io::OpenMode mode,
                                 io::Status& st) override;
  io::Status rename(const std::string& from, const std::string& to) override;
  io::Status renameNoReplace(const std::string& from, const std::string& to) override;
  io::Status exchange(const std::string& a, const std::string& b) override;
  io::Status remove(const std::string& path) override { return inner_.remove(path); }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool idOf(const std::string& path, io::FileId& out) override { return inner_.idOf(path, out); }
  std::string resolve(const std::string& path) override { return inner_.resolve(path); }
  std::unique_ptr<io::File> createTemporary(const std::string& target, std::string& name,
                                            io::Status& st) override;
  void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) override {
    inner_.removeStaleTemporaries(dir, maxSize);
  }
  io::Status matchAccess(io::File& f, const std::string& model) override;
  io::Status syncDirectory(const std::string& path) override;
  io::Status createDirectory(const std::string& path, const std::string& model) override;
  io::Status removeDirectory(const std::string& path) override {
    return inner_.removeDirectory(path);
  }
  io::Status list(const std::string& dir, std::vector<std::string>& names) override {
    return inner_.list(dir, names);
  }

  long mutations() const { return count_; }
  bool fired() const { return fired_; }
  // Whether the next mutating operation shall fail (and counts it).
  bool nextFails();
  int err() const { return err_; }

 private:
  io::FileSystem& inner_;
  long failAt_;
  int err_;
  bool sticky_;
  long count_ = 0;
  bool fired_ = false;
};

}  // namespace tavo3::test
