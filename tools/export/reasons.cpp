// German texts for the reasons a file could not be read or written.
#include <cerrno>
#include <cstring>
#include <utility>

#include "export_error.h"

namespace tavo3::exporter {

// Turns an errno value into a German phrase for an error message. The table is searched from the
// front, and codes that mean the same to a user, such as EACCES and EPERM, share a text. A code
// without an entry still gives a message that can be looked up: 9999 becomes "Systemfehler 9999".
std::string systemReason(int err) {
  static const std::pair<int, const char*> kTexts[] = {
      {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
      {EACCES, "keine Berechtigung"},
      {EPERM, "keine Berechtigung"},
      {EROFS, "nur lesbares Dateisystem"},
      {ENOSPC, "kein Platz mehr auf dem Datenträger"},
      {EDQUOT, "Speicherkontingent erschöpft"},
      {EISDIR, "ist ein Verzeichnis"},
      {ENOTDIR, "ein Teil des Pfades ist kein Verzeichnis"},
      {EEXIST, "gibt es schon"},
      {ENAMETOOLONG, "Name zu lang"},
      {ELOOP, "zu viele symbolische Verknüpfungen"},
      {EMFILE, "zu viele offene Dateien"},
      {ENFILE, "zu viele offene Dateien"},
      {EIO, "Ein-/Ausgabefehler"},
      {EXDEV, "liegt auf einem anderen Dateisystem"},
      {EFBIG, "Datei zu groß"},
      {ENOMEM, "zu wenig Arbeitsspeicher"},
  };
  for (const auto& [code, text] : kTexts)
    if (code == err) return text;
  return "Systemfehler " + std::to_string(err);
}

}  // namespace tavo3::exporter
