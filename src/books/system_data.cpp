// The system data and DAT.MEM. One table of the twelve variables (name,
// kind, place) serves the reader and the writer. Saving never harms the
// previous file: the new one is written beside it and renamed over it.
#include "books/system_data.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/cp437.h"
#include "books/booking_table.h"
#include "storage/file_io.h"
#include "storage/memfile.h"

namespace tavo3 {

namespace {

using cp437::lit;

// A variable of DAT.MEM and where its value lives in SystemData: a rate
// (slot 0..2), the deletion count (slot -1), or a source's name (slot 0..7).
struct Variable {
  const char* name;
  enum Kind { Rate, Deletions, Name } kind;
  int slot = -1;
  bool isNumber() const { return kind != Name; }
};

template <typename Data>
auto& numberOf(Data& sys, const Variable& v) {
  return v.kind == Variable::Rate ? sys.rates[static_cast<std::size_t>(v.slot)] : sys.KZAEHL;
}
template <typename Data>
auto& textOf(Data& sys, const Variable& v) {
  return sys.names[static_cast<std::size_t>(v.slot)];
}

// In ascending name order, the order of the file.
const std::array<Variable, 12> kVariables{{
    {"KAS1", Variable::Name, 0},
    {"KAS2", Variable::Name, 1},
    {"KAS3", Variable::Name, 2},
    {"KM1", Variable::Rate, 0},
    {"KM2", Variable::Rate, 1},
    {"KM3", Variable::Rate, 2},
    {"KON1", Variable::Name, 3},
    {"KON2", Variable::Name, 4},
    {"KON3", Variable::Name, 5},
    {"KON4", Variable::Name, 6},
    {"KON5", Variable::Name, 7},
    {"KZAEHL", Variable::Deletions},
}};

// A number in a doubt: short, as the file holds it.
std::string shown(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Why a number read for the variable `name` cannot be right; empty when it
// can. Rates are what the organisation dialog's mask 99.9 can hold.
std::string numberDoubt(std::string_view name, double v) {
  if (!std::isfinite(v)) return " ist keine endliche Zahl";
  if (name == "KZAEHL") {
    if (v < 0 || v != std::floor(v))
      return " = " + shown(v) + lit(" ist kein möglicher Löschzähler");
  } else if (v < -9.9 || v > 99.9) {
    return " = " + shown(v) + lit(" ist kein möglicher Steuersatz");
  }
  return {};
}

// Assigns one entry. An entry of a name we know that cannot be the
// variable's value (another type, an impossible number) leaves the first-run
// default and a doubt; entries of other names are nobody's.
void assign(SystemData& sys, const memfile::Entry& e, std::vector<std::string>& doubts) {
  static const SystemData defaults;
  for (const Variable& v : kVariables) {
    if (e.name != v.name) continue;
    if (v.isNumber()) {
      Number& var = numberOf(sys, v);
      const std::string fallback = lit("; es gilt ") + shown(numberOf(defaults, v).value()) + ".";
      std::string doubt = e.type == 'N' ? numberDoubt(v.name, e.number)
                                        : std::string(" ist nicht als Zahl gespeichert");
      if (!doubt.empty()) {
        var = numberOf(defaults, v);
        doubts.push_back(v.name + doubt + fallback);
        return;
      }
      var = e.width > 0 ? Number(e.number, e.width, e.decimals)
                        : Number::computed(e.number, e.decimals);
    } else {
      std::string& var = textOf(sys, v);
      if (e.type != 'C') {
        var = textOf(defaults, v);
        doubts.push_back(std::string(v.name) +
                         lit(" ist nicht als Text gespeichert; der Name bleibt leer."));
        return;
      }
      var = e.text;
    }
    return;
  }
}

}  // namespace

std::string& SystemData::sourceName(int quelle) {
  return const_cast<std::string&>(std::as_const(*this).sourceName(quelle));
}

const std::string& SystemData::sourceName(int quelle) const {
  static const std::string none;
  return kSources.contains(quelle) ? names[static_cast<std::size_t>(quelle - kSources.first)]
                                   : none;
}

const Number* SystemData::rate(int selector) const {
  return selector >= 1 && selector <= kRateCount ? &rates[static_cast<std::size_t>(selector - 1)]
                                                 : nullptr;
}

Number* SystemData::rate(int selector) {
  return const_cast<Number*>(std::as_const(*this).rate(selector));
}

SystemDataLoad loadSystemData(const Environment& env, SystemData& sys, const std::string& path) {
  return loadSystemData(env, sys, path, io::realFileSystem());
}

SystemDataLoad loadSystemData(const Environment& env, SystemData& sys, const std::string& path,
                              io::FileSystem& fs) {
  SystemDataLoad load;
  std::vector<char> bytes;
  for (;;) {
    io::Status st;
    auto f = fs.open(path, io::OpenMode::Read, st);
    if (f) st = f->readAll(bytes);
    if (f && st.ok()) break;
    if (!env.handlers().openError(env.where(), "RESTORE", path)) {
      load.read = false;
      return load;
    }
  }
  memfile::Ending ending = memfile::Ending::Complete;
  const auto entries = memfile::parse(std::string_view(bytes.data(), bytes.size()), &ending);
  for (const auto& e : entries)
    assign(sys, e, load.doubts);
  const std::string which = "Eintrag " + std::to_string(entries.size() + 1);
  if (ending == memfile::Ending::UnknownType)
    load.doubts.push_back(which +
                          lit(" ist von unbekannter Art; was ab dort steht, blieb ungelesen."));
  else if (ending == memfile::Ending::CutShort)
    load.doubts.push_back(which + lit(" ist abgeschnitten: die Datei endet mitten darin."));
  return load;
}

std::string systemDataBytes(const SystemData& sys) {
  std::vector<memfile::Entry> entries;
  for (const Variable& v : kVariables) {
    memfile::Entry e;
    e.name = v.name;
    if (v.isNumber()) {
      const Number& n = numberOf(sys, v);
      e.type = 'N';
      e.number = n.value();
      e.width = n.width();  // its own, or 10 (+ point and decimals)
      e.decimals = n.decimals();
    } else {
      e.type = 'C';
      e.text = textOf(sys, v);
    }
    entries.push_back(std::move(e));
  }
  return memfile::serialize(std::move(entries));
}

bool saveSystemData(const Environment& env, const SystemData& sys, const std::string& path) {
  return saveSystemData(env, sys, path, io::realFileSystem());
}

bool saveSystemData(const Environment& env, const SystemData& sys, const std::string& path,
                    io::FileSystem& fs) {
  const std::string bytes = systemDataBytes(sys);
  for (;;) {
    // A crash or a full disk here leaves the previous settings intact.
    const io::Status st = io::replaceFile(
        fs, path, [&](io::File& f) { return f.writeAt(bytes.data(), bytes.size(), 0); });
    if (st.ok()) return true;
    if (!env.handlers().openError(env.where(), "SAVE", path)) return false;
  }
}

namespace {

// The first of path.ALT, path.ALT1 ... from number `n` on that nothing has;
// `n` is left at its number. Empty after ten thousand copies.
std::string freeCopyName(const std::string& path, io::FileSystem& fs, int& n) {
  for (; n < 10000; ++n) {
    const std::string name = path + ".ALT" + (n == 0 ? "" : std::to_string(n));
    if (!fs.exists(name) && !fs.exists(findFileNoCase(name))) return name;
  }
  return {};  // ten thousand copies: make no further one
}

}  // namespace

std::string keptCopyName(const std::string& path, io::FileSystem& fs) {
  int n = 0;
  return freeCopyName(path, fs, n);
}

std::optional<std::string> keepCopyOf(const std::string& path, io::FileSystem& fs) {
  std::vector<char> bytes;
  io::Status st;
  if (auto f = fs.open(path, io::OpenMode::Read, st); !f || !f->readAll(bytes).ok()) return {};
  for (int n = 0;; ++n) {
    const std::string name = freeCopyName(path, fs, n);
    if (name.empty()) return {};
    // Created exclusively, without following a link, for the owner alone: a
    // name taken meanwhile, or held by a link that points nowhere, is passed
    // by, and the old settings never go through a link to another file.
    auto f = fs.open(name, io::OpenMode::CreateNew, st);
    if (!f) {
      if (st.err == EEXIST) continue;
      return {};  // nothing of ours under that name: nothing to remove
    }
    st = f->writeAt(bytes.data(), bytes.size(), 0);
    if (st.ok()) st = f->sync();
    f.reset();
    if (st.ok()) return name;
    fs.remove(name);
    return {};
  }
}

std::vector<std::pair<std::string, std::string>> systemDataTexts(const SystemData& sys) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Variable& v : kVariables) {
    std::string text;
    if (v.isNumber()) {
      text = numberOf(sys, v).display();
      text.erase(0, text.find_first_not_of(' '));
    } else {
      text = cp437::toUtf8(textOf(sys, v));
    }
    out.emplace_back(v.name, std::move(text));
  }
  return out;
}

}  // namespace tavo3
