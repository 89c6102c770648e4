// The check behind the journal fuzz target and its regression test: the
// bytes of one EAPROT.LOG go through the journal's readers, the replay and
// the start of a run over a small table, and the first inconsistency found
// is answered. Empty: every line was refused with a reason or read, the
// replay stayed within its bounds, no reader changed the file, and the
// journal the start left behind is sound and tells the table as it is.
// A crash, an abort, an escaping exception or a hang is what the fuzzer
// itself catches.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "journal/journal_file.h"
#include "journal/journal_replay.h"
#include "reader_checks.h"

namespace tavo3::fuzzcheck {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `dir`: an empty directory of the real file system (the journal is read
// and written there); it is left empty again.
inline std::string checkJournal(std::string_view bytes, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path folder(dir);
  const std::string path = (folder / "EAPROT.LOG").string();
  const auto clear = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      fs::remove_all(e.path(), ec);
  };
  clear();
  {
    std::ofstream(path, std::ios::binary) << bytes;
    // The same bytes as the damaged journal a continuation may name.
    std::ofstream(folder / "EAPROT01.LOG", std::ios::binary) << bytes;
  }
  Problems p;

  // Each line alone: refused with a reason, or read so that writing it
  // again and reading that gives the same line.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t nl = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, nl == std::string_view::npos ? nl : nl - at);
    at = nl == std::string_view::npos ? bytes.size() : nl + 1;
    std::string why;
    auto e = journal::parseLine(line, why);
    if (!e) {
      if (why.empty()) p.add("parse: a line refused without a reason");
      continue;
    }
    const std::string once = journal::toLine(*e);
    auto back = journal::parseLine(once, why);
    if (!back)
      p.add("parse: a line written from a read entry does not read (" + why + ")");
    else if (journal::toLine(*back) != once)
      p.add("parse: a line written from a read entry reads differently");
  }

  // The checker's way: every entry replayed, sound or not, onto a model
  // bounded by the table.
  const std::string table = IndexTable::bytes();
  dbf::HeaderFault fault{};
  const auto layout = dbf::parseHeader(table.data(), table.size(), fault);
  if (!layout) return "setup: the fixed table does not parse";
  journal::Replay replay(layout->count);
  std::uint64_t entries = 0;
  const auto read = journal::readJournal(
      path,
      [&](const journal::ChainFile&, std::uint64_t, const journal::Entry& e, bool) {
        ++entries;
        std::string why;
        if (!replay.apply(e, why) && why.empty()) p.add("replay: a misfit without a reason");
      },
      false);
  if (!read.opened) p.add("read: the journal did not open (" + read.error + ")");
  if (replay.records().size() > std::max<std::uint64_t>(layout->count, entries))
    p.add("replay: the model grew beyond the table and the entries");
  const std::string_view records(table.data() + layout->headerLength,
                                 std::size_t(layout->count) * layout->recordLength);
  journal::compare(replay.records(), records, BookingLayout(layout->fields));
  if (slurp(path) != bytes) p.add("read: reading changed the journal");
  // Whether the chain held before the start: the start reads the end of a
  // journal only (a change in its middle is the checker's to find), so only
  // then must the journal it leaves replay to the table.
  bool held = true;
  for (const journal::Fault& f : read.faults)
    held = held && f.kind != journal::Fault::Kind::Line;

  // A run's start and end over the table: only a JournalError may end it,
  // and what it leaves replays to the table exactly.
  MemoryFileSystem memory;
  putFile(memory, "EA.DBF", table);
  Context ctx;
  try {
    Table t([&ctx] { return ctx.today(); }, memory);
    if (!t.open("EA.DBF").ok()) return "setup: the fixed table does not open";
    try {
      journal::Journal j(path, "fuzz", [] { return std::string("2026-01-05T10:00:00.000+01:00"); });
      j.start(t);
      j.end(t);
    } catch (const journal::JournalError&) {
      // Said in German and ended; the journal is left as it was found.
      clear();
      return p.first();
    }
    const journal::Books books = journal::replayBooks(path, t.recCount());
    if (held && books.fault && books.fault->kind != journal::Fault::Kind::NotFollowed)
      p.add("start: the journal it left does not hold: " + books.fault->why);
    if (held && !journal::compare(books.replay.records(), t, BookingLayout(t.fields())).empty())
      p.add("start: the journal it left does not tell the table");
  } catch (const ProgramEnd& e) {
    p.add("start: the table ended the program (" + e.line + ")");
  }
  clear();
  return p.first();
}

}  // namespace tavo3::fuzzcheck
