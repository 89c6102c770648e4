// Text and JSON forms of the report. Both are built whole before anything is
// written, so an interrupted run leaves no half report.
#include "pruefen/output.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace tavo3::pruefen {

namespace {

using json = nlohmann::ordered_json;

// Rearranges by position, so "2024-03-15" becomes "15.03.2024". Length is the only test: an empty
// string, or any other that is not ten characters long, comes back unchanged, and the substr calls
// therefore stay in range.
std::string germanDate(const std::string& iso) {
  if (iso.size() != 10) return iso;
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

std::string where(const Finding& f) {
  std::string s;
  if (f.line) s += (f.file ? *f.file + " " : std::string()) + "Zeile " + std::to_string(*f.line);
  // The std::string around "Satz " is needed because the conditional yields a plain char pointer,
  // and two of those cannot be added.
  if (f.satz) s += (s.empty() ? "" : ", ") + std::string("Satz ") + std::to_string(*f.satz);
  if (!f.datum.empty()) s += ", " + germanDate(f.datum);
  if (!f.text.empty()) s += ", " + f.text;
  return s;
}

// A missing number becomes null, so a reader can tell it from a real 0. Both branches are spelled
// as json to give the conditional one type.
json optionalNumber(const std::optional<std::uint64_t>& n) {
  return n ? json(*n) : json(nullptr);
}

// With the replace handler, bytes that are not valid UTF-8 turn into the replacement character;
// the library's default would throw and lose the whole report. The false leaves umlauts as they
// are instead of escaping them.
std::string dump(const json& j) {
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The kinds of entries in German words for a person; the JSON report keeps
// the stored keys.
std::string kindName(const std::string& key) {
  static const std::map<std::string, std::string> names{{"uebernahme", "Übernahme"},
                                                        {"neu", "Neueingabe"},
                                                        {"aenderung", "Änderung"},
                                                        {"loeschung", "Löschung"},
                                                        {"reorganisation", "Reorganisation"},
                                                        {"systemdaten", "Systemdaten"},
                                                        {"start", "Start"},
                                                        {"ende", "Ende"},
                                                        {"abbruch", "Abbruch"},
                                                        {"fremdaenderung", "Änderung von außen"},
                                                        {"fortsetzung", "Fortsetzung"},
                                                        {"anfangsbestand", "Anfangsbestand"},
                                                        {"kassensturz", "Kassensturz"}};
  const auto it = names.find(key);
  // An unknown key is shown as stored, so a new kind still appears in the text before it has a
  // name here.
  return it == names.end() ? key : it->second;
}

}  // namespace

// Each optional section brings its own leading blank line and is left out when its list is empty.
// The result line comes last on both ways out.
std::string reportText(const Report& r) {
  std::string out = "Prüfung der Bücher in " + r.directory + "\n";
  out += "Änderungsprotokoll: " + std::to_string(r.entries) +
         " Einträge; EA.DBF: " + std::to_string(r.records) + " Sätze\n";
  // With "neu" 3 followed by "start" 2 the line reads "Einträge nach Art: Neueingabe 3; Start 2".
  if (!r.counts.empty()) {
    out += "Einträge nach Art:";
    for (const auto& [kind, n] : r.counts) {
      out += ' ';
      out += kindName(kind);
      out += ' ';
      out += std::to_string(n);
      out += ';';
    }
    // Overwrites the last semicolon. This relies on the loop having run at least once, which the
    // check for empty counts ensures.
    out.back() = '\n';
  }
  if (!r.cashNotes.empty()) {
    out += "\nKassen:\n";
    for (const std::string& n : r.cashNotes)
      out += "  " + n + "\n";
  }
  if (!r.actions.empty()) {
    out += "\nVorgänge:\n";
    for (const Action& a : r.actions) {
      out += "  Zeile " + std::to_string(a.line) + "  " + a.zeit + "  " + a.art;
      if (a.satz) out += "  Satz " + std::to_string(*a.satz);
      if (!a.datum.empty()) out += "  " + germanDate(a.datum);
      if (!a.text.empty()) out += "  " + a.text;
      // The detail goes on an indented line of its own below the action.
      if (!a.detail.empty()) out += "\n      " + a.detail;
      out += "\n";
    }
  }
  if (!r.allListed) {
    // A kind that never occurred has no entry in the counts and is taken as 0.
    const auto count = [&](const char* kind) {
      const auto it = r.counts.find(kind);
      return it == r.counts.end() ? std::uint64_t{0} : it->second;
    };
    // Starts and ends are added together: 5 starts and 4 ends are reported as 9.
    const std::uint64_t takeovers = count("uebernahme"), runs = count("start") + count("ende");
    // Without this check the heading could stand above nothing when neither sort occurred.
    if (takeovers + runs > 0) {
      out += "\nNur gezählt, nicht einzeln aufgeführt (mit --alle auch sie):\n";
      if (takeovers > 0)
        out += "  " + std::to_string(takeovers) + (takeovers == 1 ? " Übernahme" : " Übernahmen") +
               " (die beim ersten Start vorhandenen Buchungen)\n";
      if (runs > 0) out += "  " + std::to_string(runs) + " Starts und Enden von tavo3\n";
    }
  }
  if (!r.notes.empty()) {
    out += "\nHinweise:\n";
    for (const std::string& n : r.notes)
      out += "  " + n + "\n";
  }
  // The verdict depends on the findings alone; notes and cash notes do not change it.
  if (r.findings.empty()) {
    out += "\nErgebnis: keine Befunde. Protokoll, Tabelle und Kassenbuch stimmen.\n";
    return out;
  }
  out += "\nBefunde (" + std::to_string(r.findings.size()) + "):\n";
  for (const Finding& f : r.findings) {
    // A finding of the whole journal has no line or record to name.
    const std::string at = where(f);
    // The colon belongs to the place, so both drop out together when there is none.
    out += "  [" + f.area + "] " + (at.empty() ? "" : at + ": ") + f.message + "\n";
  }
  out += "\nErgebnis: " + std::to_string(r.findings.size()) +
         (r.findings.size() == 1 ? " Befund.\n" : " Befunde.\n");
  return out;
}

// ordered_json keeps insertion order, so the order of the assignments is the order of keys in the
// output.
std::string reportJson(const Report& r) {
  json j;
  j["verzeichnis"] = r.directory;
  j["ergebnis"] = r.findings.empty() ? "ok" : "befunde";
  j["eintraege"] = r.entries;
  j["saetze"] = r.records;
  j["arten"] = r.counts;
  j["kette_intakt"] = r.chainHolds;
  // Starting from an explicit array makes an empty list come out as [] and not null.
  json findings = json::array();
  for (const Finding& f : r.findings)
    findings.push_back({{"bereich", f.area},
                        {"datei", f.file ? json(*f.file) : json(nullptr)},
                        {"zeile", optionalNumber(f.line)},
                        {"satz", f.satz ? json(*f.satz) : json(nullptr)},
                        {"datum", f.datum},
                        {"text", f.text},
                        {"meldung", f.message}});
  j["befunde"] = findings;
  j["kassen"] = r.cashNotes;
  j["hinweise"] = r.notes;
  json actions = json::array();
  for (const Action& a : r.actions)
    actions.push_back({{"datei", a.file},
                       {"zeile", a.line},
                       {"nr", a.nr},
                       {"zeit", a.zeit},
                       {"art", a.art},
                       {"satz", a.satz ? json(*a.satz) : json(nullptr)},
                       {"datum", a.datum},
                       {"text", a.text},
                       {"angaben", a.detail}});
  j["vorgaenge"] = actions;
  // false: takeovers, starts and ends are only counted (in "arten").
  j["vorgaenge_vollstaendig"] = r.allListed;
  return dump(j);
}

std::string anchorText(const Report& r) {
  // Returning here also guards the dereferences of the anchor below. The chain warning is not
  // reached in this case, while the JSON form gives the chain state with or without an anchor.
  if (!r.anchor) return "Das Änderungsprotokoll ist leer.\n";
  std::string out = "Anker des Änderungsprotokolls in " + r.directory + ":\n";
  out += "  Eintrag Nr. " + std::to_string(r.anchor->nr) + " vom " + r.anchor->zeit + "\n";
  out += "  Prüfwert " + r.anchor->pruefwert + "\n";
  if (!r.chainHolds)
    out += "Achtung: die Kette des Protokolls hält nicht (Prüfung ohne --anker).\n";
  return out;
}

std::string anchorJson(const Report& r) {
  json j;
  j["verzeichnis"] = r.directory;
  j["kette_intakt"] = r.chainHolds;
  // The key "anker" is written either way, with null for a missing anchor, so programs can rely on
  // its presence.
  if (r.anchor)
    j["anker"] = {
        {"nr", r.anchor->nr}, {"zeit", r.anchor->zeit}, {"pruefwert", r.anchor->pruefwert}};
  else
    j["anker"] = nullptr;
  return dump(j);
}

}  // namespace tavo3::pruefen
