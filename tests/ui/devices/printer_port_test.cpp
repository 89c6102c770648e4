// The printer provisions: spooler jobs through a stand-in lp command, the
// device and file printers, the status conversion and the spooler text.
#include "ui/devices/printer_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;

bool writeAll(PrinterPort& port, std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (!port.write(b)) return false;
  }
  return true;
}

TEST(PrinterStatus, LinuxDriverStatusInBiosForm) {
  struct Case {
    const char* name;
    int raw;
    bool usb;
    std::uint8_t bios;
  };
  const Case cases[] = {
      // Parallel port: raw bit 7 is already "not busy", bits 6 and 3 are
      // active low.
      {"idle and selected", 0xD8, false, 0x90},
      {"acknowledge pulse", 0x98, false, 0xD0},
      {"busy", 0x58, false, 0x10},
      {"out of paper", 0xF8, false, 0xB0},
      {"off line", 0xC8, false, 0x80},
      {"error line", 0xD0, false, 0x98},
      {"reserved low bits ignored", 0xDF, false, 0x90},
      // USB printers give only paper empty, select and not-error.
      {"usb ready", 0x18, true, 0x90},
      {"usb ready, stray high bits", 0x58, true, 0x90},
      {"usb out of paper", 0x38, true, 0xB0},
      {"usb error", 0x10, true, 0x98},
      {"usb off line", 0x08, true, 0x80},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(biosStatusFromLinux(c.raw, c.usb), c.bios) << c.name;
  }
}

TEST(PrinterStatus, SpoolerTextIsUtf8WithControlBytesKept) {
  EXPECT_EQ(spoolerText(std::string("GESAMT\x9A"
                                    "BERSICHT\r\n\f\r",
                                    19)),
            "GESAMTÜBERSICHT\r\n\f\r");
  EXPECT_EQ(spoolerText(std::string("a\0b\x81\xC4", 5)), "abü─");
}

// A stand-in lp in a temporary directory: records its arguments and its
// standard input, exits with the given status.
class Spooler : public ::testing::Test {
 protected:
  void makeLp(int exitStatus, bool readInput = true) {
    std::string script =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir.path() / "args").string() + "'\n";
    if (readInput) script += "cat > '" + (dir.path() / "job").string() + "'\n";
    script += "exit " + std::to_string(exitStatus) + "\n";
    test::writeFile(lp, script);
    fs::permissions(lp, fs::perms::owner_all);
  }
  std::string args() const { return test::readFile(dir.path() / "args"); }
  std::string job() const { return test::readFile(dir.path() / "job"); }

  test::TempDir dir;
  fs::path lp = dir.path() / "lp";
};

TEST_F(Spooler, OneJobPerReportInUtf8WithTheQueueAsOneArgument) {
  makeLp(0);
  // Shell syntax in the queue name stays a plain argument.
  auto port = makeSpoolerPrinter("Büro; touch hacked $(touch hacked2)", lp.string());
  EXPECT_EQ(port->status(), kPrinterReady);
  ASSERT_TRUE(writeAll(*port, "\r\n  KASSE \x9A\xFE\f\r"));
  EXPECT_FALSE(fs::exists(dir.path() / "job")) << "nothing is submitted before the end";
  ASSERT_TRUE(port->endOfReport());
  EXPECT_EQ(job(), "\r\n  KASSE Ü■\f\r");
  EXPECT_EQ(args(), "-d\nBüro; touch hacked $(touch hacked2)\n");
  EXPECT_FALSE(fs::exists(dir.path() / "hacked"));
  EXPECT_FALSE(fs::exists(dir.path() / "hacked2"));

  // The next report is a job of its own.
  ASSERT_TRUE(writeAll(*port, "X\f\r"));
  ASSERT_TRUE(port->endOfReport());
  EXPECT_EQ(job(), "X\f\r");
}

TEST_F(Spooler, DefaultQueueGivesNoArguments) {
  makeLp(0);
  auto port = makeSpoolerPrinter("", lp.string());
  ASSERT_TRUE(writeAll(*port, "A"));
  ASSERT_TRUE(port->endOfReport());
  EXPECT_EQ(args(), "\n");  // printf with no arguments prints one empty line
  EXPECT_EQ(job(), "A");
}

TEST_F(Spooler, FailedJobIsKeptForTheNextTryAndCanBeDropped) {
  makeLp(1);
  auto port = makeSpoolerPrinter("", lp.string());
  ASSERT_TRUE(writeAll(*port, "PAGE\f\r"));
  EXPECT_FALSE(port->endOfReport());
  makeLp(0);
  ASSERT_TRUE(port->endOfReport());
  EXPECT_EQ(job(), "PAGE\f\r");

  makeLp(1);
  ASSERT_TRUE(writeAll(*port, "LOST"));
  EXPECT_FALSE(port->endOfReport());
  port->dropReport();
  makeLp(0);
  fs::remove(dir.path() / "job");
  EXPECT_TRUE(port->endOfReport());
  EXPECT_FALSE(fs::exists(dir.path() / "job")) << "a dropped job is not submitted";
}

TEST_F(Spooler, SpoolerThatReadsNothingFailsWithoutKillingUs) {
  makeLp(0, /*readInput=*/false);
  auto port = makeSpoolerPrinter("", lp.string());
  // More than a pipe holds, so the writer meets the closed pipe.
  ASSERT_TRUE(writeAll(*port, std::string(1 << 20, 'x')));
  EXPECT_FALSE(port->endOfReport());
}

TEST_F(Spooler, MissingCommandIsNotReadyAndFails) {
  auto port = makeSpoolerPrinter("", (dir.path() / "no-such-lp").string());
  EXPECT_NE(port->status(), kPrinterReady);
  ASSERT_TRUE(writeAll(*port, "A"));
  EXPECT_FALSE(port->endOfReport());

  test::writeFile(dir.path() / "not-executable", "#!/bin/sh\n");
  EXPECT_NE(makeSpoolerPrinter("", (dir.path() / "not-executable").string())->status(),
            kPrinterReady);
}

TEST_F(Spooler, SettingChoosesTheSpoolerAndItsQueue) {
  makeLp(0);
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str(), 1);
  struct Case {
    const char* setting;
    std::string args;
  };
  const std::vector<Case> cases = {
      {nullptr, "\n"}, {"", "\n"}, {"lp", "\n"}, {"lp:", "\n"}, {"lp:Etage 2", "-d\nEtage 2\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    auto port = makePrinterPort(c.setting);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->status(), kPrinterReady);
    ASSERT_TRUE(writeAll(*port, "J"));
    ASSERT_TRUE(port->endOfReport());
    EXPECT_EQ(args(), c.args);
  }
  ::setenv("PATH", saved.c_str(), 1);
}

TEST(FilePrinter, AppendsRawBytesToAFileCreatedWhenMissing) {
  test::TempDir dir;
  const fs::path file = dir.path() / "druck.txt";
  {
    auto port = makePrinterPort(file.string().c_str());
    EXPECT_EQ(port->status(), kPrinterReady);
    ASSERT_TRUE(writeAll(*port, "ERST\x9A\f\r"));
    ASSERT_TRUE(port->endOfReport());
  }
  EXPECT_EQ(test::readFile(file), "ERST\x9A\f\r");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  {
    auto port = makePrinterPort(file.string().c_str());
    ASSERT_TRUE(writeAll(*port, "ZWEI"));
  }  // what is pending is written when the port goes away
  EXPECT_EQ(test::readFile(file), "ERST\x9A\f\rZWEI");
}

// Byte by byte and in blocks (as the console sends a text) alike.
TEST(FilePrinter, FailedBlockIsWrittenAgainFromItsFirstUnwrittenByte) {
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "blocks" : "bytes");
    test::TempDir dir;
    // The folder is missing at first, so the file cannot be opened.
    const fs::path file = dir.path() / "later" / "out.prn";
    auto port = makeFilePrinter(file.string());
    std::string stream;
    for (std::size_t i = 0; i < kFilePrinterBlock + 904; ++i)
      stream.push_back(static_cast<char>('a' + i % 26));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t i = 0;
    int failures = 0;
    while (i < stream.size()) {
      if (blocks) {
        // 700 at a time: blocks that straddle the port's own.
        const std::size_t n = std::min<std::size_t>(700, stream.size() - i);
        const std::size_t taken = port->writeBlock(bytes + i, n);
        i += taken;
        if (taken == n) continue;
      } else if (port->write(bytes[i])) {
        ++i;
        continue;
      }
      ++failures;
      fs::create_directory(dir.path() / "later");  // "the printer is on again"
    }
    EXPECT_EQ(failures, 1);
    ASSERT_TRUE(port->endOfReport());
    EXPECT_EQ(test::readFile(file), stream);
  }
}

TEST(FilePrinter, WriteFailureIsReported) {
  auto port = makeFilePrinter("/dev/full");
  EXPECT_EQ(port->status(), kPrinterReady);
  EXPECT_FALSE(writeAll(*port, std::string(kFilePrinterBlock + 10000, 'x')));
  EXPECT_FALSE(port->endOfReport());
  port->dropReport();
  EXPECT_TRUE(port->endOfReport());
}

TEST(DevicePrinter, OneWritePerByteAndReadyWithoutPrinterStatus) {
  // Chosen by the setting because it is a character device: the very first
  // byte fails, which a buffering file printer would not report.
  auto full = makePrinterPort("/dev/full");
  EXPECT_EQ(full->status(), kPrinterReady);
  EXPECT_FALSE(full->write('x'));

  auto null = makePrinterPort("/dev/null");
  EXPECT_EQ(null->status(), kPrinterReady);
  EXPECT_TRUE(writeAll(*null, "\r\nA\f\r"));
  EXPECT_TRUE(null->endOfReport());

  auto missing = makeDevicePrinter("/dev/no-such-printer-here");
  EXPECT_NE(missing->status(), kPrinterReady);
  EXPECT_FALSE(missing->write('x'));
}

}  // namespace
}  // namespace tavo3
