// The end of a tmux session: a program that does not end when its terminal
// is closed fails its test, and it is killed and reaped with everything it
// started in its terminal, so no test leaves a process running behind it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/story_helpers.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;

int pidIn(const fs::path& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

// Gone or a zombie no one has reaped yet.
bool ended(int pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  stat >> pidField >> name >> state;
  return state == "Z";
}

TEST(SessionEnd, AProgramThatOutlivesItsTerminalFailsTheTestAndIsKilled) {
  test::TempDir dir;
  // A program that takes no notice of the hang-up, with a child of its own.
  const fs::path program = dir.path() / "deaf";
  test::writeFile(program, "#!/bin/sh\ntrap '' HUP\nsleep 1000 &\necho $! > '" +
                               (dir.path() / "child.pid").string() + "'\necho $$ > '" +
                               (dir.path() / "program.pid").string() +
                               "'\necho bereit\nwhile :; do sleep 1; done\n");
  fs::permissions(program, fs::perms::owner_all);
  int pid = 0, child = 0;
  EXPECT_NONFATAL_FAILURE(
      {
        test::TmuxSession s(
            test::TmuxSession::Options{dir.path(), {}, program.string(), 80, 25, {}});
        ASSERT_TRUE(s.waitFor("bereit")) << s.dump();
        pid = pidIn(dir.path() / "program.pid");
        child = pidIn(dir.path() / "child.pid");
      },
      "the program outlived its terminal");
  ASSERT_GT(pid, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ended(pid));
  EXPECT_TRUE(ended(child));
}

// A program that ends on the hang-up passes without a word.
TEST(SessionEnd, AProgramThatEndsWithItsTerminalPasses) {
  test::TempDir dir;
  int pid = 0;
  {
    test::TmuxSession s(dir.path());
    ASSERT_TRUE(s.waitFor("VERSION 1.21", 24)) << s.dump();
    pid = test::programIn(dir.path());
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ended(pid));
}

}  // namespace
}  // namespace tavo3
