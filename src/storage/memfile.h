// The memory-variable file: named variables of the types character,
// numeric, date and logical, each a 32-byte header and its data, then the
// end mark 1A. Pure bytes here; the caller decides which names it knows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"

namespace tavo3::memfile {

inline constexpr std::size_t kEntryHeader = 32;
inline constexpr char kEndMark = 0x1A;

struct Entry {
  std::string name;      // upper case, at most 10 characters
  char type = 'N';       // 'C', 'N', 'D', 'L'
  std::string text;      // 'C': code page 437
  double number = 0;     // 'N'
  int width = 10;        // 'N': display width
  int decimals = 0;      // 'N'
  Date date;             // 'D'
  bool logical = false;  // 'L'
};

// How the reading of a file ended.
enum class Ending {
  Complete,     // every entry read; nothing or the end mark (and what follows it) left
  UnknownType,  // an entry of a type other than C, N, D, L: its data length is unknown
  CutShort,     // the bytes end inside an entry, its header or its data
};

// Reads entries as long as a complete header and its data can be read. The
// bytes without meaning are ignored; an entry of a type other than C, N, D,
// L ends the reading. `ending`, when given, tells why the reading ended, so
// the caller can keep a file it did not wholly read from being replaced.
std::vector<Entry> parse(std::string_view bytes, Ending* ending = nullptr);

// The file for these entries: in ascending name order (byte by byte), zero
// bytes where the format gives no meaning, then the end mark. Names longer
// than 10 characters are cut; texts longer than 65534 bytes are cut.
std::string serialize(std::vector<Entry> entries);

}  // namespace tavo3::memfile
