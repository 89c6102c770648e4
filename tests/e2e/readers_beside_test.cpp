// The checker and the exports beside a running tavo3: while the shop owner
// books, changes and deletes (the second deletion reorganises), a checker
// and two exports run over and over in the same directory. Each finds the
// books as they stood at one of the program's key waits: no false finding,
// and no reader refuses another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/story_helpers.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;

using Ran = test::CommandRun;
const auto run = test::runCommand;

// Runs `command` until `stop`, keeping every run that did not end with 0.
class Loop {
 public:
  Loop(std::string command, const std::atomic<bool>& stop)
      : thread_([this, command, &stop] {
          while (!stop.load()) {
            Ran r = run(command);
            ++runs_;
            if (r.status != 0) {
              std::lock_guard lock(mutex_);
              failures_.push_back(std::to_string(r.status) + ": " + r.out);
            }
          }
        }) {}
  void join() { thread_.join(); }
  int runs() const { return runs_.load(); }
  std::vector<std::string> failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::atomic<int> runs_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> failures_;
  std::thread thread_;
};

TEST(ReadersBesideTheProgramE2E, ACheckerAndTwoExportsWhileBookingFindNothingFalse) {
  test::TempDir dir;
  SystemData sys = test::oneRegister();
  sys.KZAEHL = Number::integer(24);  // the second deletion reorganises
  test::writeSystemData(dir.path(), sys);
  test::TmuxSession s(dir.path());
  test::Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  shop.book("", 'S', "ERLOES", "1", "1");

  const std::string d = "'" + dir.path().string() + "'";
  const fs::path out = dir.path().parent_path() / (dir.path().filename().string() + "-out");
  fs::create_directories(out);
  const std::string o = "'" + out.string() + "'";
  std::atomic<bool> stop{false};
  Loop checker(std::string(TAVO3_PRUEFEN) + " " + d, stop);
  Loop sqlite(std::string(TAVO3_EXPORT) + " sqlite -C " + d + " -o " + o + "/b.sqlite", stop);
  Loop csv(std::string(TAVO3_EXPORT) + " csv -C " + d + " -o " + o + "/b.csv", stop);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  int booked = 1;
  while (std::chrono::steady_clock::now() < until || booked < 12) {
    shop.book("", 'S', "ERLOES", std::to_string(100 + booked), "1");
    ++booked;
    if (booked % 5 == 0) shop.changeAmount(std::to_string(booked) + ",50");
  }
  shop.deleteCurrent("j");
  shop.deleteCurrent("j");  // the 26th: the table is packed and renamed
  shop.book("", 'S', "ERLOES", "7", "1");
  stop = true;
  checker.join();
  sqlite.join();
  csv.join();
  shop.closeFolder(true);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();

  for (const Loop* l : {&checker, &sqlite, &csv}) {
    EXPECT_GE(l->runs(), 5);
    for (const std::string& f : l->failures())
      ADD_FAILURE() << f;
  }
  const Ran after = run(std::string(TAVO3_PRUEFEN) + " " + d);
  EXPECT_EQ(after.status, 0) << after.out;
  fs::remove_all(out);
}

}  // namespace
}  // namespace tavo3
