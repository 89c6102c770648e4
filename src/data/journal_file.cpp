// Reading and appending the journal. Reading goes in pieces of a few MB, so
// a journal of hundreds of MB never sits in memory whole.
#include "data/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavo3::journal {

namespace {

constexpr std::size_t kChunk = 8 << 20;
// Lines of a piece checked side by side: at most this many threads, taking
// this many lines at a time.
constexpr std::size_t kMaxThreads = 12, kBatchLines = 128;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string linkRefused(const std::string& path) {
  return "Das Änderungsprotokoll " + path +
         " ist ein symbolischer Verweis; tavo3 schreibt nicht durch ihn hindurch und endet. "
         "Ersetzen Sie den Verweis durch die Datei selbst.";
}

namespace {}  // namespace

namespace {

// A line parsed and its hash computed, ahead of the chain check in order.
struct Checked {
  std::optional<Entry> entry;
  std::optional<HashCheck> hash;
  std::string why;
};

// Parsing and SHA-256 of each line stand alone, so the lines of one piece
// are done on several cores; only the links are checked in order. The
// threads take small batches of lines as they go, so one thread the
// machine holds back does not hold up the piece for long.
void checkLines(const std::vector<std::string_view>& lines, std::vector<Checked>& out) {
  out.clear();
  out.resize(lines.size());
  std::atomic<std::size_t> nextBatch{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t from = nextBatch.fetch_add(kBatchLines);
      if (from >= lines.size()) return;
      const std::size_t to = std::min(lines.size(), from + kBatchLines);
      for (std::size_t i = from; i < to; ++i) {
        out[i].entry = parseLine(lines[i], out[i].why);
        if (out[i].entry) out[i].hash = checkHash(lines[i]);
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads,
                             lines.size() / (4 * kBatchLines) + 1});
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& th : pool)
    th.join();
}

// Whole lines of the file, parsed and hashed, a few MB at a time.
struct Piece {
  std::string bytes;
  std::uint64_t offset = 0;  // of bytes[0] in the file
  std::vector<std::string_view> lines;
  std::vector<std::size_t> ends;  // of each line in bytes, newline included
  std::vector<Checked> checked;
};

// Reads on from `carry` (the start of a line the last piece left) to the
// last newline of what was read; the rest is carried on. false at the end
// of the file or after a read error (`err`).
bool readPiece(int fd, std::string& carry, std::uint64_t& offset, Piece& p, int& err) {
  p.bytes = std::move(carry);
  carry.clear();
  p.offset = offset;
  std::size_t lastNl = std::string::npos;
  for (;;) {
    const std::size_t had = p.bytes.size();
    p.bytes.resize(had + kChunk);
    const ssize_t n = ::read(fd, p.bytes.data() + had, kChunk);
    if (n < 0 && errno == EINTR) {
      p.bytes.resize(had);
      continue;
    }
    p.bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) err = errno;
    if (n <= 0) {
      carry = std::move(p.bytes);
      p.bytes.clear();
      return false;
    }
    lastNl = p.bytes.rfind('\n');
    if (lastNl != std::string::npos) break;
  }
  carry.assign(p.bytes, lastNl + 1);
  p.bytes.resize(lastNl + 1);
  offset += p.bytes.size();
  p.lines.clear();
  p.ends.clear();
  for (std::size_t begin = 0; begin < p.bytes.size();) {
    const std::size_t end = p.bytes.find('\n', begin);
    p.lines.push_back(std::string_view(p.bytes).substr(begin, end - begin));
    p.ends.push_back(end + 1);
    begin = end + 1;
  }
  return true;
}

}  // namespace

ChainResult readChain(const std::string& path, const ChainStart& from,
                      const std::function<void(std::uint64_t, const Entry&, bool)>& onEntry,
                      bool stopAtFault) {
  ChainResult r;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    r.err = errno;
    return r;
  }
  r.opened = true;
  std::uint64_t expectNr = from.nr + 1;
  std::string expectHash = from.pruefwert;
  bool stop = false;

  // Checks one line's hash, link and number; true when it is sound.
  const auto line = [&](Checked& c) {
    ++r.lines;
    const std::uint64_t no = r.lines;
    std::optional<Entry>& entry = c.entry;
    std::string& why = c.why;
    bool fits = entry.has_value();
    if (entry) {
      const auto& h = c.hash;
      if (!h) {
        fits = false;
        why = "der Prüfwert fehlt oder steht nicht am Ende der Zeile";
      } else if (h->stated != h->computed) {
        fits = false;
        why = "der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)";
      } else if (entry->vorgaenger != expectHash) {
        fits = false;
        why = "der Vorgänger-Prüfwert passt nicht zur Zeile davor (Zeile fehlt oder eingefügt?)";
      } else if (entry->nr != expectNr) {
        fits = false;
        why = "laufende Nummer " + std::to_string(entry->nr) + " statt " + std::to_string(expectNr);
      }
    }
    const bool sound = fits && !r.fault;
    if (!fits && !r.fault) r.fault = Fault{no, why};
    if (entry) {
      // Later lines are checked against this one, so one changed line is
      // named once and not every line after it.
      expectNr = entry->nr + 1;
      expectHash = entry->pruefwert;
    }
    if (entry && onEntry) onEntry(no, *entry, sound);
    if (!fits && stopAtFault) stop = true;
    return sound;
  };

  // The next piece is read, parsed and hashed while this one's lines are
  // chained in order.
  std::string carry;
  std::uint64_t offset = 0;
  Piece current, next;
  bool have = readPiece(f.fd, carry, offset, current, r.err);
  if (have) checkLines(current.lines, current.checked);
  while (have) {
    bool haveNext = false;
    std::thread ahead([&] {
      haveNext = readPiece(f.fd, carry, offset, next, r.err);
      if (haveNext) checkLines(next.lines, next.checked);
    });
    std::size_t lastSound = 0;  // index of the last sound line, +1
    for (std::size_t i = 0; i < current.checked.size(); ++i) {
      if (line(current.checked[i])) lastSound = i + 1;
      if (!r.fault) r.soundBytes = current.offset + current.ends[i];
      if (stop) break;
    }
    if (lastSound > 0) r.last = std::move(current.checked[lastSound - 1].entry);
    ahead.join();
    if (stop || r.err) return r;
    std::swap(current, next);
    have = haveNext;
  }
  if (r.err) return r;
  r.torn = std::move(carry);
  return r;
}

std::optional<Entry> readFirstEntry(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::nullopt;
  std::string line;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    const std::string_view piece(buf, static_cast<std::size_t>(n));
    const std::size_t nl = piece.find('\n');
    line.append(piece.substr(0, nl));
    if (nl != std::string_view::npos) break;
    if (line.size() > (16 << 20)) return std::nullopt;
  }
  std::string why;
  return parseLine(line, why);
}

Tail readTail(const std::string& path) {
  Tail t;
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) {
    t.err = errno;
    return t;
  }
  t.opened = true;
  const off_t size = ::lseek(f.fd, 0, SEEK_END);
  if (size < 0) {
    t.err = errno;
    return t;
  }
  t.size = static_cast<std::uint64_t>(size);
  // Read growing pieces from the end until two newlines (or the start) are
  // in view: the end of the last whole line and its beginning.
  std::uint64_t want = 64 << 10;
  std::string piece;
  for (;;) {
    const std::uint64_t from = t.size > want ? t.size - want : 0;
    piece.resize(t.size - from);
    std::size_t got = 0;
    while (got < piece.size()) {
      const ssize_t n =
          ::pread(f.fd, piece.data() + got, piece.size() - got, static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        t.err = n < 0 ? errno : EIO;
        return t;
      }
      got += static_cast<std::size_t>(n);
    }
    const std::size_t lastNl = piece.rfind('\n');
    if (lastNl == std::string::npos) {
      if (from == 0) {
        t.torn = piece;  // no whole line at all
        return t;
      }
    } else {
      const std::size_t before = lastNl == 0 ? std::string::npos : piece.rfind('\n', lastNl - 1);
      if (before != std::string::npos || from == 0) {
        const std::size_t start = before == std::string::npos ? 0 : before + 1;
        t.lastLine = piece.substr(start, lastNl - start);
        t.lastLineStart = from + start;
        t.torn = piece.substr(lastNl + 1);
        return t;
      }
    }
    want *= 4;
  }
}

Writer::~Writer() {
  close();
}

namespace {

// Renames without replacing: EEXIST when `to` is taken. Where the file
// system cannot rename so, a hard link (which never replaces either) and
// the old name's removal do the same.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  if (::unlink(from) != 0) return errno;
  return 0;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string moveAside(const std::string& path) {
  const std::string dir = directoryOf(path);
  for (int i = 1; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "EAPROT%02d.LOG", i);
    const int err = renameNoReplace(path.c_str(), (dir + "/" + name).c_str());
    if (err == EEXIST) continue;
    if (err != 0) {
      errno = err;
      throw JournalError(
          failure("Das beschädigte Änderungsprotokoll lässt sich nicht beiseitelegen:", path));
    }
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
    return name;
  }
  throw JournalError("Für das beschädigte Änderungsprotokoll ist kein freier Name mehr da.");
}

void Writer::create(const std::string& path) {
  openWith(path, O_CREAT | O_EXCL);
}

void Writer::open(const std::string& path) {
  openWith(path, 0);
}

void Writer::openWith(const std::string& path, int flags) {
  close();
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0) {
    path_ = path;
    return;
  }
  if (errno == ELOOP) throw JournalError(linkRefused(path));
  if (errno == EEXIST)
    throw JournalError("Das Änderungsprotokoll " + path +
                       " ist während des Starts von anderer Seite angelegt worden; tavo3 endet.");
  throw JournalError(failure("Das Änderungsprotokoll lässt sich nicht öffnen:", path));
}

void Writer::append(std::string_view lines) {
  while (!lines.empty()) {
    const ssize_t n = ::write(fd_, lines.data(), lines.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw JournalError(failure("Das Änderungsprotokoll lässt sich nicht schreiben:", path_));
    lines.remove_prefix(static_cast<std::size_t>(n));
    unsynced_ = true;
  }
}

void Writer::sync() {
  if (!unsynced_) return;
  if (::fdatasync(fd_) != 0)
    throw JournalError(failure("Das Änderungsprotokoll lässt sich nicht sichern:", path_));
  unsynced_ = false;
}

void Writer::cutTo(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw JournalError(failure("Das Änderungsprotokoll lässt sich nicht kürzen:", path_));
  unsynced_ = true;
}

void Writer::close() {
  if (fd_ < 0) return;
  if (unsynced_) ::fdatasync(fd_);
  ::close(fd_);
  fd_ = -1;
  unsynced_ = false;
}

}  // namespace tavo3::journal
