// Journal lines made to break a reader: wrong types where a walk would
// follow an array or object, numbers beyond their range or beyond the
// table, nesting far deeper than any entry. Each is sealed with a valid
// hash and chained after the lines before it, so both the chain check and
// the replay take it as it stands. Shared by the journal and the checker
// tests.
#pragma once

#include <string>
#include <vector>

#include "journal/journal_entry.h"

namespace tavo3::test {

struct CraftedLine {
  const char* what;
  std::string members;  // the keys between "zeit" and "vorgaenger"
  // What the finding on the line says (a part of it); nullptr where the line
  // is read and replayed without a misfit of its own.
  const char* finding;
};

inline const std::string kCraftedBooking =
    R"({"DATUM":"2026-01-04","QUELLE":"1","TEXT":"X","BRUTTO":"1.00","NETTO":"1.00","BMWST":"0.00","MWST":"1"})";

inline std::vector<CraftedLine> craftedLines() {
  const std::string none = R"("satz":null,"vorher":null,"nachher":null)";
  return {
      {"removed numbers not an array",
       R"("art":"reorganisation",)" + none + R"(,"anzahl":2,"entfernt":5,"behalten":[[1,2]])",
       "\"entfernt\" hat den falschen Typ"},
      {"kept ranges not an array",
       R"("art":"reorganisation",)" + none + R"(,"anzahl":2,"entfernt":[],"behalten":"x")",
       "\"behalten\" hat den falschen Typ"},
      {"a kept range not a pair",
       R"("art":"reorganisation",)" + none + R"(,"anzahl":2,"entfernt":[],"behalten":[7])",
       "\"behalten\" hat den falschen Typ"},
      {"variables not an object", R"("art":"systemdaten",)" + none + R"(,"variablen":[1])",
       "\"variablen\" hat den falschen Typ"},
      {"a variable without its values",
       R"("art":"systemdaten",)" + none + R"(,"variablen":{"KM1":5})",
       "\"variablen\" hat den falschen Typ"},
      {"a record number beyond 32 bits (would wrap to 302)",
       R"("art":"neu","satz":4294967598,"vorher":null,"nachher":)" + kCraftedBooking,
       "\"satz\" hat den falschen Typ"},
      {"a count beyond 32 bits", R"("art":"abbruch",)" + none + R"(,"anzahl":4294967296)",
       "\"anzahl\" hat den falschen Typ"},
      {"a booking that is a number", R"("art":"neu","satz":3,"vorher":null,"nachher":7)",
       "\"nachher\" hat den falschen Typ"},
      {"a new record far beyond the table",
       R"("art":"neu","satz":4000000000,"vorher":null,"nachher":)" + kCraftedBooking,
       "Satz 4000000000 liegt hinter dem letzten Satz 2"},
      {"an outside change far beyond the table",
       R"("art":"fremdaenderung","satz":4000000000,"vorher":null,"nachher":)" + kCraftedBooking +
           R"(,"markiert":false,"anzahl":2)",
       "Satz 4000000000 liegt hinter dem letzten Satz 2"},
      {"the largest count (the model is not grown to it)",
       R"("art":"abbruch",)" + none + R"(,"anzahl":4294967295)", nullptr},
      {"kept ranges overlapping and beyond the table",
       R"("art":"reorganisation",)" + none +
           R"(,"anzahl":2,"entfernt":[],"behalten":[[1,4294967295],[1,4294967295]])",
       "liegen nicht aufsteigend"},
      {"nested 100,000 deep",
       R"("art":"neu","satz":3,"vorher":null,"nachher":)" + std::string(100000, '[') +
           std::string(100000, ']'),
       "zu tief verschachtelt"},
  };
}

// The line for entry `number` with `members`, chained after `previous`;
// `previous` becomes its hash.
inline std::string sealedLine(std::uint64_t number, const std::string& members,
                              std::string& previous) {
  const std::string body = "{\"nr\":" + std::to_string(number) +
                           ",\"zeit\":\"2026-01-05T10:00:00.000+01:00\"," + members +
                           ",\"vorgaenger\":\"" + previous + "\"";
  previous = journal::sha256Hex(body + "}");
  return body + ",\"pruefwert\":\"" + previous + "\"}";
}

}  // namespace tavo3::test
