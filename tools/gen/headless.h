// What a run of the engine without a user needs: error handlers that end the
// run with an exception, the environment the tables and files work in, and
// a working directory for the length of a scope. The generator, its test
// and the benchmarks share them; none of it draws.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/cp437.h"
#include "base/handlers.h"

namespace tavo3::gen {

// Every failure ends the run: a std::runtime_error with `prefix` and the
// reason, in UTF-8.
class ThrowingHandlers : public ErrorHandlers {
 public:
  explicit ThrowingHandlers(std::string prefix) : prefix_(std::move(prefix)) {}

  void undefError(const Where&, std::string_view i, std::string_view n) override {
    fail(std::string(i) + " " + std::string(n));
  }
  void miscError(const Where&, std::string_view i) override { fail(i); }
  bool openError(const Where&, std::string_view cmd, std::string_view file) override {
    fail("cannot " + std::string(cmd) + " " + std::string(file));
  }
  void dbError(const Where&, std::string_view i) override { fail(i); }
  bool printError(const Where&) override { fail("printer"); }

 private:
  [[noreturn]] void fail(std::string_view what) const {
    throw std::runtime_error(prefix_ + cp437::toUtf8(what));
  }
  std::string prefix_;
};

// The environment of a run without a screen: the given handlers and clock,
// and a location the run sets for its error lines.
class HeadlessEnvironment {
 public:
  HeadlessEnvironment(ErrorHandlers& handlers, const Clock& clock, std::string proc)
      : handlers_(handlers), clock_(clock), where_{std::move(proc), 0} {}
  HeadlessEnvironment(const HeadlessEnvironment&) = delete;
  HeadlessEnvironment& operator=(const HeadlessEnvironment&) = delete;

  Where& where() { return where_; }
  Environment environment() {
    return Environment{[this]() -> ErrorHandlers& { return handlers_; },
                       [this]() -> const Where& { return where_; },
                       [this] { return clock_.today(); }};
  }

 private:
  ErrorHandlers& handlers_;
  const Clock& clock_;
  Where where_;
};

// Works in `dir` for as long as it lives: the program's file names are
// relative to the current directory.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace tavo3::gen
