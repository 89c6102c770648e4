// The German reasons a table's header is not accepted.
#include "books/table_fault_text.h"

namespace tavo3 {

// Maps a header fault to a German clause by returning straight from the matching case. The clauses
// have no capital at the start and no full stop, so a caller can set them after its own words,
// such as a file name and a colon.
std::string germanFaultText(dbf::HeaderFault fault) {
  using dbf::HeaderFault;
  switch (fault) {
    case HeaderFault::ShorterThanHeader:
      return "kürzer als ein Dateikopf";
    case HeaderFault::NotDbase3:
      return "keine dBASE-III-Tabelle";
    case HeaderFault::BadHeaderLength:
      return "die Länge des Dateikopfs stimmt nicht";
    case HeaderFault::DescriptorsOverrunHeader:
      return "die Feldbeschreibungen reichen über den Dateikopf hinaus";
    case HeaderFault::BadFieldName:
      return "ein Feldname ist ungültig";
    case HeaderFault::BadFieldDescriptor:
      return "eine Feldbeschreibung ist ungültig";
    case HeaderFault::RecordTooLong:
      return "ein Datensatz wäre zu lang";
    case HeaderFault::NoFieldTerminator:
      return "das Ende der Feldbeschreibungen fehlt";
    case HeaderFault::RecordLengthMismatch:
      return "die Satzlänge passt nicht zu den Feldern";
    case HeaderFault::ShorterThanRecords:
      return "die Datei ist kürzer als ihre Datensätze";
    case HeaderFault::LongerThanRecords:
      return "hinter den Datensätzen steht mehr als erwartet";
  }
  // Reached only by a value that matches no case. Without a default label, a compiler that warns
  // about unhandled enumerators can report a newly added fault.
  return "die Datei ist keine lesbare Tabelle";
}

}  // namespace tavo3
