// Files in a hostile world: a table longer than its header says, links
// planted where temporary files go, modes and owners a rewrite must keep,
// a table replaced or removed under the open program, and records appended
// without moving the table held in memory.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "books/system_data.h"
#include "storage/dbf.h"
#include "storage/file_io.h"
#include "storage/index.h"
#include "storage/table.h"
#include "support/storage_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

const std::vector<FieldDef> kFields{{"DATUM", 'D', 8, 0}, {"TEXT", 'C', 5, 0}};
constexpr std::size_t kHeader = 98, kRecord = 14;

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

class HostileFilesTest : public StorageFixture {
 protected:
  SystemData sys;

  // A table of `n` records with texts R1, R2, ..., closed.
  std::string makeTable(int n, const std::string& path = "EA.DBF") {
    EXPECT_TRUE(table.create(path, kFields));
    for (int i = 1; i <= n; ++i) {
      table.appendBlank();
      table.store("DATUM", *Date::fromYmd(2026, 1, i));
      table.store("TEXT", "R" + std::to_string(i));
    }
    table.close();
    return readFile(path);
  }
  std::vector<std::string> texts(BookingTable& t) {
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip())
      out.push_back(trim(t.text("TEXT")));
    return out;
  }
  // Names in the working directory that look like temporary files.
  std::vector<std::string> leftovers(const fs::path& in = ".") {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(in)) {
      const std::string n = e.path().filename().string();
      if (n.find(".tmp") != std::string::npos) out.push_back(n);
    }
    return out;
  }
};

// --- a table longer than its header says -------------------------------------

TEST_F(HostileFilesTest, ATableLongerThanItsHeaderIsRefusedUnlessAnAppendWasCutShort) {
  const std::string three = makeTable(3);  // header, three records, end mark
  ASSERT_EQ(three.size(), kHeader + 3 * kRecord + 1);
  // The same file with a header that counts only two.
  std::string counted2 = three;
  counted2[4] = 2;
  const std::string body2 = counted2.substr(0, kHeader + 2 * kRecord);
  const std::string third = three.substr(kHeader + 2 * kRecord, kRecord);

  struct Case {
    const char* what;
    std::string file;
    bool opens;  // as two records, the tail dropped and the end mark restored
    bool kept;   // and first kept in a copy of the file as found
  };
  const std::vector<Case> cases{
      // What an interrupted append leaves: the record and its end mark are
      // written together before the count. With no journal to tell whose
      // append it was, a whole record is kept.
      {"one whole record and its end mark", body2 + third + '\x1A', true, true},
      {"one whole record without end mark", body2 + third, true, true},
      {"the start of a record", body2 + third.substr(0, 5), true, false},
      {"the first byte of a record", body2 + third.substr(0, 1), true, false},
      // Anything more is not ours to cut.
      {"two records more than counted", body2 + third + third + '\x1A', false, false},
      {"a record, its end mark and more", body2 + third + '\x1A' + 'x', false, false},
      {"a whole record and a byte other than the end mark", body2 + third + 'x', false, false},
      {"garbage after the end mark", body2 + '\x1A' + "GARBAGE", false, false},
      {"two end marks", body2 + "\x1A\x1A", false, false},
      {"a tail that is no record start", body2 + "X123", false, false},
  };
  const std::string copy = "EA-GERETTET-" + storage.today.stored() + ".DBF";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(copy);
    writeFile("EA.DBF", c.file);
    if (!c.opens) {
      EXPECT_FALSE(table.open("EA.DBF"));
      EXPECT_THROW(table.goTop(), ProgramEnd);
      EXPECT_NE(handlers.lastLine().find("database required"), std::string::npos);
      table.close();
      EXPECT_EQ(readFile("EA.DBF"), c.file) << "a refused file was changed";
      continue;
    }
    ASSERT_TRUE(table.open("EA.DBF"));
    EXPECT_EQ(table.recCount(), 2u);
    EXPECT_EQ(texts(table), (std::vector<std::string>{"R1", "R2"}));
    // Dropped at once, not only when something is written.
    EXPECT_EQ(readFile("EA.DBF"), body2 + '\x1A');
    ASSERT_EQ(fs::exists(copy), c.kept);
    ASSERT_TRUE(table.uncountedTail());
    EXPECT_EQ(table.uncountedTail()->keptIn, c.kept ? copy : "");
    if (c.kept) {
      // The copy counts the record in and shows it.
      BookingTable found(storage.environment());
      ASSERT_TRUE(found.open(copy));
      EXPECT_EQ(texts(found), (std::vector<std::string>{"R1", "R2", "R3"}));
    }
    table.appendBlank();
    table.store("TEXT", "NEW");
    table.close();
    ASSERT_TRUE(table.open("EA.DBF"));
    EXPECT_EQ(texts(table), (std::vector<std::string>{"R1", "R2", "NEW"}));
    table.close();
  }
}

// --- temporary files -----------------------------------------------------------

// The names the program once used for its temporary files were predictable
// (NAME.tmp<pid>-<n>); links planted under all of them must not be followed.
TEST_F(HostileFilesTest, LinksPlantedWhereTemporaryFilesGoAreNeverFollowed) {
  makeTable(2);
  writeFile("victim", "precious");
  std::vector<std::string> planted;
  for (const char* base : {"EA.DBF", "EADAT.NTX", "DAT.MEM"})
    for (int n = 0; n < 8; ++n) {
      const std::string name =
          std::string(base) + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(n);
      fs::create_symlink("victim", name);
      planted.push_back(name);
    }
  ASSERT_TRUE(table.open("EA.DBF"));
  ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
  table.goTop();
  table.markDeleted();
  table.pack();
  table.close();
  ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM"));

  EXPECT_EQ(readFile("victim"), "precious");
  for (const char* name : {"EA.DBF", "EADAT.NTX", "DAT.MEM"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
  for (const std::string& name : planted)
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name))) << name;
  ASSERT_TRUE(table.open("EA.DBF"));
  EXPECT_EQ(texts(table), (std::vector<std::string>{"R2"}));
}

TEST_F(HostileFilesTest, TemporaryFilesAreNewUnpredictableAndBesideTheirTarget) {
  fs::create_directory("sub");
  io::FileSystem& real = io::realFileSystem();
  std::vector<std::string> names;
  std::vector<std::unique_ptr<io::File>> open;
  for (int i = 0; i < 3; ++i) {
    std::string name;
    io::Status st;
    open.push_back(real.createTemporary("sub/DAT.MEM", name, st));
    ASSERT_TRUE(open.back()) << st.text();
    EXPECT_EQ(fs::path(name).parent_path(), "sub");
    EXPECT_TRUE(io::isTemporaryName(fs::path(name).filename().string())) << name;
    EXPECT_EQ(fs::file_size(name), 0u);
    names.push_back(name);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  EXPECT_FALSE(io::isTemporaryName("DAT.MEM"));
  EXPECT_FALSE(io::isTemporaryName("DAT.MEM.tmp123-0"));
  EXPECT_FALSE(io::isTemporaryName(".tavo3-ABCDEFGHIJKL.tmp"));
  EXPECT_FALSE(io::isTemporaryName("EA.DBF.tavo3-ABCDEFGHIJK!.tmp"));
}

TEST_F(HostileFilesTest, AKilledRunsTemporaryFilesAreClearedOnceTheTableIsHeld) {
  const std::string ea = makeTable(2);
  writeFile("victim", "precious");

  // A second program that does not get the table clears nothing: the file
  // may belong to the run that holds it.
  ASSERT_TRUE(table.open("EA.DBF"));
  const std::string busy = "EADAT.NTX.tavo3-qqqqqqqqqqqq.tmp";
  writeFile(busy, "x");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StorageContext c2;
    BookingTable other(c2.environment());
    ::_exit(other.open("EA.DBF") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program opened";
  EXPECT_TRUE(fs::exists(busy)) << "cleared by a program that does not hold the table";
  table.close();
  fs::remove(busy);

  const std::vector<std::string> cleared{"EA.DBF.tavo3-AbCdEfGh1234.tmp",
                                         "DAT.MEM.tavo3-000000000000.tmp",
                                         "EADAT.NTX.tavo3-zzzzzzzzzzzz.tmp"};
  for (const std::string& n : cleared)
    writeFile(n, std::string(40, 'x'));
  const std::vector<std::string> kept{
      "EA.DBF.tavo3-BIGBIGBIGBIG.tmp",  // larger than the table: not ours
      "EA.DBF.tmp4711-0",               // another pattern
      "notes.tavo3-ABCDEFGHIJKL.txt",   // another suffix
  };
  writeFile(kept[0], std::string(ea.size() + 1, 'x'));
  writeFile(kept[1], "x");
  writeFile(kept[2], "x");
  const std::string link = "DAT.MEM.tavo3-LINKLINKLINK.tmp";  // a link, not a file
  fs::create_symlink("victim", link);

  ASSERT_TRUE(table.open("EA.DBF"));
  for (const std::string& n : cleared)
    EXPECT_FALSE(fs::exists(fs::symlink_status(n))) << n;
  for (const std::string& n : kept)
    EXPECT_TRUE(fs::exists(n)) << n;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(readFile("victim"), "precious");
}

// --- modes, owners and links ---------------------------------------------------------

TEST_F(HostileFilesTest, ARewrittenFileKeepsItsModeGroupAndOwner) {
  makeTable(2);
  ASSERT_TRUE(table.open("EA.DBF"));
  ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
  table.close();
  ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM"));
  auto pack = [this] {
    ASSERT_TRUE(table.open("EA.DBF"));
    table.goTop();
    table.markDeleted();
    table.pack();
    table.close();
  };
  auto index = [this] {
    ASSERT_TRUE(table.open("EA.DBF"));
    ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
    table.close();
  };
  auto save = [this] { ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM")); };
  struct Case {
    const char* file;
    std::function<void()> rewrite;
    mode_t mode;
  };
  const std::vector<Case> cases{
      {"EA.DBF", pack, 0660},  {"EA.DBF", pack, 0600},  {"EADAT.NTX", index, 0640},
      {"DAT.MEM", save, 0600}, {"DAT.MEM", save, 0640}, {"DAT.MEM", save, 0664},
  };
  // Root may give files away: owner and group are then kept too.
  const bool root = ::geteuid() == 0;
  const passwd* nobody = ::getpwnam("nobody");
  const group* other = ::getgrnam("nogroup");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.mode));
    ASSERT_EQ(::chmod(c.file, c.mode), 0);
    if (root && nobody && other) {
      ASSERT_EQ(::chown(c.file, nobody->pw_uid, other->gr_gid), 0);
    }
    const ino_t before = statOf(c.file).st_ino;
    c.rewrite();
    const struct stat now = statOf(c.file);
    EXPECT_NE(now.st_ino, before) << "not rewritten";
    EXPECT_EQ(now.st_mode & 07777, c.mode);
    if (root && nobody && other) {
      EXPECT_EQ(now.st_uid, nobody->pw_uid);
      EXPECT_EQ(now.st_gid, other->gr_gid);
    }
  }
  EXPECT_TRUE(leftovers().empty());
}

// A user who may not give a file its group: the file is not opened to the
// group it gets instead.
TEST_F(HostileFilesTest, AGroupThatCannotBeKeptIsNotGivenItsRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up a file of a foreign group";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ASSERT_EQ(::chmod(".", 0777), 0);
  writeFile("DAT.MEM", "old");
  // Owned by nobody, in root's group, which nobody is not a member of.
  ASSERT_EQ(::chown("DAT.MEM", nobody->pw_uid, 0), 0);
  ASSERT_EQ(::chmod("DAT.MEM", 0660), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0)
      ::_exit(3);
    const io::Status st = io::replaceFile(io::realFileSystem(), "DAT.MEM",
                                          [](io::File& f) { return f.writeAt("new", 3, 0); });
    ::_exit(st.ok() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  const struct stat now = statOf("DAT.MEM");
  EXPECT_EQ(readFile("DAT.MEM"), "new");
  EXPECT_EQ(now.st_uid, nobody->pw_uid);
  EXPECT_NE(now.st_gid, 0u);
  EXPECT_EQ(now.st_mode & 07777, 0600u);
}

TEST_F(HostileFilesTest, ALinkedFileIsReplacedWhereTheLinkPoints) {
  fs::create_directories("store/deep");
  makeTable(2, "store/deep/REAL.DBF");
  writeFile("store/REAL.MEM", "");
  fs::create_symlink("store/deep/REAL.DBF", "EA.DBF");
  // A relative link is read from its own directory; and links in a chain.
  fs::create_symlink("../REAL.MEM", "store/deep/MEM.LINK");
  fs::create_symlink("store/deep/MEM.LINK", "DAT.MEM");
  ASSERT_EQ(::chmod("store/deep/REAL.DBF", 0640), 0);

  ASSERT_TRUE(table.open("EA.DBF"));
  table.goTop();
  table.markDeleted();
  table.pack();
  table.close();
  sys.sourceName(1) = "Kasse 1";
  ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM"));

  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("EA.DBF")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("DAT.MEM")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("store/deep/MEM.LINK")));
  EXPECT_EQ(modeOf("store/deep/REAL.DBF"), 0640u);
  EXPECT_EQ(readFile("store/REAL.MEM"), systemDataBytes(sys));
  ASSERT_TRUE(table.open("store/deep/REAL.DBF"));
  EXPECT_EQ(texts(table), (std::vector<std::string>{"R2"}));
  table.close();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(leftovers("store").empty());
  EXPECT_TRUE(leftovers("store/deep").empty());
}

// --- a table replaced or removed under the open program --------------------------

TEST_F(HostileFilesTest, ATableChangedOutsideIsSavedBesideItAndTheProgramEnds) {
  const std::string original = makeTable(2);
  const std::string rescued = "EA-GERETTET-" + storage.today.stored() + ".DBF";
  struct Case {
    const char* what;
    std::function<void()> meddle;
    const char* expectEA;  // what EA.DBF must hold afterwards; nullptr: absent
  };
  const std::string other = "another program's file";
  const std::vector<Case> cases{
      {"removed", [] { fs::remove("EA.DBF"); }, nullptr},
      {"renamed away", [] { fs::rename("EA.DBF", "EA.BAK"); }, nullptr},
      {"replaced by another file",
       [&] {
         writeFile("EA.NEW", other);
         fs::rename("EA.NEW", "EA.DBF");
       },
       other.c_str()},
      {"grown by another program",
       [] {
         FILE* f = std::fopen("EA.DBF", "ab");
         std::fputs("XYZ", f);
         std::fclose(f);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("EA.DBF", original);
    fs::remove("EA.BAK");
    fs::remove(rescued);
    ASSERT_TRUE(table.open("EA.DBF"));
    table.appendBlank();
    table.store("TEXT", "NEW");
    table.sync();  // the booking is on the disk, as before every key wait
    const std::string before = readFile("EA.DBF");
    c.meddle();
    table.goTop();
    table.store("TEXT", "R1X");  // changed after the meddling
    try {
      table.sync();
      ADD_FAILURE() << "not noticed";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.status, 1);
      EXPECT_NE(e.line.find("gesichert als " + rescued), std::string::npos) << e.line;
    }
    EXPECT_THROW(table.appendBlank(), ProgramEnd);
    table.close();
    // The other program's file is left as it was.
    const std::string what = c.what;
    if (c.expectEA) {
      EXPECT_EQ(readFile("EA.DBF"), c.expectEA);
    } else if (what == "renamed away") {
      EXPECT_EQ(readFile("EA.BAK"), before);
    } else if (what == "grown by another program") {
      EXPECT_EQ(readFile("EA.DBF"), before + "XYZ");
    }
    // Everything the program held, the change after the meddling included.
    ASSERT_TRUE(fs::exists(rescued));
    EXPECT_EQ(modeOf(rescued), 0600u);
    BookingTable saved(environment());
    ASSERT_TRUE(saved.open(rescued));
    EXPECT_EQ(texts(saved), (std::vector<std::string>{"R1X", "R2", "NEW"}));
    saved.close();
    const std::string bytes = readFile(rescued);
    EXPECT_EQ(bytes.size(), kHeader + 3 * kRecord + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(bytes[4], 3);
  }
}

TEST_F(HostileFilesTest, TheSavedTableNeverReplacesAnExistingFile) {
  makeTable(1);
  const std::string first = "EA-GERETTET-" + storage.today.stored() + ".DBF";
  const std::string second = "EA-GERETTET-" + storage.today.stored() + "-2.DBF";
  writeFile(first, "an earlier rescue");
  ASSERT_TRUE(table.open("EA.DBF"));
  fs::remove("EA.DBF");
  try {
    table.sync();
    ADD_FAILURE() << "not noticed";
  } catch (const ProgramEnd& e) {
    EXPECT_NE(e.line.find("gesichert als " + second), std::string::npos) << e.line;
  }
  table.close();
  EXPECT_EQ(readFile(first), "an earlier rescue");
  BookingTable saved(environment());
  ASSERT_TRUE(saved.open(second));
  EXPECT_EQ(texts(saved), (std::vector<std::string>{"R1"}));
}

TEST_F(HostileFilesTest, AReorganisationDoesNotReplaceATableReplacedOutside) {
  makeTable(2);
  ASSERT_TRUE(table.open("EA.DBF"));
  table.goTop();
  table.markDeleted();
  writeFile("EA.NEW", "another program's file");
  fs::rename("EA.NEW", "EA.DBF");
  EXPECT_THROW(table.pack(), ProgramEnd);
  table.close();
  EXPECT_EQ(readFile("EA.DBF"), "another program's file");
}

// --- growth ------------------------------------------------------------------------

// Appending must not move the records read at open (a whole copy of the
// table for each growth step), and a reorganisation after appends keeps
// records from both places in order.
TEST_F(HostileFilesTest, AppendingLeavesTheRecordsReadAtOpenWhereTheyAre) {
  makeTable(3);
  {
    io::Status st;
    std::string why;
    auto f = dbf::DbfFile::open(io::realFileSystem(), "EA.DBF", st, why);
    ASSERT_TRUE(f) << why;
    const char* first = f->record(1);
    const char* last = f->record(3);
    for (int i = 0; i < 20000; ++i)
      f->appendBlank();
    EXPECT_EQ(f->record(1), first);
    EXPECT_EQ(f->record(3), last);
    EXPECT_EQ(f->count(), 20003u);
    EXPECT_EQ(f->record(20003)[0], ' ');
  }
  ASSERT_TRUE(table.open("EA.DBF"));
  for (int i = 4; i <= 12000; ++i) {
    table.appendBlank();
    table.store("TEXT", "R" + std::to_string(i));
  }
  // Marks among the records read at open and among the appended ones.
  std::vector<std::string> expected;
  for (table.goTop(); !table.eof(); table.skip()) {
    const std::string t = trim(table.text("TEXT"));
    const int n = std::stoi(t.substr(1));
    if (n % 3 == 0 || n == 2)
      table.markDeleted();
    else
      expected.push_back(t);
  }
  table.pack();
  EXPECT_EQ(texts(table), expected);
  for (int i = 0; i < 5; ++i) {
    table.appendBlank();
    table.store("TEXT", "A" + std::to_string(i));
    expected.push_back("A" + std::to_string(i));
  }
  table.close();
  ASSERT_TRUE(table.open("EA.DBF"));
  EXPECT_EQ(texts(table), expected);
  const std::string bytes = readFile("EA.DBF");
  EXPECT_EQ(bytes.size(), kHeader + expected.size() * kRecord + 1);
}

}  // namespace
}  // namespace tavo3::test
