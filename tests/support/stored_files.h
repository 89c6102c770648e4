// EA.DBF and DAT.MEM read back as bytes, split at the positions of their
// layouts, for checks of what the program left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavo3::test {

// EA.DBF of the booking layout: a header of 258 bytes (32 + 7 field
// descriptors of 32 + the terminator and one spare byte) and records of 67
// bytes (the deletion flag and the fields).
constexpr std::size_t kBookingHeaderBytes = 258;
constexpr std::size_t kBookingRecordBytes = 67;
// Where record `recno` (from 1) starts in the file.
constexpr std::size_t bookingRecordOffset(std::size_t recno) {
  return kBookingHeaderBytes + (recno - 1) * kBookingRecordBytes;
}

// ---------------------------------------------------------------------------
// EA.DBF as bytes.

// One booking record, split at the field offsets of the booking table.
struct BookingRecord {
  char flag = ' ';
  std::string datum, quelle, text, brutto, netto, bmwst, mwst;  // stored texts
};

struct DbfImage {
  std::size_t size = 0;  // file size
  std::uint8_t version = 0;
  int yy = 0, mm = 0, dd = 0;  // date of the last change
  std::uint32_t count = 0;
  std::uint16_t headerLength = 0, recordLength = 0;
  std::vector<std::string> records;  // as far as the file holds them
  bool endMarkAfterRecords = false;  // 1A right after the last counted record
  bool endsAtEndMark = false;        // ... and the file ends there

  // Header count, lengths and file size agree, and the end mark closes it.
  bool complete() const;
  BookingRecord booking(std::size_t i) const;  // for the standard layout
};

DbfImage readDbf(const std::filesystem::path& p);
// The date of today as the header holds it (year modulo 100, month, day).
void todayForHeader(int& yy, int& mm, int& dd);

// ---------------------------------------------------------------------------
// DAT.MEM as bytes.

struct MemEntry {
  char type = 0;
  int width = 0, decimals = 0;  // numeric entries
  std::string data;
  double number() const;
  std::string text() const;  // character entries without their zero byte
};
std::map<std::string, MemEntry> readMem(const std::filesystem::path& p);

}  // namespace tavo3::test
