// The check over a directory: an EA.DBF that cannot be read is said in
// German, and the report lists every action of the books.
#include "pruefen/checker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../journal/crafted_journal_lines.h"
#include "books/booking_table.h"
#include "journal/journal_entry.h"
#include "journal/journal_record.h"
#include "pruefen/output.h"
#include "storage/dbf.h"
#include "storage/file_io.h"

namespace tavo3::pruefen {
namespace {

namespace fs = std::filesystem;

using journal::Entry;
using journal::Kind;

// A folder of its own for each test. The destructor removes it with its contents, also when a
// failed ASSERT leaves the test early.
struct Directory {
  Directory() {
    std::string made = (fs::temp_directory_path() / "tavo3-pruefen-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X, so it needs the string's own writable
    // buffer, and `path` can be set only afterwards.
    if (!::mkdtemp(made.data())) throw std::runtime_error("mkdtemp");
    path = made;
  }
  ~Directory() { fs::remove_all(path); }
  fs::path path;
};

// A tavo3 that changes the books past the checker's patience: one line says
// so and how to check anyway; at its key wait the books are checked.
TEST(CheckerBesideTheProgram, WaitsForTheKeyWaitOrSaysThatTavo3IsChanging) {
  Directory made;
  const fs::path& dir = made.path;
  // An empty table: header, no records, end mark. The stream is a temporary that closes at the end
  // of the statement, so the file is complete before it is opened again below.
  std::ofstream(dir / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  io::Status st;
  // This handle plays the running program. It has to stay open over both checks, since the lock
  // belongs to it.
  auto program = io::realFileSystem().open((dir / "EA.DBF").string(), io::OpenMode::ReadWrite, st);
  ASSERT_TRUE(program && program->lockExclusive().ok());
  Options options;
  options.directory = dir.string();
  // With no patience the check gives up on the locked table at once, so the test does not have to
  // wait for a timeout.
  options.patience = std::chrono::milliseconds(0);
  EXPECT_EQ(check(options).error,
            "tavo3 läuft und ändert gerade die Bücher in " + dir.string() +
                "; bitte erneut prüfen, sobald tavo3 auf eine Eingabe wartet, oder nach dem "
                "Beenden von tavo3.");
  // From here on readers are let in while the handle is still open, as at the program's key wait.
  ASSERT_TRUE(program->openToReaders().ok());
  // Read now: what is missing is the journal, not the lock.
  EXPECT_NE(check(options).error.find("steht kein Änderungsprotokoll"), std::string::npos);
}

TEST(CheckerUnreadableTable, SaysWhyInGerman) {
  Directory made;
  const fs::path& dir = made.path;
  // The header announces two records, which the third case then leaves out. The first case keeps
  // 20 bytes, fewer than the 32 with which a dBASE header begins, and the second changes only the
  // first byte, the one that tells the file type.
  const std::string header = *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 2);
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"cut inside the header", header.substr(0, 20), "kürzer als ein Dateikopf"},
      {"not dBASE III", "\x42" + header.substr(1), "keine dBASE-III-Tabelle"},
      {"two records counted, none there", header, "die Datei ist kürzer als ihre Datensätze"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Truncating matters because the cases share one file: the bytes of an earlier, longer case
    // must not remain behind a shorter one.
    std::ofstream(dir / "EA.DBF", std::ios::binary | std::ios::trunc) << c.bytes;
    Options options;
    options.directory = dir.string();
    const Report r = check(options);
    EXPECT_EQ(r.error, std::string("EA.DBF ist keine lesbare dBASE-Tabelle (") + c.reason + ").");
  }
}

// A folder the checker may not list is said as such, not as a missing
// table.
TEST(CheckerUnreadableTable, AFolderItMayNotListIsSaidAsSuch) {
  Directory made;
  std::ofstream(made.path / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  // Passable but not listable, for the user the check runs as (root lists
  // every folder, so the check then runs as nobody in a child).
  ASSERT_EQ(::chmod(made.path.c_str(), 0311), 0);
  // Mode 0311 leaves the owner write and pass, everyone else only pass. The path to EA.DBF can
  // thus be followed, but the folder cannot be read by its owner or by nobody.
  Options options;
  options.directory = made.path.string();
  std::string error;
  if (::geteuid() != 0) {
    error = check(options).error;
  } else {
    // The child cannot hand its string back through memory, since fork gives it a copy, so the
    // message travels through a pipe.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      // The group goes first: once the user is no longer root, setgid would be refused. The child
      // leaves by _exit on both paths, so neither the rest of the test nor the destructor that
      // deletes the folder runs in it. Status 3 means the identity could not be changed, 4 that
      // the message was not written in full.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const std::string e = check(options).error;
      ::_exit(::write(out[1], e.data(), e.size()) == static_cast<ssize_t>(e.size()) ? 0 : 4);
    }
    ::close(out[1]);
    char buf[512];
    // read returns 0 once no write end is open any more. That is why the parent closes its own end
    // first; otherwise this loop would wait forever after the child has ended.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
      error.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only status 0 shows that the check really ran as nobody and that its message arrived
    // complete; otherwise the comparison below would say little.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::chmod(made.path.c_str(), 0700);
  // By now the folder has its mode 0700 back, so that its destructor can list and empty it.
  EXPECT_EQ(error, "Das Verzeichnis " + made.path.string() +
                       " lässt sich nicht auflisten: keine Leseberechtigung.");
}

// Each crafted line after two takeovers and a start: the check ends with a
// report, and the line is a finding named by its number.
TEST(CheckerJournal, ACraftedLineIsAFindingNamedByItsLine) {
  Directory made;
  const fs::path& dir = made.path;
  std::ofstream(dir / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  // The members of an entry that concerns no single record.
  const std::string none = R"("satz":null,"vorher":null,"nachher":null)";
  std::string sound, previous = journal::kNoPredecessor;
  // Each line is numbered one higher than the line breaks collected so far, which gives 1, 2 and
  // 3, and is chained to the one before through `previous`. The start counts 2 records, in step
  // with the two takeovers.
  for (const std::string& members :
       {R"("art":"uebernahme","satz":1,"vorher":null,"nachher":)" + test::kCraftedBooking,
        R"("art":"uebernahme","satz":2,"vorher":null,"nachher":)" + test::kCraftedBooking,
        R"("art":"start",)" + none + R"(,"anzahl":2)"})
    sound += test::sealedLine(sound.empty() ? 1 : std::count(sound.begin(), sound.end(), '\n') + 1,
                              members, previous) +
             "\n";
  for (const test::CraftedLine& c : test::craftedLines()) {
    SCOPED_TRACE(c.what);
    std::string chained = previous;
    std::ofstream(dir / "EAPROT.LOG", std::ios::binary | std::ios::trunc)
        << sound << test::sealedLine(4, c.members, chained) << "\n";
    Options options;
    options.directory = dir.string();
    const Report r = check(options);
    ASSERT_EQ(r.error, "");
    std::vector<std::string> onTheLine;
    for (const Finding& f : r.findings)
      // An outside change is a finding of its own as well, whatever its line.
      if (f.area == "Protokoll" && f.line == 4 &&
          f.message.find("beim Start von außen geändert vorgefunden") == std::string::npos)
        onTheLine.push_back(f.message);
    // A case without a `finding` is a line the check must accept. One with a finding must yield
    // exactly one, so a single defect is not reported twice.
    if (c.finding) {
      ASSERT_EQ(onTheLine.size(), 1u) << reportText(r);
      EXPECT_NE(onTheLine[0].find(c.finding), std::string::npos) << onTheLine[0];
    } else {
      EXPECT_TRUE(onTheLine.empty()) << reportText(r);
    }
  }
}

// The field descriptors the journal last states against EA.DBF's: equal,
// nothing; other (fields renamed or swapped outside), a finding; a journal
// from before the descriptors were stated, nothing to compare.
TEST(CheckerJournal, FieldDescriptorsOtherThanTheJournalStatesAreAFinding) {
  Directory made;
  const fs::path& dir = made.path;
  std::ofstream(dir / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  // The digest comes from the same descriptors the header was made with, so the first round has to
  // match.
  const std::string ours = journal::fieldsDigest(bookingFields());
  for (const std::optional<std::string>& stated :
       {std::optional<std::string>(ours), std::optional<std::string>("0123456789abcdef"),
        std::optional<std::string>()}) {
    SCOPED_TRACE(stated.value_or("none"));
    Entry start;
    start.kind = Kind::Start;
    start.number = 1;
    start.time = "2026-01-08T10:00:00.000+01:00";
    // A count of 0 fits the empty table, so that the descriptors are the only thing that varies
    // between the rounds.
    start.recordCount = 0;
    start.fieldsDigest = stated;
    start.previous = journal::kNoPredecessor;
    std::ofstream(dir / "EAPROT.LOG", std::ios::binary | std::ios::trunc)
        << journal::toLine(start) << "\n";
    Options options;
    options.directory = dir.string();
    const Report r = check(options);
    const bool found = std::any_of(r.findings.begin(), r.findings.end(), [](const Finding& f) {
      return f.message.find("Feldbeschreibungen") != std::string::npos;
    });
    // The three rounds expect no, yes and no. The test for a value comes first, so an empty
    // `stated` is not dereferenced.
    EXPECT_EQ(found, stated && *stated != ours) << reportText(r);
  }
}

// An expense with amounts that fit together, 10.00 net and 19 % of it making 11.90, so tests need
// to vary only date and text.
Booking booking(const char* datum, const char* text) {
  return journal::bookingFromStored({datum, "1", text, "-11.90", "-10.00", "-1.90", "3"});
}

// A journal with one entry of every kind: each action is listed with its
// record, date and text (a change and an outside change with what changed);
// the takeover of the first start is counted, and listed only when asked.
TEST(CheckerReport, ListsEveryActionAndCountsTheTakeover) {
  Directory made;
  const fs::path& dir = made.path;
  std::ofstream(dir / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  // The vector gets its full size at once. The references that `with` returns, such as `change`
  // and `reorg`, would dangle if it grew later. An entry's index plus one is its number and its
  // line in the file, so with(4) is reported as "Zeile 5".
  std::vector<Entry> entries(13);
  const auto with = [&](std::size_t i, Kind k, std::optional<std::uint32_t> satz = {}) -> Entry& {
    entries[i].kind = k;
    entries[i].record = satz;
    return entries[i];
  };
  with(0, Kind::Takeover, 1).after = booking("2026-01-02", "ALTBESTAND");
  with(1, Kind::Takeover, 2).after = booking("2026-01-03", "MIETE");
  with(2, Kind::Start).recordCount = 2;
  with(3, Kind::New, 3).after = booking("2026-01-05", "BÜROBEDARF");
  Entry& change = with(4, Kind::Change, 3);
  change.before = booking("2026-01-05", "BÜROBEDARF");
  change.after = booking("2026-01-05", "PAPIER");
  with(5, Kind::Deletion, 1).before = booking("2026-01-02", "ALTBESTAND");
  // Record 1 goes and the range 2 to 3 stays, moving up to 1 and 2. MIETE, taken over as record 2,
  // is therefore record 1 in the outside change below, and the next new booking is record 3 again.
  Entry& reorg = with(6, Kind::Reorganisation);
  reorg.removed = {1};
  reorg.kept = {{2, 3}};
  reorg.recordCount = 2;
  with(7, Kind::SystemData).variables = {{"KM1", "0", "19"}};
  with(8, Kind::End).recordCount = 2;
  // Placed between the end and the next start, where a change made outside the program comes to
  // light.
  Entry& outside = with(9, Kind::OutsideChange, 1);
  outside.before = booking("2026-01-03", "MIETE");
  outside.after = booking("2026-01-03", "MIETE JANUAR");
  with(10, Kind::Start).recordCount = 2;
  with(11, Kind::New, 3).after = booking("2026-01-07", "PORTO");
  Entry& cut = with(12, Kind::Interrupted, 3);
  cut.before = booking("2026-01-07", "PORTO");
  cut.after = booking("2026-01-07", "PORT");
  std::string lines, before = journal::kNoPredecessor;
  // Number, time and predecessor must be set before toLine, and the hash is read only after it,
  // because the line's hash covers what was filled in and the next entry points to it. Changing
  // this order would break the chain.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].number = i + 1;
    entries[i].time = "2026-01-08T10:00:00.000+01:00";
    entries[i].previous = before;
    lines += journal::toLine(entries[i]) + "\n";
    before = entries[i].hash;
  }
  std::ofstream(dir / "EAPROT.LOG", std::ios::binary) << lines;

  Options options;
  options.directory = dir.string();
  const std::string text = reportText(check(options));
  const auto listed = [&](const std::string& what) { return text.find(what) != std::string::npos; };
  // Change, outside change and interruption are listed with the text after them, the deletion with
  // the booking it removed. The changed fields follow as old and new value.
  for (const char* action :
       {"Zeile 4  2026-01-08T10:00:00.000+01:00  neu  Satz 3  05.01.2026  BÜROBEDARF",
        "Zeile 5  2026-01-08T10:00:00.000+01:00  aenderung  Satz 3  05.01.2026  PAPIER",
        "TEXT \"BÜROBEDARF\" -> \"PAPIER\"",
        "Zeile 6  2026-01-08T10:00:00.000+01:00  loeschung  Satz 1  02.01.2026  ALTBESTAND",
        "Zeile 7  2026-01-08T10:00:00.000+01:00  reorganisation", "entfernt: 1; danach 2 Sätze",
        "Zeile 8  2026-01-08T10:00:00.000+01:00  systemdaten", "KM1 \"0\" -> \"19\"",
        "Zeile 10  2026-01-08T10:00:00.000+01:00  fremdaenderung  Satz 1  03.01.2026  MIETE JANUAR",
        "Zeile 12  2026-01-08T10:00:00.000+01:00  neu  Satz 3  07.01.2026  PORTO",
        "Zeile 13  2026-01-08T10:00:00.000+01:00  abbruch  Satz 3  07.01.2026  PORT"})
    EXPECT_TRUE(listed(action)) << action << "\n" << text;
  // The two takeovers appear as a number only, not as rows of their own.
  EXPECT_FALSE(listed("uebernahme  Satz")) << text;
  EXPECT_TRUE(listed("2 Übernahmen")) << text;

  options.listAll = true;
  const Report all = check(options);
  const std::string everything = reportText(all);
  EXPECT_NE(
      everything.find(
          "Zeile 1  2026-01-08T10:00:00.000+01:00  uebernahme  Satz 1  02.01.2026  ALTBESTAND"),
      std::string::npos)
      << everything;
  EXPECT_NE(everything.find("Zeile 11  2026-01-08T10:00:00.000+01:00  start"), std::string::npos)
      << everything;
  // The JSON keeps the date as stored, 2026-01-05, where the text report writes 05.01.2026.
  const std::string asJson = reportJson(all);
  EXPECT_NE(asJson.find("\"art\": \"neu\",\n      \"satz\": 3,\n      \"datum\": \"2026-01-05\""),
            std::string::npos)
      << asJson;
}

// What the program once found stays found: an outside change is a finding
// for good, and between the end of a run and the next start the table may
// change only with an entry that says so.
TEST(CheckerFindings, WhatTheStartFoundStaysAFinding) {
  Directory made;
  const fs::path& dir = made.path;
  std::ofstream(dir / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  // The digest of no bytes at all, which is what the records of the empty EA.DBF amount to.
  const std::string empty = journal::recordsDigest(std::string_view());
  // Builds the start and end entries, whose count and digest state which table the program saw at
  // that moment.
  const auto run = [](Kind k, std::optional<std::uint32_t> count, std::string digest) {
    Entry e;
    e.kind = k;
    e.recordCount = count;
    e.digest = std::move(digest);
    return e;
  };
  Entry outside;
  outside.kind = Kind::OutsideChange;
  outside.recordCount = 0;
  Entry added;
  added.kind = Kind::New;
  added.record = 1;
  added.after = booking("2026-01-05", "NACHGETRAGEN");
  // Each journal is a start, an end with number 2, whatever stands `between`, and then `next`. A
  // start is compared with that end by digest as well as by count: the second case differs only in
  // the digest, the third only in the count, 3 against 0. In the fourth the outside change
  // accounts for the other digest, yet is itself the finding.
  const struct {
    const char* what;
    std::vector<Entry> between;
    Entry next;
    const char* finding;  // nullptr: none
  } cases[] = {
      {"the start finds what the end left", {}, run(Kind::Start, 0, empty), nullptr},
      {"the start finds another table, nothing says why",
       {},
       run(Kind::Start, 0, "0123456789abcdef"),
       "der Start fand eine andere Tabelle vor, als das Programmende Nr. 2 hinterließ"},
      {"the start finds another count, nothing says why",
       {},
       run(Kind::Start, 3, empty),
       "der Start fand eine andere Tabelle vor, als das Programmende Nr. 2 hinterließ"},
      {"an outside change found and recorded",
       {outside},
       run(Kind::Start, 0, "0123456789abcdef"),
       "beim Start von außen geändert vorgefunden"},
      {"a booking between end and start",
       {added},
       run(Kind::Start, 1, empty),
       "(neu) steht zwischen dem Programmende Nr. 2 und dem nächsten Start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> entries{run(Kind::Start, 0, empty), run(Kind::End, 0, empty)};
    entries.insert(entries.end(), c.between.begin(), c.between.end());
    // `next` goes in last, so the entries of `between` lie after the end and before the start that
    // follows it, the stretch under test.
    entries.push_back(c.next);
    std::string lines, before = journal::kNoPredecessor;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].number = i + 1;
      entries[i].time = "2026-01-08T10:00:00.000+01:00";
      entries[i].previous = before;
      lines += journal::toLine(entries[i]) + "\n";
      before = entries[i].hash;
    }
    std::ofstream(dir / "EAPROT.LOG", std::ios::binary | std::ios::trunc) << lines;
    Options options;
    options.directory = dir.string();
    const Report r = check(options);
    ASSERT_EQ(r.error, "");
    std::string all;
    for (const Finding& f : r.findings)
      if (f.area == "Protokoll") all += f.message + "\n";
    // A case with a finding only needs its text among the messages, so others may stand beside it;
    // the sound case allows no journal finding at all.
    if (c.finding)
      EXPECT_NE(all.find(c.finding), std::string::npos) << all;
    else
      EXPECT_EQ(all, "");
  }
}

// A journal begun over books that were there before says so; a gap in the
// files set aside is a journal file gone.
TEST(CheckerFindings, AJournalBegunLateSaysSoAndAMissingOlderFileIsAFinding) {
  Directory made;
  const fs::path& dir = made.path;
  std::ofstream(dir / "EA.DBF", std::ios::binary)
      << *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 0) << '\x1a';
  std::vector<Entry> entries(3);
  // Both bookings were there before the journal: one dated 30.12.2025, one on the day of the
  // entries. The note must give the day the journal began, 08.01.2026, not the oldest booking's
  // date.
  entries[0].kind = entries[1].kind = Kind::Takeover;
  entries[0].record = 1;
  entries[0].after = booking("2025-12-30", "ALT");
  entries[1].record = 2;
  entries[1].after = booking("2026-01-08", "HEUTE");
  entries[2].kind = Kind::Start;
  entries[2].recordCount = 2;
  std::string lines, before = journal::kNoPredecessor;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].number = i + 1;
    entries[i].time = "2026-01-08T10:00:00.000+01:00";
    entries[i].previous = before;
    lines += journal::toLine(entries[i]) + "\n";
    before = entries[i].hash;
  }
  std::ofstream(dir / "EAPROT.LOG", std::ios::binary) << lines;
  Options options;
  options.directory = dir.string();
  // Counts the exact message for EAPROT01.LOG, so 0 means no gap and 1 that it was reported once.
  const auto gone = [](const Report& r) {
    return std::count_if(r.findings.begin(), r.findings.end(), [](const Finding& f) {
      return f.message ==
             "das ältere Protokoll EAPROT01.LOG fehlt in der Folge der Protokolldateien";
    });
  };
  // With EAPROT.LOG alone there is no sequence that could have a gap. The late beginning is a note
  // and not a finding, and the comparison allows no second note.
  const Report first = check(options);
  EXPECT_EQ(first.notes, (std::vector<std::string>{
                             "Protokoll beginnt am 08.01.2026 mit 2 Übernahmen; ältere Buchungen "
                             "sind nicht belegt"}));
  EXPECT_NE(reportText(first).find("\nHinweise:\n  Protokoll beginnt am 08.01.2026"),
            std::string::npos);
  EXPECT_EQ(gone(first), 0);
  // A file 02 implies that there was a 01, so its absence is now a finding.
  std::ofstream(dir / "EAPROT02.LOG") << lines;
  EXPECT_EQ(gone(check(options)), 1);
  // Adding 01 closes the sequence. The contents repeat the current journal, which is enough
  // because only the message about the missing file is counted.
  std::ofstream(dir / "EAPROT01.LOG") << lines;
  EXPECT_EQ(gone(check(options)), 0);
}

}  // namespace
}  // namespace tavo3::pruefen
