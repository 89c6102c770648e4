// CursesTerminal: the real terminal through ncursesw. The only unit that
// includes <curses.h>. Restores the terminal in its destructor.
#pragma once

#include <memory>
#include <optional>

#include "ui/terminal/terminal.h"

namespace tavo3 {

class CursesTerminal : public Terminal {
 public:
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void show(const Screen& screen) override;
  std::optional<Key> readKey(int timeoutMs) override;
  void flushKeys() override;
  std::optional<Key> pollKey() override;
  bool isColor() const override;

  // Ends curses mode (idempotent); the destructor calls it too.
  void restore();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Set by SIGHUP / SIGTERM; the key wait turns it into an orderly end.
bool hangupRequested();
void installSignalHandlers();

}  // namespace tavo3
