// The file seam: readAt and readWhole (which start-up uses for the table) on
// the real and the failing file system; names, directories, appends and
// links; and that the failing file system counts every mutation.
#include "storage/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/failing_file_system.h"
#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

TEST(FileSeamReads, ReadAtAndReadWholeGiveTheFileOnBothFileSystems) {
  TempDir dir;
  std::string bytes(70000, '\0');
  // As 131 is odd, any 256 bytes in a row are all different. A read from the wrong place therefore
  // shows, unless it is off by a multiple of 256.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131 + 7);
  writeFile("f.bin", bytes);
  writeFile("empty.bin", "");

  // Set to fail at the first mutation, so a read wrongly counted as one would fail in the loop.
  FailingFileSystem failing(io::realFileSystem(), 1, EIO, true);
  for (io::FileSystem* fs : {&io::realFileSystem(), static_cast<io::FileSystem*>(&failing)}) {
    io::Status st;
    auto f = fs->open("f.bin", io::OpenMode::Read, st);
    ASSERT_TRUE(f) << st.text();

    struct Case {
      std::uint64_t offset;
      std::size_t n, expected;
    };
    // Inside, up to the end, past the end, at the end, beyond it.
    for (const Case c : {Case{0, 10, 10}, Case{65530, 4470, 4470}, Case{69990, 100, 10},
                         Case{70000, 5, 0}, Case{80000, 5, 0}}) {
      std::string got(c.n, 'x');
      // No case expects 99, so a readAt that forgets to set the count is noticed.
      std::size_t n = 99;
      ASSERT_TRUE(f->readAt(got.data(), c.n, c.offset, n).ok());
      ASSERT_EQ(n, c.expected) << c.offset;
      // The offset is held to the size because substr throws when it starts past the end, as it
      // would for 80000.
      EXPECT_EQ(got.substr(0, n), bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), n));
      EXPECT_EQ(got.substr(n), std::string(c.n - n, 'x')) << "bytes past the end left alone";
    }

    std::unique_ptr<char[]> whole;
    std::size_t size = 0;
    ASSERT_TRUE(io::readWhole(*f, whole, size).ok());
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(whole.get(), bytes.data(), size), 0);

    auto e = fs->open("empty.bin", io::OpenMode::Read, st);
    ASSERT_TRUE(e);
    // The size still holds 70000 from the read before, so it must be set to 0 even when there is
    // nothing to read.
    ASSERT_TRUE(io::readWhole(*e, whole, size).ok());
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(failing.mutations(), 0) << "reads never count as mutations";
}

std::string readAllOf(io::FileSystem& fs, const std::string& path) {
  io::Status st;
  auto f = fs.open(path, io::OpenMode::Read, st);
  // A failed open comes back as text in angle brackets, so the comparison in the test fails and
  // shows the reason.
  if (!f) return "<" + st.text() + ">";
  std::vector<char> bytes;
  EXPECT_TRUE(f->readAll(bytes).ok());
  return std::string(bytes.begin(), bytes.end());
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // Uses lstat, so a link would give its own mode and not that of its target.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(FileSeamNames, RenamesExchangesDirectoriesAndLinksRefused) {
  TempDir dir;
  io::FileSystem& fs = io::realFileSystem();
  writeFile("a", "A");
  writeFile("b", "B");
  writeFile("c", "C");

  EXPECT_EQ(fs.renameNoReplace("a", "b").err, EEXIST) << "a taken name is never replaced";
  EXPECT_EQ(readAllOf(fs, "b"), "B");
  ASSERT_TRUE(fs.renameNoReplace("a", "d").ok());
  EXPECT_FALSE(fs.exists("a"));
  EXPECT_EQ(readAllOf(fs, "d"), "A");

  ASSERT_TRUE(fs.exchange("b", "c").ok());
  EXPECT_EQ(readAllOf(fs, "b"), "C");
  EXPECT_EQ(readAllOf(fs, "c"), "B");
  // An exchange needs both names to exist; it does not turn into a plain rename.
  EXPECT_EQ(fs.exchange("b", "missing").err, ENOENT);

  ::chmod("c", 0640);
  ASSERT_TRUE(fs.createDirectory("out", "c").ok());
  // The 0640 of c lets owner and group read, so these two also get the search bit: 0640 + 0110 =
  // 0750. Others may not read and get nothing.
  EXPECT_EQ(modeOf("out"), 0750u) << "the model's bits, searchable where readable";
  EXPECT_EQ(fs.createDirectory("out", "c").err, EEXIST);
  ASSERT_TRUE(fs.rename("d", "out/d").ok());
  // The old entry shows that list replaces what the vector held and does not add to it.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(fs.list("out", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"d"});
  EXPECT_EQ(fs.removeDirectory("out").err, ENOTEMPTY);
  ASSERT_TRUE(fs.remove("out/d").ok());
  ASSERT_TRUE(fs.removeDirectory("out").ok());
  EXPECT_FALSE(fs.exists("out"));
  // The path is that of a file; the call takes it to mean the directory the file stands in.
  EXPECT_TRUE(fs.syncDirectory("b").ok());

  std::filesystem::create_symlink("b", "link");
  io::Status st;
  EXPECT_FALSE(fs.open("link", io::OpenMode::ReadNoLink, st));
  EXPECT_EQ(st.err, ELOOP);
  EXPECT_FALSE(fs.open("link", io::OpenMode::Append, st));
  EXPECT_EQ(st.err, ELOOP);
  EXPECT_TRUE(fs.open("link", io::OpenMode::Read, st)) << "plain reads follow links";
}

TEST(FileSeamNames, AppendsGoToTheEndAndNewFilesTakeTheModelsAccess) {
  TempDir dir;
  io::FileSystem& fs = io::realFileSystem();
  io::Status st;
  auto f = fs.open("log", io::OpenMode::AppendNew, st);
  ASSERT_TRUE(f) << st.text();
  EXPECT_EQ(modeOf("log"), 0600u);
  EXPECT_FALSE(fs.open("log", io::OpenMode::AppendNew, st));
  EXPECT_EQ(st.err, EEXIST);
  ASSERT_TRUE(f->append("one\n", 4).ok());
  auto g = fs.open("log", io::OpenMode::Append, st);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->append("two\n", 4).ok());
  // The first handle last wrote up to byte 4, and the second has since moved the end to 8. A
  // handle that kept its own position would overwrite "two".
  ASSERT_TRUE(f->append("three\n", 6).ok()) << "the end as it is at the write";
  EXPECT_EQ(readAllOf(fs, "log"), "one\ntwo\nthree\n");

  writeFile("model", "");
  ::chmod("model", 0640);
  ASSERT_TRUE(fs.matchAccess(*f, "model").ok());
  EXPECT_EQ(modeOf("log"), 0640u);
  // A missing model counts as success and leaves the mode alone, as the next check shows.
  ASSERT_TRUE(fs.matchAccess(*f, "no-such-model").ok()) << "nothing to copy from";
  EXPECT_EQ(modeOf("log"), 0640u);

  auto plain = fs.open("model", io::OpenMode::ReadWrite, st);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->writeAt("xy", 2, 0).ok());
  // On a handle not opened for appending, append must still find the end: after two bytes at 0 the
  // third lands at 2.
  ASSERT_TRUE(plain->append("z", 1).ok());
  EXPECT_EQ(readAllOf(fs, "model"), "xyz");
}

TEST(FileSeamNames, AFifoOpensWithoutWaitingAndIsNoRegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  writeFile("plain", "x");
  io::Status st;
  // Opening a pipe for reading normally waits for a writer. There is none here, so an open that
  // waited would hang the test.
  auto fifo = io::realFileSystem().open("pipe", io::OpenMode::Read, st);
  ASSERT_TRUE(fifo) << st.text();
  EXPECT_FALSE(fifo->regular());
  EXPECT_TRUE(io::realFileSystem().open("plain", io::OpenMode::Read, st)->regular());
}

TEST(FailingFileSystem, CountsAndFailsEveryMutatingOperation) {
  TempDir dir;
  writeFile("a", "A");
  writeFile("b", "B");
  // Each step is one mutation; failing it leaves the file system as it was.
  struct Step {
    const char* name;
    std::function<io::Status(io::FileSystem&)> run;
  };
  // The order matters in the counting run, where each step works on what the earlier ones left:
  // the exchange needs the c that the rename before it made.
  const std::vector<Step> steps = {
      {"append-new",
       [](io::FileSystem& fs) {
         io::Status st;
         // Here the open itself is the mutation, because it creates the file.
         return fs.open("n", io::OpenMode::AppendNew, st) ? io::Status::success() : st;
       }},
      {"append",
       [](io::FileSystem& fs) {
         io::Status st;
         // Opening an existing file must not count, or this step would add two mutations and not
         // one.
         auto f = fs.open("a", io::OpenMode::Append, st);
         return f->append("+", 1);
       }},
      {"rename-no-replace", [](io::FileSystem& fs) { return fs.renameNoReplace("b", "c"); }},
      {"exchange", [](io::FileSystem& fs) { return fs.exchange("a", "c"); }},
      {"directory", [](io::FileSystem& fs) { return fs.createDirectory("d", "a"); }},
      {"directory-sync", [](io::FileSystem& fs) { return fs.syncDirectory("a"); }},
  };
  // With 0 no failure is set, so this one only counts.
  FailingFileSystem counting(io::realFileSystem(), 0, EIO);
  for (const Step& s : steps) {
    const long before = counting.mutations();
    EXPECT_TRUE(s.run(counting).ok()) << s.name;
    EXPECT_EQ(counting.mutations(), before + 1) << s.name;
  }
  // The append made a hold "A+", the rename moved "B" to c, and the exchange swapped the two.
  EXPECT_EQ(readAllOf(io::realFileSystem(), "c"), "A+");
  // The steps now run where they have already been done: n and d exist and b is gone. Really
  // carried out, those would give EEXIST or ENOENT, so ENOSPC shows that the failure comes before
  // the real call.
  for (const Step& s : steps) {
    // A new one for each step, so that the step's own mutation is the first and the one that
    // fails.
    FailingFileSystem failing(io::realFileSystem(), 1, ENOSPC);
    EXPECT_EQ(s.run(failing).err, ENOSPC) << s.name;
    EXPECT_TRUE(failing.fired());
  }
}

}  // namespace
}  // namespace tavo3::test
