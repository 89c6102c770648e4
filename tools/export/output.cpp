// Whole-or-nothing output files and folders, through the program's file seam.
#include "output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <random>
#include <set>

#include "export_error.h"
#include "storage/file_io.h"

namespace tavo3::exporter {

namespace fs = std::filesystem;

namespace {

// Writes export files and folders under temporary names and renames them into place once they are
// complete. Output collects bytes in a buffer, writes them to its temporary, syncs in finish() and
// renames in publish(); without a target it writes to standard output. OutputFolder builds such
// files inside a temporary folder, publishes them there and then puts that folder in the target's
// place. Both list their temporaries in global slots for the signal handler, and both first clear
// what a killed export left, sparing what is locked. setAccessModel() has to run before an output
// is created to affect it.
constexpr std::size_t kFlushAt = 1 << 20;

// Temporary paths the signal handler removes: files first, then folders.
constexpr std::size_t kSlots = 16;
// The path sits in a fixed buffer and the flag is atomic, so the signal handler can read a slot
// without allocating memory.
struct Slot {
  std::atomic<bool> used{false};
  char path[4096] = {};
};
std::array<Slot, kSlots> fileSlots, folderSlots;

// The path is copied before the flag is set, so the handler does not meet a half-written one.
// Returns -1 when no slot is free or the path with its closing zero exceeds 4096 bytes; the
// callers go on regardless, and the handler then passes that temporary over.
int enlist(std::array<Slot, kSlots>& slots, const std::string& p) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots[i].used.load() || p.size() >= sizeof slots[i].path) continue;
    std::memcpy(slots[i].path, p.c_str(), p.size() + 1);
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
  // rmdir takes only empty folders, hence the files went first.
  for (auto& s : folderSlots)
    if (s.used.load()) ::rmdir(s.path);
  // With the default action back, raising the signal again ends the process by that signal, so its
  // parent sees the true cause.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

[[noreturn]] void fail(const fs::path& p, const char* what, int err) {
  throw ExportError(std::string(what) + " " + p.string() + ": " + systemReason(err) + ".");
}

io::FileSystem& files() {
  return io::realFileSystem();
}

fs::path& accessModel() {
  static fs::path model;
  return model;
}

// Whether `name` is a temporary an export makes for the target named
// `base`: the file seam's pattern, or the hidden "." base ".XXXXXX" that
// earlier versions made.
bool ownTemporary(const std::string& name, const std::string& base) {
  // For the target a.csv this pattern is 5 + 23 = 28 characters long.
  constexpr std::size_t kSeamTail = 7 + 12 + 4;  // ".tavo3-", random, ".tmp"
  if (name.size() == base.size() + kSeamTail && name.compare(0, base.size(), base) == 0 &&
      io::isTemporaryName(name))
    return true;
  // The hidden form adds 8 characters, two dots and six letters or digits, so a.csv gives 13.
  if (name.size() != base.size() + 8 || name[0] != '.' || name.compare(1, base.size(), base) != 0 ||
      name[base.size() + 1] != '.')
    return false;
  for (std::size_t i = base.size() + 2; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Whether another export is writing `path` now: it holds a shared lock.
bool inUse(const fs::path& path) {
  // O_NOFOLLOW makes a symbolic link fail to open, so it counts as in use and stays; O_NONBLOCK
  // keeps a FIFO from blocking the call.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // not ours to judge
  // An exclusive lock is refused while another process holds a shared one. If it is granted,
  // close() gives it back at once.
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

// Removes a folder of an export: its regular files, then the folder. What
// holds anything else stays.
void removeFolder(const fs::path& dir) {
  std::vector<std::string> names;
  if (!files().list(dir.string(), names).ok()) return;
  for (const std::string& n : names) {
    struct stat st {};
    const fs::path p = dir / n;
    // lstat does not follow links, so a link in the folder is not taken for a regular file.
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
  }
  (void)files().removeDirectory(dir.string());
}

// What a killed export to `target` left beside it.
void removeStale(const fs::path& target) {
  const fs::path dir = target.parent_path();
  const std::string base = target.filename().string();
  std::vector<std::string> names;
  if (!files().list(dir.string(), names).ok()) return;
  for (const std::string& n : names) {
    if (!ownTemporary(n, base)) continue;
    const fs::path p = dir / n;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || inUse(p)) continue;
    if (S_ISREG(st.st_mode))
      ::unlink(p.c_str());
    else if (S_ISDIR(st.st_mode))
      removeFolder(p);
  }
}

// A name beside `target` in the file seam's pattern, for a folder.
fs::path temporaryFolderName(const fs::path& target) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::random_device random;
  std::string s = target.string() + ".tavo3-";
  for (int i = 0; i < 12; ++i)
    s += kChars[random() % (sizeof kChars - 1)];
  return s + ".tmp";
}

}  // namespace

void setAccessModel(const fs::path& model) {
  accessModel() = model;
}

void removeTemporariesOnSignal() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, onSignal);
}

Output::Output() {
  // The room past the flush threshold lets a caller overshoot it by up to 4096 bytes without a
  // reallocation.
  buf_.reserve(kFlushAt + 4096);
}

Output::Output(const fs::path& target, const fs::path& model)
    : target_(files().resolve(target.string())) {
  std::error_code ec;
  if (fs::is_directory(target_, ec))
    throw ExportError("Die Ausgabe " + target.string() + " ist ein Verzeichnis, keine Datei.");
  removeStale(target_);
  const bool existed = fs::exists(target_, ec);
  io::Status st;
  std::string name;
  file_ = files().createTemporary(target_.string(), name, st);
  if (!file_) fail(target, "Kann nicht schreiben:", st.err);
  tmp_ = name;
  enlist(fileSlots, name);
  // An existing target keeps its access; a new one gets the books'.
  const fs::path& from = model.empty() ? accessModel() : model;
  if (!existed && !from.empty()) {
    st = files().matchAccess(*file_, from.string());
    if (!st.ok()) fail(target, "Kann nicht schreiben:", st.err);
  }
  // Marks the temporary as being written, for another export's clean-up.
  (void)file_->lockShared(false);
  buf_.reserve(kFlushAt + 4096);
}

Output::~Output() {
  if (file_ && !committed_) {
    file_.reset();
    (void)files().remove(tmp_.string());
    delist(fileSlots, tmp_.string());
  }
}

// Without `force` nothing is written below 1 MiB, so it can be called after each record. For a
// file, written_ is the offset of the next write and moves on only after a successful one.
void Output::flush(bool force) {
  if (!force && buf_.size() < kFlushAt) return;
  if (file_) {
    const io::Status st = file_->writeAt(buf_.data(), buf_.size(), written_);
    if (!st.ok()) fail(target_, "Schreibfehler bei", st.err);
    written_ += buf_.size();
    buf_.clear();
    return;
  }
  const char* p = buf_.data();
  std::size_t left = buf_.size();
  while (left > 0) {
    // write() may take only part of the bytes, so p and left follow what it accepted; a call
    // interrupted by a signal is repeated.
    const ssize_t n = ::write(1, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Standardausgabe", "Schreibfehler bei", errno);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buf_.clear();
}

void Output::finish() {
  flush(true);
  if (!file_ || committed_) return;
  // Synced before publish() renames, so the target name does not come to stand for data that is
  // not yet on the disk.
  const io::Status st = file_->sync();
  if (!st.ok()) fail(target_, "Schreibfehler bei", st.err);
}

void Output::publish() {
  if (!file_ || committed_) return;
  const io::Status st = files().rename(tmp_.string(), target_.string());
  if (!st.ok()) fail(target_, "Kann nicht schreiben:", st.err);
  delist(fileSlots, tmp_.string());
  committed_ = true;
  file_.reset();
}

void Output::commit() {
  finish();
  publish();
}

OutputFolder::OutputFolder(const fs::path& dir) : dir_(files().resolve(dir.string())) {
  std::error_code ec;
  if (fs::exists(dir_, ec)) {
    if (!fs::is_directory(dir_, ec))
      throw ExportError("Die Ausgabe " + dir.string() + " ist kein Verzeichnis.");
    existed_ = true;
  }
  removeStale(dir_);
  const std::string model = existed_ ? dir_.string() : accessModel().string();
  io::Status st;
  // Only a name already taken is worth another try; any other error ends the loop and is reported
  // below.
  for (int attempt = 0; attempt < 100; ++attempt) {
    work_ = temporaryFolderName(dir_);
    st = files().createDirectory(work_.string(), model);
    if (st.err != EEXIST) break;
  }
  if (!st.ok()) fail(dir, "Kann das Verzeichnis nicht anlegen:", st.err);
  enlist(folderSlots, work_.string());
  // This descriptor carries the shared lock until the destructor closes it, and inUse() in another
  // export then leaves the folder alone.
  workLock_ = ::open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (workLock_ >= 0) ::flock(workLock_, LOCK_SH);
}

OutputFolder::~OutputFolder() {
  files_.clear();  // their destructors remove what was not published
  if (!committed_) {
    removeFolder(work_);
    delist(folderSlots, work_.string());
  }
  if (workLock_ >= 0) ::close(workLock_);
}

// The file is always new inside work_, so the access of a same-named file in the existing folder
// is passed on as its model. The reference stays valid while more files are added, because the
// vector holds pointers.
Output& OutputFolder::file(const std::string& name) {
  std::error_code ec;
  const fs::path earlier = dir_ / name;
  files_.push_back(std::make_unique<Output>(
      work_ / name, existed_ && fs::is_regular_file(earlier, ec) ? earlier : fs::path()));
  return *files_.back();
}

// All files are finished before the first is published, so a failed write or sync stops the export
// with the target untouched.
void OutputFolder::commit() {
  std::set<std::string> written;
  for (auto& f : files_) {
    f->finish();
    written.insert(f->target().filename().string());
  }
  for (auto& f : files_)
    f->publish();
  io::Status st = files().syncDirectory((work_ / ".").string());
  if (!st.ok()) fail(dir_, "Kann nicht schreiben:", st.err);
  if (!existed_) {
    st = files().renameNoReplace(work_.string(), dir_.string());
    if (!st.ok()) fail(dir_, "Kann nicht schreiben:", st.err);
    delist(folderSlots, work_.string());
    committed_ = true;
    return;
  }
  // Only an earlier export is swapped out and removed: a folder that holds
  // anything else stays as it is.
  std::vector<std::string> names;
  st = files().list(dir_.string(), names);
  if (!st.ok()) fail(dir_, "Kann nicht lesen:", st.err);
  for (const std::string& n : names) {
    // A name passes if this export writes it too or if it is a temporary of such a file. A file
    // that only an earlier export wrote therefore also leads to the refusal.
    bool ours = written.count(n) > 0;
    for (const std::string& w : written)
      ours = ours || ownTemporary(n, w);
    struct stat s {};
    if (!ours || ::lstat((dir_ / n).c_str(), &s) != 0 || !S_ISREG(s.st_mode))
      throw ExportError("Das Verzeichnis " + dir_.string() + " enthält „" + n +
                        "“, das nicht zu einer Ausgabe von tavo3-export gehört; bitte ein neues "
                        "oder leeres Verzeichnis angeben.");
  }
  st = files().exchange(work_.string(), dir_.string());
  // After a successful exchange the earlier export sits under work_, so that is the folder to
  // remove at the end.
  fs::path old = work_;
  if (!st.ok() && (st.err == EINVAL || st.err == ENOSYS)) {
    // A file system that cannot swap two names: the old folder is moved
    // aside first, under a name the next export removes.
    old = temporaryFolderName(dir_);
    st = files().renameNoReplace(dir_.string(), old.string());
    if (st.ok()) st = files().renameNoReplace(work_.string(), dir_.string());
  }
  if (!st.ok()) fail(dir_, "Kann nicht schreiben:", st.err);
  delist(folderSlots, work_.string());
  committed_ = true;
  removeFolder(old);
  (void)files().syncDirectory(dir_.string());
}

}  // namespace tavo3::exporter
