// Memory-variable file reader and writer. Numbers are IEEE doubles,
// little-endian, whatever the machine; dates are Julian day numbers.
#include "storage/memfile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/text.h"

namespace tavo3::memfile {

namespace {

double getDouble(const char* p) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i)
    u = (u << 8) | static_cast<unsigned char>(p[i]);
  return std::bit_cast<double>(u);
}

void putDouble(std::string& out, double v) {
  auto u = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<Entry> parse(std::string_view bytes, Ending* ending) {
  std::vector<Entry> out;
  auto end = [&](Ending why) {
    if (ending) *ending = why;
    return std::move(out);
  };
  std::size_t off = 0;
  while (bytes.size() - off >= kEntryHeader) {
    const char* h = bytes.data() + off;
    off += kEntryHeader;
    Entry e;
    for (int i = 0; i < 10 && h[i] != '\0'; ++i)
      e.name += upperAscii(h[i]);
    e.type = static_cast<char>(static_cast<unsigned char>(h[11]) & 0x7F);
    const auto lo = static_cast<unsigned char>(h[16]);
    const auto hi = static_cast<unsigned char>(h[17]);
    std::size_t need;
    switch (e.type) {
      case 'C':
        need = lo + 256u * hi;
        break;
      case 'N':
      case 'D':
        need = 8;
        break;
      case 'L':
        need = 1;
        break;
      default:
        return end(Ending::UnknownType);
    }
    if (bytes.size() - off < need) return end(Ending::CutShort);
    const char* d = bytes.data() + off;
    off += need;
    switch (e.type) {
      case 'C':
        e.text.assign(d, need == 0 ? 0 : need - 1);
        break;
      case 'N':
        e.number = getDouble(d);
        e.width = lo;
        e.decimals = hi;
        break;
      case 'D': {
        double j = getDouble(d);
        // 0 is the empty date and so is 1E+99 or more; so is anything else
        // that is no plausible day number (negative, NaN, beyond year 10^6).
        if (std::isfinite(j) && j >= 1 && j < 1e9) e.date = Date::fromJulian(static_cast<long>(j));
        break;
      }
      case 'L':
        e.logical = d[0] != 0;
        break;
    }
    out.push_back(std::move(e));
  }
  // Fewer bytes than a header: the end mark, or the remains of a cut entry.
  const bool endMark = off == bytes.size() || bytes[off] == kEndMark;
  return end(endMark ? Ending::Complete : Ending::CutShort);
}

std::string serialize(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  std::string out;
  for (const Entry& e : entries) {
    char h[kEntryHeader] = {};
    std::memcpy(h, e.name.data(), std::min<std::size_t>(e.name.size(), 10));
    h[11] = static_cast<char>(static_cast<unsigned char>(e.type) | 0x80);
    std::string data;
    switch (e.type) {
      case 'C': {
        std::size_t len = std::min<std::size_t>(e.text.size(), 65534) + 1;
        h[16] = static_cast<char>(len & 0xFF);
        h[17] = static_cast<char>(len >> 8);
        data.assign(e.text.data(), len - 1);
        data.push_back('\0');
        break;
      }
      case 'N':
        // One byte each: a value wider than 255 (no width of its own and
        // absurd decimals, read from a damaged file) is written 255 wide, not
        // wrapped round to a narrow width.
        h[16] = static_cast<char>(std::clamp(e.width, 0, 255));
        h[17] = static_cast<char>(std::clamp(e.decimals, 0, 255));
        putDouble(data, e.number);
        break;
      case 'D':
        h[16] = 1;
        putDouble(data, e.date.empty() ? 0.0 : static_cast<double>(e.date.julian()));
        break;
      case 'L':
        h[16] = 1;
        data.push_back(e.logical ? 1 : 0);
        break;
      default:
        continue;  // nothing this format can hold
    }
    out.append(h, kEntryHeader);
    out += data;
  }
  out.push_back(kEndMark);
  return out;
}

}  // namespace tavo3::memfile
