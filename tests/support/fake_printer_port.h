// FakePrinterPort: a printer for tests. Status bytes are played from a
// script, writes fail on demand, and every byte taken is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "ui/devices/printer_port.h"

namespace tavo3::test {

class FakePrinterPort : public PrinterPort {
 public:
  // One status per call; when the script is used up, `steadyStatus`.
  std::deque<std::uint8_t> statusScript;
  std::uint8_t steadyStatus = kPrinterReady;
  // Numbers (from 0) of the write calls that fail.
  std::set<std::size_t> failingWrites;
  // Number of endOfReport calls (from 0) that fail.
  std::set<int> failingEnds;

  // What missingProgram() answers.
  std::string missing;

  std::string taken;
  std::size_t writeCalls = 0;
  int statusCalls = 0;
  int ends = 0;
  int drops = 0;

  std::uint8_t status() override {
    ++statusCalls;
    if (statusScript.empty()) return steadyStatus;
    std::uint8_t s = statusScript.front();
    statusScript.pop_front();
    return s;
  }
  bool write(std::uint8_t byte) override {
    if (failingWrites.count(writeCalls++)) return false;
    taken.push_back(static_cast<char>(byte));
    return true;
  }
  bool endOfReport() override { return !failingEnds.count(ends++); }
  void dropReport() override { ++drops; }
  std::string missingProgram() override { return missing; }
};

}  // namespace tavo3::test
