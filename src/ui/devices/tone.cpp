// The Linux provisions of the tone device. The console's tone generator takes
// the divisor of the PC's interval timer (1193180 / pitch); it keeps sounding
// until told to stop, so every tone ends with a request for silence, also
// when the device is destroyed in the middle of one.
#include "ui/devices/tone.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tavo3 {

namespace {

constexpr double kTimerClock = 1193180.0;

bool soundRequest(int fd, unsigned long divisor) {
  return ioctl(fd, KIOCSOUND, divisor) == 0;
}

void wait(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

ConsoleTone::~ConsoleTone() {
  soundRequest(fd_, 0);
  if (owned_) close(fd_);
}

bool ConsoleTone::usable(int fd) {
  return fd >= 0 && soundRequest(fd, 0);
}

void ConsoleTone::play(double frequencyHz, int durationMs) {
  if (!(frequencyHz > 0) || durationMs <= 0) return;
  long divisor = std::lround(kTimerClock / frequencyHz);
  if (divisor < 1) divisor = 1;
  if (divisor > 65535) divisor = 65535;
  if (!soundRequest(fd_, static_cast<unsigned long>(divisor))) return;
  wait(durationMs);
  soundRequest(fd_, 0);
}

void BellTone::play(double, int durationMs) {
  if (durationMs <= 0) return;
  if (depth_ > 0 && rung_) return;
  if (ring_) ring_();
  if (depth_ > 0) rung_ = true;
}

void BellTone::beginSequence() {
  if (depth_++ == 0) rung_ = false;
}

void BellTone::endSequence() {
  if (depth_ > 0) --depth_;
}

std::unique_ptr<ToneDevice> makeToneDevice() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (isatty(fd) && ConsoleTone::usable(fd)) return std::make_unique<ConsoleTone>(fd);
  }
  int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    if (ConsoleTone::usable(tty)) return std::make_unique<ConsoleTone>(tty, true);
    close(tty);
  }
  if (isatty(STDOUT_FILENO)) {
    // BEL moves no cursor and changes no cell, so it may go out between the
    // screen updates of the curses terminal without disturbing them.
    return std::make_unique<BellTone>([] {
      const char bel = '\a';
      [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, &bel, 1);
    });
  }
  return std::make_unique<SilentTone>();
}

}  // namespace tavo3
