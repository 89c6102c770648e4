// The system data and DAT.MEM. One table of the twelve variables (name,
// type, member) serves the reader and the writer. Saving never harms the
// previous file: the new one is written beside it and renamed over it.
#include "data/system_data.h"

#include <array>
#include <utility>
#include <variant>

#include "engine/storage/file_io.h"
#include "engine/storage/memfile.h"

namespace tavo3 {

namespace {

struct Variable {
  const char* name;
  std::variant<Number SystemData::*, std::string SystemData::*> member;
};

// In ascending name order, the order of the file.
const std::array<Variable, 12> kVariables{{
    {"KAS1", &SystemData::KAS1},
    {"KAS2", &SystemData::KAS2},
    {"KAS3", &SystemData::KAS3},
    {"KM1", &SystemData::KM1},
    {"KM2", &SystemData::KM2},
    {"KM3", &SystemData::KM3},
    {"KON1", &SystemData::KON1},
    {"KON2", &SystemData::KON2},
    {"KON3", &SystemData::KON3},
    {"KON4", &SystemData::KON4},
    {"KON5", &SystemData::KON5},
    {"KZAEHL", &SystemData::KZAEHL},
}};

// An entry whose name we know but whose type is not the variable's (KM1 as
// text, say) is ignored: the variable keeps the value it has.
void assign(SystemData& sys, const memfile::Entry& e) {
  for (const Variable& v : kVariables) {
    if (e.name != v.name) continue;
    if (auto* num = std::get_if<Number SystemData::*>(&v.member)) {
      if (e.type != 'N') return;
      sys.*(*num) = e.width > 0 ? Number(e.number, e.width, e.decimals)
                                : Number::computed(e.number, e.decimals);
    } else {
      if (e.type != 'C') return;
      sys.*std::get<std::string SystemData::*>(v.member) = e.text;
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
  switch (quelle) {
    case 1:
      return KAS1;
    case 2:
      return KAS2;
    case 3:
      return KAS3;
    case 4:
      return KON1;
    case 5:
      return KON2;
    case 6:
      return KON3;
    case 7:
      return KON4;
    case 8:
      return KON5;
    default:
      return none;
  }
}

const Number* SystemData::rate(int selector) const {
  switch (selector) {
    case 1:
      return &KM1;
    case 2:
      return &KM2;
    case 3:
      return &KM3;
    default:
      return nullptr;
  }
}

Number* SystemData::rate(int selector) {
  return const_cast<Number*>(std::as_const(*this).rate(selector));
}

bool loadSystemData(const Environment& env, SystemData& sys, const std::string& path) {
  return loadSystemData(env, sys, path, io::realFileSystem());
}

bool loadSystemData(const Environment& env, SystemData& sys, const std::string& path,
                    io::FileSystem& fs) {
  std::vector<char> bytes;
  for (;;) {
    io::Status st;
    auto f = fs.open(path, io::OpenMode::Read, st);
    if (f) st = f->readAll(bytes);
    if (f && st.ok()) break;
    if (!env.handlers().openError(env.where(), "RESTORE", path)) return false;
  }
  bool understood = true;
  for (const auto& e : memfile::parse(std::string_view(bytes.data(), bytes.size()), &understood))
    assign(sys, e);
  return understood;
}

std::string systemDataBytes(const SystemData& sys) {
  std::vector<memfile::Entry> entries;
  for (const Variable& v : kVariables) {
    memfile::Entry e;
    e.name = v.name;
    if (auto* num = std::get_if<Number SystemData::*>(&v.member)) {
      const Number& n = sys.*(*num);
      e.type = 'N';
      e.number = n.value();
      e.width = n.width();  // its own, or 10 (+ point and decimals)
      e.decimals = n.decimals();
    } else {
      e.type = 'C';
      e.text = sys.*std::get<std::string SystemData::*>(v.member);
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

}  // namespace tavo3
