// ToneDevice: the platform seam for a tone of a pitch for a time. The real
// provisions are the Linux console's tone generator, the terminal's bell and
// silence; tests bring their own. A device never blocks longer than
// the tone it was asked for and never fails loudly: no tone is no error.
#pragma once

#include <functional>
#include <memory>

namespace tavo3 {

class ToneDevice {
 public:
  virtual ~ToneDevice() = default;
  // Sounds `frequencyHz` for `durationMs`, then silence; returns when the
  // tone is over.
  virtual void play(double frequencyHz, int durationMs) = 0;
  // Brackets a sequence of tones that belong together (one beep pattern).
  // Devices that cannot sound a pitch give one signal per sequence.
  virtual void beginSequence() {}
  virtual void endSequence() {}
};

// Does nothing: a platform without a tone device stays silent.
class SilentTone : public ToneDevice {
 public:
  void play(double, int) override {}
};

// The Linux virtual console's tone generator (KIOCSOUND) on an open
// descriptor of the console, closed at the end when `owned`.
class ConsoleTone : public ToneDevice {
 public:
  explicit ConsoleTone(int fd, bool owned = false) : fd_(fd), owned_(owned) {}
  ~ConsoleTone() override;
  ConsoleTone(const ConsoleTone&) = delete;
  ConsoleTone& operator=(const ConsoleTone&) = delete;
  void play(double frequencyHz, int durationMs) override;
  // Whether KIOCSOUND is allowed on `fd` (asks for silence, which is harmless).
  static bool usable(int fd);

 private:
  int fd_;
  bool owned_;
};

// No pitch, only the terminal's bell: rings once per sequence (a tone
// outside any sequence rings by itself). `ring` sounds the bell once.
class BellTone : public ToneDevice {
 public:
  explicit BellTone(std::function<void()> ring) : ring_(std::move(ring)) {}
  void play(double frequencyHz, int durationMs) override;
  void beginSequence() override;
  void endSequence() override;

 private:
  std::function<void()> ring_;
  int depth_ = 0;
  bool rung_ = false;
};

// The best device of this process: the console's tone generator when fd 0,
// fd 1 or /dev/tty is a Linux virtual console that allows it; else the
// terminal's bell (BEL to the terminal) when standard output is a terminal;
// else silence.
std::unique_ptr<ToneDevice> makeToneDevice();

}  // namespace tavo3
