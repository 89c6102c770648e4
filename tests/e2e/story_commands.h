// What the stories share: the command line (the companions and the real
// readers hledger, sqlite3, python3 run through the shell in a directory,
// their standard output and error kept apart), and a start of the program
// that reads the notice it shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/story_helpers.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace tavo3::test {

struct Ran {
  int status = -1;
  std::string out, err;
};

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `command` by /bin/sh in `dir`.
inline Ran runIn(const std::filesystem::path& dir, const std::string& command) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tavo3-story-run.XXXXXX").string();
  const fs::path capture = ::mkdtemp(pattern.data());
  const std::string line = "cd " + quoted(dir.string()) + " && " + command + " >" +
                           quoted((capture / "out").string()) + " 2>" +
                           quoted((capture / "err").string()) + " </dev/null";
  Ran r;
  const int st = std::system(line.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(capture / "out");
  r.err = readFile(capture / "err");
  fs::remove_all(capture);
  return r;
}

inline Ran checker(const std::filesystem::path& dir, const std::string& options = "") {
  return runIn(dir, quoted(TAVO3_PRUEFEN) + " " + options + " .");
}

inline Ran exporter(const std::filesystem::path& dir, const std::string& args) {
  return runIn(dir, quoted(TAVO3_EXPORT) + " " + args);
}

// EAPROT.LOG's chain computed anew after its lines were edited, by the
// byte rule anyone can follow (numbers, links, SHA-256 of each line), as
// someone who knows the format would forge it; line `drop` (from 1) is left
// out first. false when it could not be done.
inline bool rechainJournal(const std::filesystem::path& dir, std::size_t drop = 0) {
  const std::string script =
      "import hashlib, re, sys\n"
      "lines = open('EAPROT.LOG', 'rb').read().split(b'\\n')[:-1]\n"
      "out, prev, nr = [], b'0' * 64, 0\n"
      "for i, l in enumerate(lines, 1):\n"
      "    if i == int(sys.argv[1]): continue\n"
      "    nr += 1\n"
      "    body = re.sub(rb'^\\{\"nr\":\\d+', b'{\"nr\":%d' % nr, l[:-80])\n"
      "    body = re.sub(rb'\"vorgaenger\":\"[0-9a-f]{64}\"', b'\"vorgaenger\":\"' + prev + "
      "b'\"', body)\n"
      "    prev = hashlib.sha256(body + b'}').hexdigest().encode()\n"
      "    out.append(body + b',\"pruefwert\":\"' + prev + b'\"}')\n"
      "open('EAPROT.LOG', 'wb').write(b''.join(x + b'\\n' for x in out))\n";
  writeFile(dir / "rechain.py", script);
  const Ran r = runIn(dir, "python3 rechain.py " + std::to_string(drop));
  std::filesystem::remove(dir / "rechain.py");
  return r.status == 0;
}

// The splash, a key, what shows before the main menu is ready (a notice is
// answered with a key), ENDE. The screen text of the notice, or "" when the
// main menu came without one.
inline std::string nextStart(const std::filesystem::path& dir) {
  TmuxSession s(dir);
  Shop shop(s);
  EXPECT_TRUE(s.waitFor("VERSION 1.21", 24)) << s.dump();
  s.sendKeys({"Space"});
  std::string notice;
  // A notice waits below the logo or over the main menu for a key.
  const bool noticed = waitUntil([&] {
    const auto screen = s.capture();
    for (int r = 19; r <= 23; ++r) {
      const std::string& row = screen.at(static_cast<std::size_t>(r));
      if (row.find("Weiter mit einer Taste.") != std::string::npos) return true;
    }
    return screen.at(16).find("        ENDE         ") != std::string::npos && s.waitForKeyWait() &&
           s.capture().at(23).find("Weiter mit einer Taste.") == std::string::npos;
  });
  EXPECT_TRUE(noticed) << s.dump();
  const auto screen = s.capture();
  if (screen.at(23).find("Weiter mit einer Taste.") != std::string::npos) {
    for (int r = 19; r < 23; ++r) {
      std::string row = screen.at(static_cast<std::size_t>(r));
      row.erase(row.find_last_not_of(' ') + 1);
      row.erase(0, row.find_first_not_of(' '));
      if (!row.empty()) notice += (notice.empty() ? "" : "\n") + row;
    }
    s.sendKeys({"Space"});
  }
  shop.atMainMenu();
  EXPECT_EQ(shop.ende(), 0) << s.stderrText();
  return notice;
}

// The notice of a start that found EA.DBF changed outside.
inline const std::string kOutsideChange =
    "Achtung: 1 Buchung wurde außerhalb des Programms geändert.\n"
    "Das Änderungsprotokoll EAPROT.LOG hält die Änderungen fest.";

}  // namespace tavo3::test
