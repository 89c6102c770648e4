// Reading and appending the journal. Reading goes in pieces of a few MB, so
// a journal of hundreds of MB never sits in memory whole.
#include "data/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tavo3::journal {

namespace {

constexpr std::size_t kChunk = 4 << 20;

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
  std::uint64_t offset = 0;  // of buffer[0] in the file
  std::string buffer;
  std::vector<char> chunk(kChunk);
  bool stop = false;

  const auto line = [&](std::string_view text) {
    ++r.lines;
    const std::uint64_t no = r.lines;
    std::string why;
    auto entry = parseLine(text, why);
    bool fits = entry.has_value();
    if (entry) {
      auto h = checkHash(text);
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
    if (sound) {
      expectNr = entry->nr + 1;
      expectHash = entry->pruefwert;
      r.last = *entry;
    } else if (entry) {
      // Later lines are checked against this one, so one changed line is
      // named once and not every line after it.
      expectNr = entry->nr + 1;
      expectHash = entry->pruefwert;
    }
    if (entry && onEntry) onEntry(no, *entry, sound);
    if (!fits && stopAtFault) stop = true;
  };

  for (;;) {
    const ssize_t n = ::read(f.fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      r.err = errno;
      return r;
    }
    if (n == 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (;;) {
      const std::size_t end = buffer.find('\n', begin);
      if (end == std::string::npos) break;
      line(std::string_view(buffer).substr(begin, end - begin));
      if (!r.fault) r.soundBytes = offset + end + 1;
      begin = end + 1;
      if (stop) return r;
    }
    buffer.erase(0, begin);
    offset += begin;
  }
  r.torn = std::move(buffer);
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
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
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

void Writer::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw JournalError(failure("Das Änderungsprotokoll lässt sich nicht öffnen:", path));
  path_ = path;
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
