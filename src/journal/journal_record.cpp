// Record bytes in the journal's view, and the digests.
#include "journal/journal_record.h"

#include <xxhash.h>

#include <cctype>
#include <cstdio>

namespace tavo3::journal {

StoredBooking journalBooking(const BookingLayout& layout, std::string_view record,
                             std::uint32_t recno) {
  if (record.size() < layout.recordLength()) {
    StoredBooking none;
    none.recno = recno;
    none.deleted = BookingLayout::marked(record);
    return none;
  }
  StoredBooking b = layout.booking(record.data(), recno);
  std::size_t len = b.text.size();
  while (len > 0 && (b.text[len - 1] == ' ' || b.text[len - 1] == '\0'))
    --len;
  b.text.resize(len);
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
