// The tone sequences and the speaker tone. playTone keeps the pitch rule of the
// PC speaker routine it stands for (the odd 1179648 constant included), so a
// tone sounds the same on any device that takes a pitch in Hz.
#include "ui/widgets/sound.h"

#include <cmath>
#include <utility>
#include <vector>

#include "ui/devices/tone.h"

namespace tavo3 {

namespace {

constexpr double kDivisorBase = 1179648.0;  // 0x120000
constexpr double kTimerClock = 1193182.0;

using Tone = std::pair<int, int>;  // frequency, duration in units

std::vector<Tone> sequence(int c) {
  switch (c) {
    case 0:
      return {{1800, 50}, {1200, 50}};
    case 1:
      return {{1800, 50}, {1200, 50}, {800, 80}};
    case 2:
      return {{300, 200}};
    case 3:
      return {{2200, 20}};
    case 4: {
      std::vector<Tone> down;
      for (int f = 2500; f >= 1000; f -= 100)
        down.emplace_back(f, 5);
      return down;
    }
    case 5: {
      std::vector<Tone> up;
      for (int f = 1000; f <= 2500; f += 100)
        up.emplace_back(f, 5);
      return up;
    }
    case 6:
      return {{1000, 10}};
    default:
      return {};
  }
}

// Brackets one beep pattern on the device, also when a tone throws.
class Sequence {
 public:
  explicit Sequence(ToneDevice& d) : device_(d) { device_.beginSequence(); }
  ~Sequence() { device_.endSequence(); }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

 private:
  ToneDevice& device_;
};

}  // namespace

double soundPitch(double frequency) {
  if (!(frequency > 0)) return 0;
  double divisor = std::floor(kDivisorBase / frequency);
  if (divisor < 1) return 0;  // beyond what the timer can divide
  return kTimerClock / divisor;
}

bool playTone(ToneDevice& device, double frequency, double duration) {
  if (duration == 0 || std::isnan(duration)) return false;
  if (!(frequency > 18)) return false;
  double pitch = soundPitch(frequency);
  if (pitch <= 0) return false;
  // A negative duration counts no wait turns: the tone is switched on and
  // off at once, which no device can make heard.
  if (duration > 0) device.play(pitch, static_cast<int>(std::lround(duration * kSoundUnitMs)));
  return true;
}

void playSignal(ToneDevice& device, int c) {
  Sequence s(device);
  for (auto [frequency, duration] : sequence(c))
    playTone(device, frequency, duration);
}

}  // namespace tavo3
