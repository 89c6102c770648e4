// The journal's view of EA.DBF records: the booking a record's bytes hold
// as an entry states it, and the fast digests of all records and of the
// field descriptors that start and end entries carry. Works on any field
// order and on extra fields, as EA.DBF may come from another dBASE writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "books/booking.h"
#include "storage/table.h"

namespace tavo3::journal {

// The booking of record `recno` (its bytes `record`, deletion flag first)
// as the journal states it: as the layout reads it, a text's trailing NUL
// bytes (another writer's padding) left out as its blanks are.
StoredBooking journalBooking(const BookingLayout& layout, std::string_view record,
                             std::uint32_t recno);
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
