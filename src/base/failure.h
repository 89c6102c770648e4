// What a part below the screens answers when a step fails, instead of
// acting on it: the kind of handler the failure goes to and the words of its
// error line. The layer that knows the run hands it to the handlers
// (base/handlers.h); nothing here ends the program.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tavo3 {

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

}  // namespace tavo3
