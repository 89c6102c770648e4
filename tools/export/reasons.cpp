// German texts for the reasons a file could not be read or written.
#include <cerrno>
#include <cstring>
#include <utility>

#include "export_error.h"

namespace tavo3::exporter {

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

std::string tableReason(const std::string& why) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {"shorter than a header", "kürzer als ein Dateikopf"},
      {"not a dBASE III table", "keine dBASE-III-Tabelle"},
      {"bad header length", "die Länge des Dateikopfs stimmt nicht"},
      {"field descriptors overrun the header", "die Feldbeschreibungen reichen über den Dateikopf"},
      {"bad field name", "ein Feldname ist ungültig"},
      {"bad field descriptor", "eine Feldbeschreibung ist ungültig"},
      {"record too long", "ein Datensatz wäre zu lang"},
      {"no field terminator", "das Ende der Feldbeschreibungen fehlt"},
      {"record length does not match the fields", "die Satzlänge passt nicht zu den Feldern"},
      {"file shorter than its records", "die Datei ist kürzer als ihre Datensätze"},
      {"file longer than its records", "hinter den Datensätzen steht mehr als erwartet"},
  };
  for (const auto& [english, german] : kTexts)
    if (why == english) return german;
  return "die Datei ist keine lesbare Tabelle";
}

}  // namespace tavo3::exporter
