// Record bytes to journal form. Dates become YYYY-MM-DD; a date text that is
// neither eight digits nor blank (another writer's) is kept as it stands, so
// a replay still compares it exactly.
#include "journal/journal_record.h"

#include <xxhash.h>

#include <cctype>
#include <cstdio>

#include "base/cp437.h"

namespace tavo3::journal {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.remove_suffix(1);
  return s;
}

std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\0') out += c;
  return out;
}

std::string dateText(std::string_view s) {
  bool digits = s.size() == 8;
  for (char c : s)
    digits = digits && c >= '0' && c <= '9';
  if (digits) {
    std::string out;
    out.reserve(10);
    out.append(s.substr(0, 4)).append(1, '-').append(s.substr(4, 2)).append(1, '-');
    out.append(s.substr(6, 2));
    return out;
  }
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(trimRight(s.substr(first)));
}

}  // namespace

RecordLayout::RecordLayout(const std::vector<FieldDef>& fields) {
  std::size_t offset = 1;
  for (const FieldDef& f : fields) {
    for (std::size_t i = 0; i < Booking::kNames.size(); ++i)
      if (sameName(f.name, Booking::kNames[i]))
        places_[i] = Place{static_cast<int>(offset), f.width};
    offset += static_cast<std::size_t>(f.width);
  }
  length_ = offset;
}

Booking RecordLayout::booking(std::string_view record) const {
  Booking b;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Place& p = places_[i];
    if (p.offset < 0 || static_cast<std::size_t>(p.offset + p.width) > record.size()) continue;
    std::string_view raw =
        record.substr(static_cast<std::size_t>(p.offset), static_cast<std::size_t>(p.width));
    switch (static_cast<Booking::Field>(i)) {
      case Booking::DATUM:
        b.fields[i] = dateText(raw);
        break;
      case Booking::TEXT:
        b.fields[i] = cp437::toUtf8(trimRight(raw));
        break;
      default:
        b.fields[i] = withoutBlanks(raw);
    }
  }
  return b;
}

std::string recordsDigest(std::string_view records) {
  const XXH64_hash_t h = XXH3_64bits(records.data(), records.size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string fieldsDigest(const std::vector<FieldDef>& fields) {
  std::string text;
  for (const FieldDef& f : fields) {
    for (char c : f.name)
      text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += ':';
    text += f.type;
    text += ':' + std::to_string(f.width) + ':' + std::to_string(f.decimals) + ';';
  }
  return recordsDigest(text);
}

std::string recordsDigest(const Table& table) {
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  // The same bytes as record by record, in the pieces they lie in memory:
  // streaming XXH3 a record at a time costs several times the hash itself.
  table.forEachRecordRun(
      [state](std::string_view run) { XXH3_64bits_update(state, run.data(), run.size()); });
  const XXH64_hash_t h = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

}  // namespace tavo3::journal
