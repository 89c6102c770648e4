// Reading EAPROT.LOG with nlohmann-json, line by line.
#include "journal.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "journal/journal_file.h"
#include "export_error.h"

namespace tavo3::exporter {

namespace {

std::string asText(const nlohmann::json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::optional<std::array<std::string, 7>> fields(const nlohmann::json& v) {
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

bool nestedTooDeep(const std::string& line) {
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
  for (auto it = j.begin(); it != j.end(); ++it) {
    static const char* known[] = {"nr",     "zeit",    "art",        "satz",
                                  "vorher", "nachher", "vorgaenger", "pruefwert"};
    bool isKnown = false;
    for (const char* k : known)
      if (it.key() == k) isKnown = true;
    if (!isKnown) extra[it.key()] = it.value();
  }
  if (!extra.empty()) e.extra = extra.dump();
  return e;
}

// One file of the chain; a damaged one up to the last entry the next one
// goes on from.
void readFile(const journal::ChainFile& file, const std::function<void(const JournalEntry&)>& each) {
  std::ifstream in(file.path, std::ios::binary);
  if (!in) throw ExportError(file.name + " kann nicht gelesen werden.");
  std::string line;
  long lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const bool complete = !in.eof();  // the line had its line end
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    JournalEntry e;
    try {
      if (nestedTooDeep(line)) throw std::invalid_argument("depth");
      e = entryOf(nlohmann::json::parse(line));
    } catch (const std::exception&) {
      if (!complete) return;  // a torn last line
      throw ExportError(file.name + " ist in Zeile " + std::to_string(lineNo) +
                        " beschädigt (kein vollständiger Eintrag).");
    }
    each(e);
    if (file.upTo && static_cast<std::uint64_t>(e.number) >= *file.upTo) return;
  }
}

}  // namespace

void readJournal(const std::filesystem::path& path,
                 const std::function<void(const JournalEntry&)>& each) {
  // The files moved aside before, oldest first, as the checker follows them.
  for (const journal::ChainFile& file : journal::chainOfFiles(path.string()).files)
    readFile(file, each);
}

}  // namespace tavo3::exporter
