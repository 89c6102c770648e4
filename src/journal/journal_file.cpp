// Reading and appending the journal. Reading goes in pieces of a few MB, so
// a journal of hundreds of MB never sits in memory whole.
#include "journal/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "journal/sha256.h"

namespace tavo3::journal {

namespace {

constexpr std::size_t kChunk = 2 << 20;
// Lines of a piece checked side by side: at most this many threads, taking
// this many lines at a time.
constexpr std::size_t kMaxThreads = 12, kBatchLines = 128;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a journal file for reading: never waiting (a FIFO in its place
// answers at once) and only when it is a regular file, so a device or a
// pipe is never read.
int openForReading(const std::string& path, bool noFollow, int& err) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISREG(st.st_mode) ? errno : kNotRegularFile;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string linkRefused(const std::string& path) {
  return "Das Änderungsprotokoll " + path +
         " ist ein symbolischer Verweis; tavo3 schreibt nicht durch ihn hindurch und endet. "
         "Ersetzen Sie den Verweis durch die Datei selbst.";
}

std::string readFailure(const std::string& name, int err) {
  if (err == kNotRegularFile)
    return "Das Änderungsprotokoll " + name +
           " ist keine gewöhnliche Datei (ein Gerät, eine Pipe oder ein Verzeichnis) und wird "
           "nicht gelesen.";
  if (err == 0) return "Das Änderungsprotokoll " + name + " lässt sich nicht lesen.";
  return "Das Änderungsprotokoll " + name + " lässt sich nicht lesen: " + std::strerror(err) + ".";
}

namespace {

// A line parsed and its hash computed, ahead of the chain check in order.
struct Checked {
  bool parsed = false;  // `entry` holds the line
  Entry entry;
  HashState hash = HashState::Missing;
  std::string why;
};

// Runs `work` on `threads` threads (this one included) and joins them all
// on every path; the first exception any of them raised is raised here.
template <class Work>
void onThreads(std::size_t threads, const Work& work) {
  std::exception_ptr failed;
  std::mutex failedLock;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failedLock);
      if (!failed) failed = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t)
      pool.emplace_back(guarded);
    guarded();
  }
  if (failed) std::rethrow_exception(failed);
}

// Parsing and SHA-256 of each line stand alone, so the lines of one piece
// are done on several cores; only the links are checked in order. The
// threads take small batches of lines as they go, so one thread the
// machine holds back does not hold up the piece for long.
void checkLines(const std::vector<std::string_view>& lines, const std::vector<char>& tooLong,
                std::size_t maxLine, std::vector<Checked>& out) {
  // The slots of the piece before are taken again, their texts' room with them.
  out.resize(lines.size());
  std::atomic<std::size_t> nextBatch{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t from = nextBatch.fetch_add(kBatchLines);
      if (from >= lines.size()) return;
      const std::size_t to = std::min(lines.size(), from + kBatchLines);
      for (std::size_t i = from; i < to; ++i) {
        Checked& c = out[i];
        c.parsed = false;
        c.hash = HashState::Missing;
        if (tooLong[i]) {
          c.why = "die Zeile ist länger als " + std::to_string(maxLine) + " Bytes";
          continue;
        }
        c.parsed = parseLineInto(lines[i], c.entry, c.why);
        if (c.parsed) c.hash = hashState(lines[i]);
      }
    }
  };
  onThreads(std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads,
                                   lines.size() / (4 * kBatchLines) + 1}),
            work);
}

// Whole lines of the file, parsed and hashed, a few MB at a time.
struct Piece {
  std::string bytes;
  std::vector<std::string_view> lines;
  std::vector<std::uint64_t> ends;  // file offset after each line's newline
  std::vector<char> tooLong;        // the line was longer than the limit; its bytes are not kept
  std::vector<Checked> checked;
};

// Cuts a file into pieces of whole lines. A line longer than the limit is
// passed over as it is read, so its bytes are never held.
class LineReader {
 public:
  LineReader(int fd, std::size_t maxLine, std::uint64_t upTo)
      : fd_(fd), maxLine_(maxLine), limit_(upTo) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) size_ = std::min(static_cast<std::uint64_t>(st.st_size), limit_);
  }

  // The next piece; false when the file has no more whole lines (at its end
  // or after a read error, err()).
  bool next(Piece& p) {
    // The piece's buffer keeps its room: a new one per piece costs its
    // pages again.
    p.bytes.assign(carry_);
    carry_.clear();
    p.lines.clear();
    p.ends.clear();
    p.tooLong.clear();
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // of kept lines in p.bytes
    std::size_t lineStart = 0;                               // of the line not yet ended
    std::string skipped;                                     // read while skipping
    while (!ended_ && (spans.empty() || p.bytes.size() < kChunk)) {
      std::string& into = skipping_ ? skipped : p.bytes;
      const std::size_t had = skipping_ ? 0 : into.size();
      // No more room than the file holds: a small journal costs no 8 MB.
      if (offset_ >= limit_) {
        ended_ = true;
        break;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
          std::clamp<std::uint64_t>(size_ > offset_ ? size_ - offset_ + 1 : 1, 4096, kChunk),
          limit_ - offset_));
      into.resize(had + want);
      const ssize_t n = ::read(fd_, into.data() + had, want);
      if (n < 0 && errno == EINTR) {
        into.resize(had);
        continue;
      }
      into.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n <= 0) {
        if (n < 0) err_ = errno;
        ended_ = true;
        break;
      }
      std::size_t from = had;
      if (skipping_) {
        const std::size_t nl = skipped.find('\n');
        const std::uint64_t at = offset_;
        offset_ += static_cast<std::uint64_t>(n);
        if (nl == std::string::npos) {
          skippedLength_ += static_cast<std::uint64_t>(n);
          continue;
        }
        // The long line ends here; what follows it is read as usual.
        skipping_ = false;
        skippedLength_ = 0;
        spans.emplace_back(p.bytes.size(), 0);
        p.ends.push_back(at + nl + 1);
        p.tooLong.push_back(1);
        lineStart = p.bytes.size();
        from = p.bytes.size();
        p.bytes.append(skipped, nl + 1);
        delta_ = at + nl + 1 - from;
      } else {
        offset_ += static_cast<std::uint64_t>(n);
      }
      for (std::size_t nl; (nl = p.bytes.find('\n', from)) != std::string::npos; from = nl + 1) {
        const bool tooLong = nl - lineStart > maxLine_;
        spans.emplace_back(lineStart, tooLong ? 0 : nl - lineStart);
        p.ends.push_back(nl + 1 + delta_);
        p.tooLong.push_back(tooLong ? 1 : 0);
        lineStart = nl + 1;
      }
      if (p.bytes.size() - lineStart > maxLine_) {
        // No line the program writes: passed over up to its newline.
        skippedLength_ = p.bytes.size() - lineStart;
        p.bytes.resize(lineStart);
        skipping_ = true;
      }
    }
    if (!skipping_) carry_.assign(p.bytes, lineStart);
    p.bytes.resize(lineStart);
    if (!skipping_) delta_ += lineStart;
    for (const auto& [at, length] : spans)
      p.lines.push_back(std::string_view(p.bytes).substr(at, length));
    return !spans.empty();
  }

  int err() const { return err_; }
  // After the last piece: the bytes after the last newline, and how many.
  const std::string& torn() const { return carry_; }
  std::uint64_t tornLength() const { return skipping_ ? skippedLength_ : carry_.size(); }

 private:
  int fd_;
  std::size_t maxLine_;
  std::string carry_;  // the start of a line the last piece left
  bool skipping_ = false, ended_ = false;
  std::uint64_t skippedLength_ = 0;  // of the long line being passed over
  std::uint64_t limit_;              // no byte from here on is read
  std::uint64_t offset_ = 0;         // of the next byte read
  std::uint64_t size_ = 0;           // of the file when reading began (it may grow)
  std::uint64_t delta_ = 0;          // file offset of p.bytes[i] is i + delta_ (from the carry on)
  int err_ = 0;
};

}  // namespace

ChainResult readChain(const std::string& path, const ChainStart& from,
                      const std::function<void(std::uint64_t, const Entry&, bool)>& onEntry,
                      bool stopAtFault, const ReadOptions& options) {
  ChainResult r;
  Fd f{openForReading(path, options.noFollow, r.err)};
  if (f.fd < 0) return r;
  r.opened = true;
  std::uint64_t expectNr = from.number + 1;
  std::string expectHash = from.hash;
  bool stop = false;

  // Checks one line's hash, link and number; true when it is sound.
  const auto line = [&](Checked& c) {
    ++r.lines;
    const std::uint64_t no = r.lines;
    const Entry* entry = c.parsed ? &c.entry : nullptr;
    std::string& why = c.why;
    bool fits = entry != nullptr;
    if (entry) {
      if (c.hash == HashState::Missing) {
        fits = false;
        why = "der Prüfwert fehlt oder steht nicht am Ende der Zeile";
      } else if (c.hash == HashState::Differs) {
        fits = false;
        why = "der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)";
      } else if (entry->previous != expectHash) {
        fits = false;
        why = "der Vorgänger-Prüfwert passt nicht zur Zeile davor (Zeile fehlt oder eingefügt?)";
      } else if (entry->number != expectNr) {
        fits = false;
        why = "laufende Nummer " + std::to_string(entry->number) + " statt " +
              std::to_string(expectNr);
      }
    }
    const bool sound = fits && !r.fault;
    if (!fits && !r.fault) r.fault = Fault{no, why, {}};
    if (entry) {
      // Later lines are checked against this one, so one changed line is
      // named once and not every line after it.
      expectNr = entry->number + 1;
      expectHash = entry->hash;
    }
    if (entry && onEntry) onEntry(no, *entry, sound);
    if (!fits && stopAtFault) stop = true;
    return sound;
  };

  // The next piece is read, parsed and hashed while this one's lines are
  // chained in order.
  LineReader reader(f.fd, options.maxLine, options.upTo);
  Piece current, next;
  bool have = reader.next(current);
  if (have) checkLines(current.lines, current.tooLong, options.maxLine, current.checked);
  while (have) {
    bool haveNext = false;
    std::exception_ptr aheadFailed;
    {
      std::jthread ahead([&] {
        try {
          haveNext = reader.next(next);
          if (haveNext) checkLines(next.lines, next.tooLong, options.maxLine, next.checked);
        } catch (...) {
          aheadFailed = std::current_exception();
        }
      });
      std::size_t lastSound = 0;  // index of the last sound line, +1
      for (std::size_t i = 0; i < current.checked.size(); ++i) {
        if (line(current.checked[i])) lastSound = i + 1;
        if (!r.fault) r.soundBytes = current.ends[i];
        if (stop) break;
      }
      if (lastSound > 0) r.last = current.checked[lastSound - 1].entry;
    }  // the read-ahead joined, also when a line's handling threw
    if (aheadFailed) std::rethrow_exception(aheadFailed);
    if (stop) return r;
    if (reader.err()) break;
    std::swap(current, next);
    have = haveNext;
  }
  r.err = reader.err();
  if (r.err) return r;
  r.torn = reader.torn();
  r.tornLength = reader.tornLength();
  return r;
}

namespace {

// The first line of `path`, at most `maxLine` bytes; nullopt without one.
std::optional<std::string> readFirstLine(const std::string& path, const ReadOptions& options) {
  int err = 0;
  Fd f{openForReading(path, options.noFollow, err)};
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
    if (line.size() > options.maxLine) return std::nullopt;
    if (nl != std::string_view::npos) return line;
  }
}

}  // namespace

std::optional<Entry> readFirstEntry(const std::string& path, const ReadOptions& options) {
  const auto line = readFirstLine(path, options);
  if (!line) return std::nullopt;
  std::string why;
  return parseLine(*line, why);
}

bool isAsideName(const std::string& name) {
  return name.size() == 12 && name.compare(0, 6, "EAPROT") == 0 &&
         std::isdigit(static_cast<unsigned char>(name[6])) &&
         std::isdigit(static_cast<unsigned char>(name[7])) && name.compare(8, 4, ".LOG") == 0 &&
         name.compare(6, 2, "00") != 0;
}

namespace {

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The chain start of `path`: after the entry its first line continues, if
// it is a sound continuation entry.
struct FirstLine {
  std::optional<Entry> continuation;  // a sound continuation entry naming a file
  ChainStart from;
};

FirstLine firstLineOf(const std::string& path, bool noFollow) {
  FirstLine out;
  ReadOptions options;
  options.noFollow = noFollow;
  const auto line = readFirstLine(path, options);
  if (!line) return out;
  std::string why;
  auto e = parseLine(*line, why);
  const auto h = checkHash(*line);
  if (!e || !h || h->stated != h->computed || e->kind != Kind::Continuation || !e->file ||
      !e->lastNumber || e->number != *e->lastNumber + 1)
    return out;
  out.from = ChainStart{*e->lastNumber, e->previous};
  out.continuation = std::move(e);
  return out;
}

}  // namespace

FileChain chainOfFiles(const std::string& newest) {
  FileChain chain;
  const std::string dir = folderOf(newest);
  std::vector<ChainFile> newestFirst;
  FirstLine first = firstLineOf(newest, false);
  newestFirst.push_back(ChainFile{newest, nameOf(newest), std::nullopt, first.from});
  while (first.continuation) {
    const Entry& c = *first.continuation;
    const std::string& named = *c.file;
    const std::string from = newestFirst.back().name;
    // A damaged journal without one sound entry: nothing before to follow.
    if (*c.lastNumber == 0 && c.previous == kNoPredecessor) break;
    const auto refuse = [&](const std::string& why) {
      chain.notFollowed =
          Fault{1, "die Fortsetzung nennt \"" + named + "\"; " + why + ", ihr wird nicht gefolgt",
                from, Fault::Kind::NotFollowed};
    };
    if (!isAsideName(named)) {
      refuse("das ist kein Name EAPROTnn.LOG in diesem Verzeichnis");
      break;
    }
    if (std::any_of(newestFirst.begin(), newestFirst.end(),
                    [&](const ChainFile& f) { return f.name == named; })) {
      refuse("die Datei steht schon in der Kette");
      break;
    }
    const std::string path = dir + "/" + named;
    FirstLine older = firstLineOf(path, true);
    // The chain of the named file must hold up to the entry continued, and
    // that entry must carry the hash the continuation goes on from.
    std::optional<std::string> hashThere;
    bool heldThere = false;
    ReadOptions options;
    options.noFollow = true;
    const ChainResult r = readChain(
        path, older.from,
        [&](std::uint64_t, const Entry& e, bool sound) {
          if (e.number == *c.lastNumber && !hashThere) {
            hashThere = e.hash;
            heldThere = sound;
          }
        },
        true, options);
    if (!r.opened) {
      refuse(r.err == kNotRegularFile ? "sie ist keine gewöhnliche Datei"
             : r.err == ELOOP
                 ? "sie ist ein symbolischer Verweis"
                 : std::string("sie lässt sich nicht lesen (") + std::strerror(r.err) + ")");
      break;
    }
    if (!hashThere || !heldThere || *hashThere != c.previous) {
      refuse("ihre Kette hält nicht bis zum Eintrag Nr. " + std::to_string(*c.lastNumber));
      break;
    }
    newestFirst.push_back(ChainFile{path, named, *c.lastNumber, older.from});
    first = std::move(older);
  }
  chain.files.assign(newestFirst.rbegin(), newestFirst.rend());
  return chain;
}

namespace {

// A line's place in the chain as the program writes it: the number first,
// the predecessor's hash last before the line's own. The start's check of
// the whole journal reads only these and the hash, not the JSON between,
// so it costs little more than the SHA-256 of the lines; tavo3-pruefen
// reads every key.
struct Link {
  bool shaped = false;  // the line begins and ends as the program writes it
  bool hashHolds = false;
  std::uint64_t number = 0;
  std::string_view previous, stated;
};

Link linkOf(std::string_view line) {
  static constexpr std::string_view kStart = "{\"nr\":", kPrevious = ",\"vorgaenger\":\"",
                                    kHash = "\",\"pruefwert\":\"";
  constexpr std::size_t kHex = Sha256::kHexLength;
  Link l;
  // {"nr":N, ... ,"vorgaenger":"<hex>","pruefwert":"<hex>"}
  const std::size_t tail = kHash.size() + kHex + 2;
  if (line.size() < kStart.size() + kPrevious.size() + kHex + tail) return l;
  if (line.substr(0, kStart.size()) != kStart || line.substr(line.size() - 2) != "\"}") return l;
  const std::size_t hashAt = line.size() - tail;  // the quote before ,"pruefwert"
  const std::size_t previousAt = hashAt - kHex;
  if (line.substr(hashAt, kHash.size()) != kHash ||
      line.substr(previousAt - kPrevious.size(), kPrevious.size()) != kPrevious)
    return l;
  const auto hex = [](std::string_view h) {
    return std::all_of(h.begin(), h.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  l.previous = line.substr(previousAt, kHex);
  l.stated = line.substr(hashAt + kHash.size(), kHex);
  std::size_t i = kStart.size();
  for (; i < line.size() && i < kStart.size() + 20 && line[i] >= '0' && line[i] <= '9'; ++i)
    l.number = l.number * 10 + static_cast<std::uint64_t>(line[i] - '0');
  if (i == kStart.size() || line[i] != ',' || !hex(l.previous) || !hex(l.stated)) return l;
  l.shaped = true;
  // The hash rule: the line up to ,"pruefwert" and then the closing brace.
  Sha256 h;
  h.update(line.substr(0, hashAt + 1));
  h.update("}");
  char computed[kHex];
  h.finishHex(computed);
  l.hashHolds = l.stated == std::string_view(computed, kHex);
  return l;
}

// The background check leaves most cores to the program's own work.
constexpr std::size_t kCheckThreads = 4;

}  // namespace

std::optional<Fault> firstFaultWithin(const std::string& path, std::uint64_t bytes,
                                      const std::function<bool()>& stop) {
  int err = 0;
  Fd f{openForReading(path, false, err)};
  if (f.fd < 0) return std::nullopt;
  const ChainStart from = firstLineOf(path, false).from;
  std::uint64_t expectNr = from.number + 1, no = 0;
  std::string expectHash = from.hash;
  LineReader reader(f.fd, kMaxLineLength, bytes);
  Piece p;
  std::vector<Link> links;
  while (reader.next(p)) {
    if (stop && stop()) return std::nullopt;
    links.assign(p.lines.size(), Link{});
    std::atomic<std::size_t> nextBatch{0};
    onThreads(std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()),
                                     kCheckThreads, p.lines.size() / (4 * kBatchLines) + 1}),
              [&] {
                for (;;) {
                  const std::size_t b = nextBatch.fetch_add(kBatchLines);
                  if (b >= p.lines.size()) return;
                  for (std::size_t i = b; i < std::min(p.lines.size(), b + kBatchLines); ++i)
                    if (!p.tooLong[i]) links[i] = linkOf(p.lines[i]);
                }
              });
    for (const Link& l : links) {
      ++no;
      const auto fault = [&](std::string why) {
        return Fault{no, std::move(why), nameOf(path), Fault::Kind::Line};
      };
      if (!l.shaped) return fault("die Zeile ist kein Eintrag, wie tavo3 ihn schreibt");
      if (!l.hashHolds) return fault("der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)");
      if (l.previous != expectHash)
        return fault(
            "der Vorgänger-Prüfwert passt nicht zur Zeile davor (Zeile fehlt oder eingefügt?)");
      if (l.number != expectNr)
        return fault("laufende Nummer " + std::to_string(l.number) + " statt " +
                     std::to_string(expectNr));
      expectNr = l.number + 1;
      expectHash = std::string(l.stated);
    }
  }
  return std::nullopt;
}

JournalRead readJournal(const std::string& newest, const ChainVisitor& onEntry, bool stopAtFault) {
  JournalRead out;
  FileChain chain = chainOfFiles(newest);
  if (chain.notFollowed) out.faults.push_back(*chain.notFollowed);
  out.files = std::move(chain.files);
  for (std::size_t i = 0; i < out.files.size(); ++i) {
    const ChainFile& file = out.files[i];
    const bool isNewest = i + 1 == out.files.size();
    ReadOptions options;
    options.noFollow = !isNewest;
    ChainResult r = readChain(
        file.path, file.from,
        [&](std::uint64_t line, const Entry& e, bool sound) {
          if (file.upTo && e.number > *file.upTo) return;
          if (onEntry) onEntry(file, line, e, sound);
        },
        stopAtFault, options);
    if (!r.opened || r.err) {
      if (isNewest) {
        out.opened = r.opened;
        out.err = r.err;
      }
      out.error = readFailure(file.name, r.err);
      return out;
    }
    if (r.fault) {
      r.fault->file = file.name;
      out.faults.push_back(std::move(*r.fault));
    }
    if (isNewest) {
      out.opened = true;
      out.last = std::move(r.last);
      out.lines = r.lines;
      out.tornLength = r.tornLength;
      if (r.tornLength > 0)
        out.faults.push_back(Fault{r.lines + 1,
                                   "die letzte Zeile ist unvollständig (Schreiben abgebrochen); "
                                   "der nächste Start von tavo3 schneidet sie ab und hält das fest",
                                   file.name, Fault::Kind::TornLine});
    }
  }
  return out;
}

Tail readTail(const std::string& path, std::size_t maxLine) {
  Tail t;
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) {
    t.err = errno;
    return t;
  }
  t.opened = true;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    t.err = S_ISREG(st.st_mode) ? errno : kNotRegularFile;
    t.opened = false;
    return t;
  }
  const off_t size = ::lseek(f.fd, 0, SEEK_END);
  if (size < 0) {
    t.err = errno;
    return t;
  }
  t.size = static_cast<std::uint64_t>(size);
  // Read growing pieces from the end until two newlines (or the start) are
  // in view: the end of the last whole line and its beginning. Two lines of
  // the limit's length are the most this reads.
  const std::uint64_t most = 2 * static_cast<std::uint64_t>(maxLine) + 2;
  std::uint64_t want = std::min<std::uint64_t>(64 << 10, most);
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
    const std::uint64_t tornLength =
        lastNl == std::string::npos ? piece.size() : piece.size() - lastNl - 1;
    if (tornLength > maxLine) {
      t.tooLong = true;
      return t;
    }
    if (lastNl == std::string::npos) {
      if (from == 0) {
        t.torn = piece;  // no whole line at all
        return t;
      }
    } else {
      const std::size_t before = lastNl == 0 ? std::string::npos : piece.rfind('\n', lastNl - 1);
      if (before != std::string::npos || from == 0) {
        const std::size_t start = before == std::string::npos ? 0 : before + 1;
        if (lastNl - start > maxLine) {
          t.tooLong = true;
          return t;
        }
        t.lastLine = piece.substr(start, lastNl - start);
        t.lastLineStart = from + start;
        t.torn = piece.substr(lastNl + 1);
        return t;
      }
    }
    if (want >= most) {
      t.tooLong = true;
      return t;
    }
    want = std::min(want * 4, most);
  }
}

Writer::~Writer() {
  close();
}

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string failure(const std::string& what, const std::string& path, const io::Status& st) {
  return what + " " + path + ": " + std::strerror(st.err > 0 ? st.err : EIO);
}

}  // namespace

std::string moveAside(const std::string& path, const std::string& model, io::FileSystem& files) {
  const std::string dir = directoryOf(path);
  for (int i = 1; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "EAPROT%02d.LOG", i);
    const std::string aside = dir + "/" + name;
    // Never replaces (a name taken meanwhile, even by a link to nothing, is
    // passed over) and syncs the directory.
    const io::Status moved = files.renameNoReplace(path, aside);
    if (moved.err == EEXIST) continue;
    if (!moved.ok())
      throw JournalError(failure(
          "Das beschädigte Änderungsprotokoll lässt sich nicht beiseitelegen:", path, moved));
    io::Status st;
    if (auto kept = files.open(aside, io::OpenMode::ReadNoLink, st)) {
      st = files.matchAccess(*kept, model);
      if (!st.ok())
        throw JournalError(
            failure("Dem beiseitegelegten Änderungsprotokoll lassen sich die "
                    "Zugriffsrechte von EA.DBF nicht geben:",
                    aside, st));
    }
    return name;
  }
  throw JournalError("Für das beschädigte Änderungsprotokoll ist kein freier Name mehr da.");
}

void Writer::create(const std::string& path, const std::string& model) {
  openWith(path, io::OpenMode::AppendNew);
  // The owner's alone until it has the table's access; then its name is
  // made durable.
  io::Status st = files_.matchAccess(*file_, model);
  if (st.ok()) st = files_.syncDirectory(path);
  if (!st.ok())
    throw JournalError(failure("Das neue Änderungsprotokoll lässt sich nicht sichern:", path, st));
}

void Writer::open(const std::string& path) {
  openWith(path, io::OpenMode::Append);
}

void Writer::openWith(const std::string& path, io::OpenMode mode) {
  close();
  io::Status st;
  file_ = files_.open(path, mode, st);
  if (file_) {
    path_ = path;
    written_ = file_->size();
    return;
  }
  if (st.err == ELOOP) throw JournalError(linkRefused(path));
  if (st.err == EEXIST)
    throw JournalError("Das Änderungsprotokoll " + path +
                       " ist während des Starts von anderer Seite angelegt worden; tavo3 endet.");
  throw JournalError(failure("Das Änderungsprotokoll lässt sich nicht öffnen:", path, st));
}

// After a failed write the file is given up (closed unsynced): its end is
// cut back to the last whole line where the file system lets it, and no
// later entry is appended after a torn one. The next start explains what
// is missing.
void Writer::giveUp(const std::string& what, const io::Status& st) {
  if (written_ < file_->size()) (void)file_->truncate(written_);
  file_.reset();
  unsynced_ = false;
  throw JournalError(failure(what, path_, st));
}

void Writer::append(std::string_view lines) {
  if (lines.empty()) return;
  unsynced_ = true;
  const io::Status st = file_->append(lines.data(), lines.size());
  if (!st.ok()) giveUp("Das Änderungsprotokoll lässt sich nicht schreiben:", st);
  written_ += lines.size();
}

void Writer::startSync() {
  if (file_) file_->startSync();
}

void Writer::sync() {
  if (!unsynced_) return;
  const io::Status st = file_->sync();
  if (!st.ok()) giveUp("Das Änderungsprotokoll lässt sich nicht sichern:", st);
  unsynced_ = false;
}

void Writer::cutTo(std::uint64_t size) {
  const io::Status st = file_->truncate(size);
  unsynced_ = true;
  if (!st.ok()) giveUp("Das Änderungsprotokoll lässt sich nicht kürzen:", st);
  written_ = size;
}

void Writer::close() {
  if (!file_) return;
  if (unsynced_) file_->sync();
  file_.reset();
  unsynced_ = false;
}

}  // namespace tavo3::journal
