// Reading the journal files for the exports. Each file is read in pieces of
// a few MB; the lines of a piece are taken apart on several cores (simdjson)
// while the lines of the piece before are handed over in file order. A line
// of any other shape than the plain one the program writes is taken apart by
// nlohmann-json as it always was, so what an export shows of it stays the
// same byte for byte.
#include "journal.h"

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "export_error.h"
#include "journal/journal_entry.h"
#include "journal/journal_file.h"

namespace tavo3::exporter {

namespace {

// ---------------------------------------------------------------------------
// The general path: any line nlohmann-json takes.

std::string asText(const nlohmann::json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::optional<std::array<std::string, 7>> fields(const nlohmann::json& v) {
  // No state at all, unlike an object that lacks a key, which leaves just that value empty.
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) throw std::invalid_argument("fields");
  std::array<std::string, 7> out;
  for (std::size_t i = 0; i < kJournalFields.size(); ++i) {
    auto it = v.find(kJournalFields[i]);
    if (it != v.end()) out[i] = asText(*it);
  }
  return out;
}

// The program's lines nest three deep; one nested far deeper is no entry,
// and taking it apart (or writing it out again) would recurse that deep.
constexpr int kMaxDepth = 16;

bool nestedTooDeep(std::string_view line) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 8> kKnownKeys{
    "nr", "zeit", "art", "satz", "vorher", "nachher", "vorgaenger", "pruefwert"};

bool isKnownKey(std::string_view key) {
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

JournalEntry entryOf(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("object");
  JournalEntry e;
  e.number = j.at("nr").get<std::int64_t>();
  e.time = j.at("zeit").get<std::string>();
  e.kind = j.at("art").get<std::string>();
  if (auto it = j.find("satz"); it != j.end() && !it->is_null()) e.record = it->get<std::int64_t>();
  if (auto it = j.find("vorher"); it != j.end()) e.before = fields(*it);
  if (auto it = j.find("nachher"); it != j.end()) e.after = fields(*it);
  e.previous = j.at("vorgaenger").get<std::string>();
  e.hash = j.at("pruefwert").get<std::string>();
  nlohmann::json extra = nlohmann::json::object();
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!isKnownKey(it.key())) extra[it.key()] = it.value();
  if (!extra.empty()) e.extra = extra.dump();
  return e;
}

// ---------------------------------------------------------------------------
// The plain path: a line of strings, whole numbers, truth values, nulls,
// objects and arrays, written out again as nlohmann-json writes them (keys
// in byte order, the last of equal keys kept, its escapes). Anything else
// (a fraction, a number out of range, a value of another type than the
// general path takes without conversion) answers false and goes that way.

using simdjson::dom::element;
using simdjson::dom::element_type;

void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

bool appendValue(std::string& out, element v);

// Members in byte order of their keys; of equal keys the last one.
bool appendMembers(std::string& out, std::vector<std::pair<std::string_view, element>>& members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    if (!first) out += ',';
    first = false;
    appendEscaped(out, members[i].first);
    out += ':';
    if (!appendValue(out, members[i].second)) return false;
  }
  out += '}';
  return true;
}

bool appendValue(std::string& out, element v) {
  switch (v.type()) {
    case element_type::OBJECT: {
      std::vector<std::pair<std::string_view, element>> members;
      for (auto [key, value] : simdjson::dom::object(v))
        members.emplace_back(key, value);
      return appendMembers(out, members);
    }
    case element_type::ARRAY: {
      out += '[';
      bool first = true;
      for (element x : simdjson::dom::array(v)) {
        if (!first) out += ',';
        first = false;
        if (!appendValue(out, x)) return false;
      }
      out += ']';
      return true;
    }
    case element_type::STRING:
      appendEscaped(out, std::string_view(v));
      return true;
    case element_type::INT64:
      out += std::to_string(std::int64_t(v));
      return true;
    case element_type::UINT64:
      out += std::to_string(std::uint64_t(v));
      return true;
    case element_type::BOOL:
      out += bool(v) ? "true" : "false";
      return true;
    case element_type::NULL_VALUE:
      out += "null";
      return true;
    default:  // a fraction: nlohmann-json's own form of it is left to nlohmann-json
      return false;
  }
}

bool wholeNumber(element v, std::int64_t& out) {
  if (v.type() == element_type::INT64) {
    out = std::int64_t(v);
    return true;
  }
  if (v.type() == element_type::UINT64) {
    const std::uint64_t n = std::uint64_t(v);
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(n);
    return true;
  }
  return false;
}

bool text(element v, std::string& out) {
  if (v.type() != element_type::STRING) return false;
  out.assign(std::string_view(v));
  return true;
}

bool plainFields(element v, std::optional<std::array<std::string, 7>>& out) {
  if (v.type() == element_type::NULL_VALUE) {
    out.reset();
    return true;
  }
  if (v.type() != element_type::OBJECT) return false;
  std::array<std::string, 7>& f = out ? *out : out.emplace();
  for (std::string& field : f)
    field.clear();
  for (auto [key, value] : simdjson::dom::object(v))
    for (std::size_t i = 0; i < kJournalFields.size(); ++i) {
      if (key != kJournalFields[i]) continue;
      f[i].clear();  // the last of equal keys holds
      if (value.type() == element_type::STRING)
        f[i].assign(std::string_view(value));
      else if (value.type() != element_type::NULL_VALUE && !appendValue(f[i], value))
        return false;
    }
  return true;
}

bool plainEntry(std::string_view line, JournalEntry& e) {
  thread_local simdjson::dom::parser parser;
  element doc;
  if (parser.parse(line.data(), line.size()).get(doc) || doc.type() != element_type::OBJECT)
    return false;
  bool number = false, time = false, kind = false, previous = false, hash = false;
  bool before = false, after = false;
  e.record.reset();
  std::vector<std::pair<std::string_view, element>> extra;
  for (auto [key, v] : simdjson::dom::object(doc)) {
    if (key == "nr") {
      if (!wholeNumber(v, e.number)) return false;
      number = true;
    } else if (key == "zeit") {
      if (!text(v, e.time)) return false;
      time = true;
    } else if (key == "art") {
      if (!text(v, e.kind)) return false;
      kind = true;
    } else if (key == "satz") {
      if (v.type() == element_type::NULL_VALUE) {
        e.record.reset();
      } else {
        std::int64_t n = 0;
        if (!wholeNumber(v, n)) return false;
        e.record = n;
      }
    } else if (key == "vorher") {
      if (!plainFields(v, e.before)) return false;
      before = true;
    } else if (key == "nachher") {
      if (!plainFields(v, e.after)) return false;
      after = true;
    } else if (key == "vorgaenger") {
      if (!text(v, e.previous)) return false;
      previous = true;
    } else if (key == "pruefwert") {
      if (!text(v, e.hash)) return false;
      hash = true;
    } else {
      extra.emplace_back(key, v);
    }
  }
  if (!number || !time || !kind || !previous || !hash) return false;
  if (!before) e.before.reset();
  if (!after) e.after.reset();
  e.extra.clear();
  return extra.empty() || appendMembers(e.extra, extra);
}

// The program's own lines of bookings (journal::plainLine): their texts as
// they stand in the line, and the deletion mark, their one further key, as
// nlohmann-json writes it.
bool bookingLine(std::string_view line, JournalEntry& e) {
  const auto l = journal::plainLine(line);
  if (!l) return false;
  e.number = static_cast<std::int64_t>(l->number);
  e.time.assign(l->time);
  e.kind.assign(l->kind);
  e.record.reset();
  if (l->record) e.record = static_cast<std::int64_t>(*l->record);
  for (const auto& [from, to] :
       {std::pair{&l->before, &e.before}, std::pair{&l->after, &e.after}}) {
    if (!*from) {
      to->reset();
      continue;
    }
    std::array<std::string, 7>& f = *to ? **to : to->emplace();
    for (std::size_t i = 0; i < f.size(); ++i)
      f[i].assign((**from)[i]);
  }
  e.extra = !l->marked ? "" : *l->marked ? "{\"markiert\":true}" : "{\"markiert\":false}";
  e.previous.assign(l->previous);
  e.hash.assign(l->hash);
  return true;
}

// One line as an entry; false when it is none.
bool convert(std::string_view line, JournalEntry& e) {
  if (bookingLine(line, e)) return true;
  if (nestedTooDeep(line)) return false;
  if (plainEntry(line, e)) return true;
  try {
    e = entryOf(nlohmann::json::parse(line));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// The files in pieces.

constexpr std::size_t kPiece = 8 << 20;
constexpr std::size_t kBatchLines = 256;
constexpr unsigned kMaxThreads = 8;

struct Line {
  std::uint64_t number = 0;  // in its file, from 1
  bool complete = true;      // it had its line end
  bool ok = false;
  JournalEntry entry;
  std::string prepared;  // what the export's `prepare` made of it
};

using Prepare = std::function<void(const JournalEntry&, std::string&)>;
using Each = std::function<void(const JournalEntry&, const std::string&)>;

struct Piece {
  std::vector<Line> lines;
};

class PieceReader {
 public:
  PieceReader(const journal::ChainFile& file, const Prepare& prepare)
      : name_(file.name), prepare_(prepare) {
    do {
      fd_ = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw ExportError(name_ + " kann nicht gelesen werden.");
  }
  ~PieceReader() { ::close(fd_); }
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next lines, taken apart; false at the end of the file.
  bool next(Piece& p) {
    if (ended_ && carry_.empty()) {
      p.lines.clear();
      return false;
    }
    std::string bytes = std::move(carry_);
    carry_.clear();
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t from = 0, scanned = 0;
    while (!ended_) {
      const std::size_t had = bytes.size();
      bytes.resize(had + kPiece);
      ssize_t n;
      do {
        n = ::read(fd_, bytes.data() + had, kPiece);
      } while (n < 0 && errno == EINTR);
      if (n < 0) throw ExportError(name_ + " kann nicht gelesen werden.");
      bytes.resize(had + static_cast<std::size_t>(n));
      if (n == 0) ended_ = true;
      for (std::size_t nl; (nl = bytes.find('\n', scanned)) != std::string::npos;) {
        spans.emplace_back(from, nl - from);
        from = scanned = nl + 1;
      }
      scanned = bytes.size();
      if (!spans.empty()) break;
    }
    bool tornLast = false;
    if (ended_ && from < bytes.size()) {
      spans.emplace_back(from, bytes.size() - from);  // no line end: perhaps a torn write
      from = bytes.size();
      tornLast = true;
    }
    carry_.assign(bytes, from);
    // Empty lines are counted, not handed over. The entries of the piece
    // before keep their room for this one's.
    std::vector<std::string_view>& text = text_;
    text.clear();
    std::size_t used = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      std::string_view l = std::string_view(bytes).substr(spans[i].first, spans[i].second);
      ++lineNo_;
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (l.empty()) continue;
      if (used == p.lines.size()) p.lines.emplace_back();
      Line& line = p.lines[used++];
      line.number = lineNo_;
      line.complete = !(tornLast && i + 1 == spans.size());
      text.push_back(l);
    }
    p.lines.resize(used);
    convertAll(text, p.lines, prepare_);
    return !p.lines.empty() || !ended_ || !carry_.empty();
  }

 private:
  static void convertAll(const std::vector<std::string_view>& text, std::vector<Line>& lines,
                         const Prepare& prepare) {
    std::atomic<std::size_t> nextBatch{0};
    std::exception_ptr failed;
    std::mutex failedLock;
    const auto work = [&] {
      try {
        for (;;) {
          const std::size_t first = nextBatch.fetch_add(kBatchLines);
          if (first >= text.size()) return;
          const std::size_t last = std::min(text.size(), first + kBatchLines);
          for (std::size_t i = first; i < last; ++i) {
            lines[i].ok = convert(text[i], lines[i].entry);
            lines[i].prepared.clear();
            if (lines[i].ok && prepare) prepare(lines[i].entry, lines[i].prepared);
          }
        }
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failedLock);
        if (!failed) failed = std::current_exception();
      }
    };
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads,
                               text.size() / (4 * kBatchLines) + 1});
    {
      std::vector<std::jthread> pool;
      for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
      work();
    }
    if (failed) std::rethrow_exception(failed);
  }

  std::string name_;
  const Prepare& prepare_;
  std::vector<std::string_view> text_;
  int fd_ = -1;
  std::string carry_;
  bool ended_ = false;
  std::uint64_t lineNo_ = 0;
};

// One file of the chain; a damaged one up to the last entry the next one
// goes on from. The next piece is read and taken apart while this one's
// entries are handed over.
void readFile(const journal::ChainFile& file, const Prepare& prepare, const Each& each) {
  PieceReader reader(file, prepare);
  Piece current, next;
  bool have = reader.next(current);
  while (have) {
    bool haveNext = false;
    std::exception_ptr aheadFailed;
    bool done = false;
    {
      std::jthread ahead([&] {
        try {
          haveNext = reader.next(next);
        } catch (...) {
          aheadFailed = std::current_exception();
        }
      });
      for (const Line& l : current.lines) {
        if (!l.ok) {
          if (!l.complete) {  // a torn last line
            done = true;
            break;
          }
          throw ExportError(file.name + " ist in Zeile " + std::to_string(l.number) +
                            " beschädigt (kein vollständiger Eintrag).");
        }
        each(l.entry, l.prepared);
        if (file.upTo && static_cast<std::uint64_t>(l.entry.number) >= *file.upTo) {
          done = true;
          break;
        }
      }
    }  // the read-ahead joined, also when a line's handling threw
    if (done) return;
    if (aheadFailed) std::rethrow_exception(aheadFailed);
    std::swap(current, next);
    have = haveNext;
  }
}

}  // namespace

void readJournal(const std::filesystem::path& path,
                 const std::function<void(const JournalEntry&)>& each) {
  readJournal(path, {}, [&](const JournalEntry& e, const std::string&) { each(e); });
}

void readJournal(const std::filesystem::path& path, const Prepare& prepare, const Each& each) {
  // The files moved aside before, oldest first, as the checker follows them.
  for (const journal::ChainFile& file : journal::chainOfFiles(path.string()).files)
    readFile(file, prepare, each);
}

}  // namespace tavo3::exporter
