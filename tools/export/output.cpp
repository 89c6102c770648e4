// Whole-or-nothing output files.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "export_error.h"

namespace tavo3::exporter {

namespace {

// Writes output through a buffer into a temporary file beside the target and renames it once
// complete. Output handles one file: finish() flushes, syncs and closes, publish() renames, and
// the destructor removes what was never published. OutputFolder applies the same two steps to a
// group of files. The slot tables repeat the temporary paths for the signal handler, which cannot
// reach the objects. Output on standard output has an empty tmp_, which turns off all but the
// flushing.
constexpr std::size_t kFlushAt = 1 << 20;

// Temporary paths the signal handler removes: files first, then folders.
constexpr std::size_t kSlots = 16;
// A fixed array instead of a string, so that the signal handler can use the path without
// allocating memory.
struct Slot {
  std::atomic<bool> used{false};
  char path[4096] = {};
};
std::array<Slot, kSlots> fileSlots, folderSlots;

int enlist(std::array<Slot, kSlots>& slots, const std::string& p) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots[i].used.load() || p.size() >= sizeof slots[i].path) continue;
    std::memcpy(slots[i].path, p.c_str(), p.size() + 1);
    // Set after the path is copied, so a signal arriving in between never sees half a path.
    slots[i].used.store(true);
    return static_cast<int>(i);
  }
  return -1;
}
void delist(std::array<Slot, kSlots>& slots, const std::string& p) {
  for (auto& s : slots)
    if (s.used.load() && p == s.path) s.used.store(false);
}

void onSignal(int sig) {
  for (auto& s : fileSlots)
    if (s.used.load()) ::unlink(s.path);
  // rmdir removes only empty folders, which is why the files go first.
  for (auto& s : folderSlots)
    if (s.used.load()) ::rmdir(s.path);
  // Raising the signal again with its default action lets the parent process see that the program
  // was ended by it.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

[[noreturn]] void fail(const std::filesystem::path& p, const char* what, int err) {
  throw ExportError(std::string(what) + " " + p.string() + ": " + systemReason(err) + ".");
}

void syncFolderOf(const std::filesystem::path& p) {
  const auto dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is no error: the file already has its name, and only the sync
  // of the folder entry is skipped.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

mode_t currentUmask() {
  // The umask can only be read by setting it, so it is changed for a moment and put back.
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Permissions as an ordinary new file gets them (0666 less the umask).
void ordinaryMode(int fd) {
  ::fchmod(fd, 0666 & ~currentUmask());
}

}  // namespace

void removeTemporariesOnSignal() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, onSignal);
}

Output::Output() {
  buf_.reserve(kFlushAt + 4096);
}

Output::Output(const std::filesystem::path& target) : target_(target) {
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec))
    throw ExportError("Die Ausgabe " + target.string() + " ist ein Verzeichnis, keine Datei.");
  // The same folder means the same file system in the ordinary case, which rename() needs in order
  // to replace the target in one step.
  const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkstemp(pattern.data());  // exclusive create, unpredictable name
  if (fd_ < 0) fail(target, "Kann nicht schreiben:", errno);
  tmp_ = pattern;
  enlist(fileSlots, tmp_.string());
  // mkstemp creates the file for its owner alone; a umask of 022 makes this 0644.
  ordinaryMode(fd_);
  buf_.reserve(kFlushAt + 4096);
}

Output::~Output() {
  if (!tmp_.empty() && !committed_) {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(tmp_.c_str());
    delist(fileSlots, tmp_.string());
  }
}

void Output::flush(bool force) {
  if (!force && buf_.size() < kFlushAt) return;
  const char* p = buf_.data();
  std::size_t left = buf_.size();
  while (left > 0) {
    // write() may take only part of the data or be interrupted, so the loop goes on from the first
    // byte not yet written.
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(target_.empty() ? "Standardausgabe" : target_, "Schreibfehler bei", errno);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buf_.clear();
}

void Output::finish() {
  flush(true);
  if (tmp_.empty() || fd_ < 0) return;
  if (::fsync(fd_) != 0) fail(target_, "Schreibfehler bei", errno);
  // fd_ is cleared before the close, so that the destructor does not close the number again if
  // close() reports an error.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(target_, "Schreibfehler bei", errno);
}

void Output::publish() {
  if (tmp_.empty() || committed_) return;
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail(target_, "Kann nicht schreiben:", errno);
  delist(fileSlots, tmp_.string());
  committed_ = true;
  syncFolderOf(target_);
}

void Output::commit() {
  finish();
  publish();
}

OutputFolder::OutputFolder(const std::filesystem::path& dir) : dir_(dir), work_(dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) {
    if (!std::filesystem::is_directory(dir, ec))
      throw ExportError("Die Ausgabe " + dir.string() + " ist kein Verzeichnis.");
    // In an existing folder work_ stays equal to dir_ and created_ stays false, so the destructor
    // never deletes the user's folder.
    return;
  }
  const auto parent = dir.has_parent_path() ? dir.parent_path() : std::filesystem::path(".");
  std::string pattern = (parent / ("." + dir.filename().string() + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) fail(dir, "Kann das Verzeichnis nicht anlegen:", errno);
  work_ = pattern;
  created_ = true;
  enlist(folderSlots, work_.string());
}

OutputFolder::~OutputFolder() {
  files_.clear();  // their destructors remove what was not published
  if (created_ && !committed_) {
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);  // our own temporary folder
    delist(folderSlots, work_.string());
  }
}

Output& OutputFolder::file(const std::string& name) {
  // Held through unique_ptr so that the returned reference stays valid when the vector grows.
  files_.push_back(std::make_unique<Output>(work_ / name));
  return *files_.back();
}

void OutputFolder::commit() {
  // Everything on the disk before the first file takes its name.
  for (auto& f : files_)
    f->finish();
  for (auto& f : files_)
    f->publish();
  // For a new folder the files have so far been renamed only inside work_; this rename makes them
  // all visible at once. mkdtemp gave owner-only rights, widened afterwards to 0777 less the
  // umask.
  if (created_) {
    if (::rename(work_.c_str(), dir_.c_str()) != 0) fail(dir_, "Kann nicht schreiben:", errno);
    delist(folderSlots, work_.string());
    ::chmod(dir_.c_str(), 0777 & ~currentUmask());
    syncFolderOf(dir_);
  }
  committed_ = true;
}

}  // namespace tavo3::exporter
