// Readers of EA.DBF and DAT.MEM as bytes, for tests.
#include "support/stored_files.h"

#include <cstring>
#include <ctime>
#include <stdexcept>

#include "support/temp_dir.h"

namespace tavo3::test {

namespace fs = std::filesystem;

namespace {

// Each byte passes through uint8_t because char may be signed: a plain FF would widen to FFFFFFFF
// and swamp the other bytes. The caller makes sure that i + 3 lies inside the text.
std::uint32_t le32(const std::string& b, std::size_t i) {
  auto u = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[k]));
  };
  return u(i) | u(i + 1) << 8 | u(i + 2) << 16 | u(i + 3) << 24;
}

std::uint16_t le16(const std::string& b, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[i]) |
                                    static_cast<std::uint8_t>(b[i + 1]) << 8);
}

}  // namespace

// ---------------------------------------------------------------------------

bool DbfImage::complete() const {
  // The last 1 counts the end mark: two bookings need 258 + 2 * 67 + 1 = 393 bytes.
  return size == static_cast<std::size_t>(headerLength) + count * recordLength + 1u &&
         endMarkAfterRecords && endsAtEndMark;
}

// `i` counts from 0, and at() throws for a record the file does not hold, even if the header
// counts it.
BookingRecord DbfImage::booking(std::size_t i) const {
  const std::string& r = records.at(i);
  if (r.size() < kBookingRecordBytes)
    throw std::runtime_error("record too short for the booking layout");
  BookingRecord b;
  b.flag = r[0];
  b.datum = r.substr(1, 8);
  b.quelle = r.substr(9, 1);
  b.text = r.substr(10, 20);
  b.brutto = r.substr(30, 12);
  b.netto = r.substr(42, 12);
  b.bmwst = r.substr(54, 12);
  b.mwst = r.substr(66, 1);
  return b;
}

DbfImage readDbf(const fs::path& p) {
  const std::string b = readFile(p);
  DbfImage img;
  img.size = b.size();
  // Without a whole 32-byte header only the size is filled in, and complete() is false.
  if (b.size() < 32) return img;
  img.version = static_cast<std::uint8_t>(b[0]);
  img.yy = static_cast<std::uint8_t>(b[1]);
  img.mm = static_cast<std::uint8_t>(b[2]);
  img.dd = static_cast<std::uint8_t>(b[3]);
  img.count = le32(b, 4);
  img.headerLength = le16(b, 8);
  img.recordLength = le16(b, 10);
  // A record length of 0 would let the loop below add an empty record for every one counted.
  if (img.recordLength == 0) return img;
  for (std::uint32_t i = 0; i < img.count; ++i) {
    const std::size_t at = img.headerLength + static_cast<std::size_t>(i) * img.recordLength;
    // A record cut off by the end of the file is dropped, so `records` can be shorter than
    // `count`.
    if (at + img.recordLength > b.size()) break;
    img.records.push_back(b.substr(at, img.recordLength));
  }
  // Taken from the header's count, not from the records read, so a file cut short leaves both end
  // flags false.
  const std::size_t end = img.headerLength + static_cast<std::size_t>(img.count) * img.recordLength;
  img.endMarkAfterRecords = end < b.size() && b[end] == '\x1A';
  img.endsAtEndMark = img.endMarkAfterRecords && end + 1 == b.size();
  return img;
}

void todayForHeader(int& yy, int& mm, int& dd) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  yy = (tm.tm_year + 1900) % 100;
  mm = tm.tm_mon + 1;
  dd = tm.tm_mday;
}

// ---------------------------------------------------------------------------

double MemEntry::number() const {
  double v = 0;
  // Copied because the bytes need not be aligned for a double; fewer than 8 bytes give 0.
  if (data.size() >= sizeof v) std::memcpy(&v, data.data(), sizeof v);
  return v;
}

std::string MemEntry::text() const {
  return data.empty() ? std::string() : data.substr(0, data.size() - 1);
}

std::map<std::string, MemEntry> readMem(const fs::path& p) {
  const std::string file = readFile(p);
  std::map<std::string, MemEntry> out;
  std::size_t pos = 0;
  while (pos + 32 <= file.size()) {
    const char* h = file.data() + pos;
    std::string name(h, strnlen(h, 11));
    MemEntry e;
    // Clears the top bit, so that a stored C3 reads as 'C' (43).
    e.type = static_cast<char>(h[11] & 0x7F);
    auto lo = static_cast<unsigned char>(h[16]);
    auto hi = static_cast<unsigned char>(h[17]);
    // Bytes 16 and 17 hold the length of a 'C' value (44 and 1 give 300) but the width and
    // decimals of an 'N' value, which takes 8 bytes.
    std::size_t len = 8;
    if (e.type == 'C') len = lo + 256u * hi;
    if (e.type == 'L') len = 1;
    if (e.type == 'N') e.width = lo, e.decimals = hi;
    pos += 32;
    // A value cut short ends the reading and its entry is left out.
    if (pos + len > file.size()) break;
    e.data = file.substr(pos, len);
    pos += len;
    out[name] = e;
  }
  return out;
}

}  // namespace tavo3::test
