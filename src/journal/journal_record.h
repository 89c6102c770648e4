// The journal's view of EA.DBF records: the seven fields of a record's bytes
// in journal form, and the fast digest of all records that start and end
// entries carry. Works on any field order and on extra fields, as EA.DBF
// may come from another dBASE writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "storage/table.h"

namespace tavo3::journal {

class RecordLayout {
 public:
  explicit RecordLayout(const std::vector<FieldDef>& fields);
  std::size_t length() const { return length_; }
  // The booking in journal form; a field the table lacks reads empty.
  Booking booking(std::string_view record) const;
  static bool marked(std::string_view record) { return !record.empty() && record[0] == '*'; }

 private:
  struct Place {
    int offset = -1, width = 0;
  };
  std::array<Place, 7> places_;
  std::size_t length_ = 1;
};

// XXH3 (64 bits, lower-case hex) of the records' bytes, deletion flags
// included; the header is left out, so only a change of records shows.
std::string recordsDigest(std::string_view records);
// The same over the open table's records.
std::string recordsDigest(const Table& table);
// XXH3 (64 bits, lower-case hex) of the field descriptors, each as
// "NAME:T:width:decimals;" in header order: what gives the bytes their
// meaning.
std::string fieldsDigest(const std::vector<FieldDef>& fields);

}  // namespace tavo3::journal
