// SystemData: the twelve program-wide variables kept in DAT.MEM.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/handlers.h"
#include "base/number.h"
#include "books/booking.h"

namespace tavo3 {

namespace io {
class FileSystem;
}

struct SystemData {
  Number KZAEHL = Number::integer(0);  // deletions since the last reorganisation
  // KM1..KM3: the rates in percent, chosen by MWST 1..kRateCount.
  std::array<Number, kRateCount> rates{Number::integer(0), Number::integer(7), Number::integer(14)};
  // KAS1..KAS3, KON1..KON5: the sources' names by QUELLE (code page 437).
  std::array<std::string, kSources.size()> names;

  // The name of source `quelle` (kSources); an empty one for any other.
  std::string& sourceName(int quelle);
  const std::string& sourceName(int quelle) const;
  // The rate a selector 1..kRateCount chooses; nullptr for any other selector.
  const Number* rate(int selector) const;
  Number* rate(int selector);
};

// What loading found in DAT.MEM. True exactly when the file was read and
// everything in it understood; otherwise it must not be replaced without the
// user's consent.
struct SystemDataLoad {
  bool read = true;  // false: the open-error path passed over the file
  // One German line (code page 437) for each thing in the file the program
  // did not understand, saying what it took instead.
  std::vector<std::string> doubts;

  explicit operator bool() const { return read && doubts.empty(); }
};

// Loads `path` into `sys`: variables missing from the file keep the values
// they have (the caller starts from the defaults). An entry of a variable's
// name but another type, and a value that cannot be right (a rate not finite
// or outside -9.9 .. 99.9, a deletion count not a whole number from 0 on),
// leave the first-run default in its place; an entry of unknown type or a
// cut entry ends the reading (what stood before is assigned). Each is a doubt.
SystemDataLoad loadSystemData(const Environment& env, SystemData& sys, const std::string& path);
// Writes all twelve in ascending name order, to a new file renamed over the
// old one when complete. false after the open-error path (old file intact).
bool saveSystemData(const Environment& env, const SystemData& sys, const std::string& path);

// The same through another file seam (fault tests); and the exact bytes a
// save writes.
SystemDataLoad loadSystemData(const Environment& env, SystemData& sys, const std::string& path,
                              io::FileSystem& fs);
bool saveSystemData(const Environment& env, const SystemData& sys, const std::string& path,
                    io::FileSystem& fs);
std::string systemDataBytes(const SystemData& sys);

// Where a copy of `path` is kept before a file not understood is replaced:
// the first of path.ALT, path.ALT1, path.ALT2 ... that does not exist (names
// compared without regard to case), so no earlier copy is ever overwritten.
std::string keptCopyName(const std::string& path, io::FileSystem& fs);
// Copies the bytes of `path` to keptCopyName(path) (or the next free name,
// when that one is taken meanwhile or is a link), created exclusively for the
// owner alone and synced to the device.
// The name of the copy, or nothing when it could not be made completely (no
// half copy is left behind).
std::optional<std::string> keepCopyOf(const std::string& path, io::FileSystem& fs);

// The twelve variables in file order, each with its value as UTF-8 text
// (numbers with their decimals), for the change journal.
std::vector<std::pair<std::string, std::string>> systemDataTexts(const SystemData& sys);

}  // namespace tavo3
