// BELL and SOUND: the tone sequences and the speaker tone. The tone device is
// chosen once at start (setToneDevice); without one every tone is silent.
#pragma once

namespace tavo3 {

class ToneDevice;

// One unit of a SOUND duration, in milliseconds. The tone lengths of the
// sequences were counted in loop turns; at this unit the shortest beep
// (2200 Hz for 20 units) is a short blip and the longest (300 Hz for 200
// units) a fifth of a second.
constexpr int kSoundUnitMs = 1;

// The device the tones go to; nullptr: silence. Not owned.
void setToneDevice(ToneDevice* device);
ToneDevice* toneDevice();

// Makes `device` the tone device for its lifetime and restores the previous
// one afterwards (for start-up and tests).
class ToneDeviceScope {
 public:
  explicit ToneDeviceScope(ToneDevice* device);
  ~ToneDeviceScope();
  ToneDeviceScope(const ToneDeviceScope&) = delete;
  ToneDeviceScope& operator=(const ToneDeviceScope&) = delete;

 private:
  ToneDevice* previous_;
};

// The pitch a requested frequency sounds at: the timer divisor is the whole
// part of 1179648 / frequency, the tone 1193182 / divisor Hz (about 1.1 %
// above the request). 0 when no tone can be made of it.
double soundPitch(double frequency);

// One tone: false, and nothing played, when the duration is 0 or the
// frequency is 18 or less; otherwise the tone sounds for `duration` units
// (a negative one lasts no time at all), then silence, and the result is
// true.
bool SOUND(double frequency, double duration);

// Plays the tone sequence of mode `c` (0..6; other modes play nothing).
bool BELL(int c);

}  // namespace tavo3
