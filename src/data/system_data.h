// SystemData: the twelve program-wide variables kept in DAT.MEM.
#pragma once

#include <string>

#include "engine/values/handlers.h"
#include "engine/values/number.h"

namespace tavo3 {

namespace io {
class FileSystem;
}

struct SystemData {
  Number KZAEHL = Number::integer(0);
  Number KM1 = Number::integer(0);
  Number KM2 = Number::integer(7);
  Number KM3 = Number::integer(14);
  std::string KAS1, KAS2, KAS3;              // code page 437
  std::string KON1, KON2, KON3, KON4, KON5;  // code page 437

  // Source names by QUELLE 1..8 (KAS1..KAS3, KON1..KON5).
  std::string& sourceName(int quelle);
  const std::string& sourceName(int quelle) const;
  // The rate a selector 1..3 chooses; nullptr for any other selector.
  const Number* rate(int selector) const;
  Number* rate(int selector);
};

// Loads `path` into `sys`: variables missing from the file keep the values
// they have (the caller starts from the defaults). false after the open-error
// path, and for a file holding an entry it cannot understand (what stood
// before that entry is assigned): such a file must not be replaced.
bool loadSystemData(const Environment& env, SystemData& sys, const std::string& path);
// Writes all twelve in ascending name order, to a new file renamed over the
// old one when complete. false after the open-error path (old file intact).
bool saveSystemData(const Environment& env, const SystemData& sys, const std::string& path);

// The same through another file seam (fault tests); and the exact bytes a
// save writes.
bool loadSystemData(const Environment& env, SystemData& sys, const std::string& path,
                    io::FileSystem& fs);
bool saveSystemData(const Environment& env, const SystemData& sys, const std::string& path,
                    io::FileSystem& fs);
std::string systemDataBytes(const SystemData& sys);

}  // namespace tavo3
