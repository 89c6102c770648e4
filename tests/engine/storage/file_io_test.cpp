// The file seam's reads: readAt on the real and the failing file system,
// and readWhole, which start-up uses for the table.
#include "engine/storage/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

TEST(FileSeamReads, ReadAtAndReadWholeGiveTheFileOnBothFileSystems) {
  TempDir dir;
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131 + 7);
  writeFile("f.bin", bytes);
  writeFile("empty.bin", "");

  io::FailingFileSystem failing(io::realFileSystem(), 1, EIO, true);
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
      std::size_t n = 99;
      ASSERT_TRUE(f->readAt(got.data(), c.n, c.offset, n).ok());
      ASSERT_EQ(n, c.expected) << c.offset;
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
    ASSERT_TRUE(io::readWhole(*e, whole, size).ok());
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(failing.mutations(), 0) << "reads never count as mutations";
}

}  // namespace
}  // namespace tavo3::test
