// The seam between the parts below the screens and the run-time error
// handlers. A part below never decides alone what a failure means: it
// answers a Failure (or a Result that may hold one), and the layer that
// knows the run hands it to these handlers.
// The program's implementation lives in errors/; ending the program is the
// ProgramEnd exception, caught in main, so files and terminal close in order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/date.h"

namespace tavo3 {

// Where a failure arose: the program's procedure name (EIN, WIR, ...) and a
// location number within it.
struct Where {
  std::string proc = "TAVO3";
  int line = 0;
};

// The error line of a failure at `w`: "Proc EIN line 12, <info>", and a
// blank and `name` after it when one is given (an undefined identifier).
std::string errorLine(const Where& w, std::string_view info, std::string_view name = {});
// What row 0 shows while Alt-C pauses the program at `w`:
// "proc EIN line 12, paused...".
std::string pauseLine(const Where& w);

// Thrown to end the program. `line` is the error line shown on row 0 (empty
// for a normal end); main writes it to stderr after the terminal is restored.
struct ProgramEnd {
  int status = 0;
  std::string line;
};

// A failure a part below the screens answers instead of acting on it: the
// kind of handler it goes to and the words of its error line ("disk full",
// "type mismatch", "undefined identifier" and the name). A file that cannot
// be opened or created is Unopened: the command in `info` ("USE", "CREATE",
// "INDEX") and the file in `name`, for the open-error dialog, which may ask
// for the command again.
struct [[nodiscard]] Failure {
  enum class Kind : unsigned char { None, Database, Undefined, Misc, Unopened };
  Kind kind = Kind::None;
  std::string info;
  std::string name;

  bool ok() const { return kind == Kind::None; }
  static Failure database(std::string info) { return {Kind::Database, std::move(info), {}}; }
  static Failure undefined(std::string info, std::string name) {
    return {Kind::Undefined, std::move(info), std::move(name)};
  }
  static Failure misc(std::string info) { return {Kind::Misc, std::move(info), {}}; }
  static Failure unopened(std::string command, std::string file) {
    return {Kind::Unopened, std::move(command), std::move(file)};
  }
};

// A value read below the screens, or the failure that kept it from being
// read (then the value is T's empty one). Success carries no failure text,
// so reads in loops over many records stay cheap.
template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit both ways, so a read returns either as it stands.
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure failure) {                      // NOLINT(google-explicit-constructor)
    if (!failure.ok()) failure_ = std::move(failure);
  }

  bool ok() const { return !failure_; }
  // The failure; an empty one when the read succeeded.
  Failure failure() const { return failure_ ? *failure_ : Failure{}; }
  const T& operator*() const { return value_; }
  T& operator*() { return value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  std::optional<Failure> failure_;
};

class ErrorHandlers {
 public:
  virtual ~ErrorHandlers() = default;
  // Hands a failure to its handler (a table failure to dbError, an undefined
  // name to undefError, the rest to miscError) and ends the program with its
  // error line. An unopened file is the open-error dialog's, not this.
  [[noreturn]] void endWith(const Where& w, const Failure& f);
  // These two write the error line and end the program (throw ProgramEnd).
  virtual void undefError(const Where& w, std::string_view info, std::string_view name) = 0;
  virtual void miscError(const Where& w, std::string_view info) = 0;
  // A file cannot be opened or created. false: skip the command, go on.
  virtual bool openError(const Where& w, std::string_view command, std::string_view file) = 0;
  // Writes the error line; the engine ends the program after it returns.
  virtual void dbError(const Where& w, std::string_view info) = 0;
  // A printer write failed. true: write again from the failed byte. Ending
  // the program (answer JA) throws ProgramEnd.
  virtual bool printError(const Where& w) = 0;
};

// What an engine part that is not the screen needs of the run around it:
// the error handlers, where the program is (for error lines), today's date.
// The console supplies one; the companion programs make their own.
struct Environment {
  std::function<ErrorHandlers&()> handlers;
  std::function<const Where&()> where;
  std::function<Date()> today;
};

}  // namespace tavo3
