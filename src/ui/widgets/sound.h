// playSignal and playTone: the tone sequences and the speaker tone, played on the
// run's tone device (chosen once at start, held by the run's context).
#pragma once

namespace tavo3 {

class ToneDevice;

// One unit of a playTone duration, in milliseconds. The tone lengths of the
// sequences were counted in loop turns; at this unit the shortest beep
// (2200 Hz for 20 units) is a short blip and the longest (300 Hz for 200
// units) a fifth of a second.
constexpr int kSoundUnitMs = 1;

// The pitch a requested frequency sounds at: the timer divisor is the whole
// part of 1179648 / frequency, the tone 1193182 / divisor Hz (about 1.1 %
// above the request). 0 when no tone can be made of it.
double soundPitch(double frequency);

// One tone on `device`: false, and nothing played, when the duration is 0 or the
// frequency is 18 or less; otherwise the tone sounds for `duration` units
// (a negative one lasts no time at all), then silence, and the result is
// true.
bool playTone(ToneDevice& device, double frequency, double duration);

// Plays the tone sequence of mode `c` (0..6; other modes play nothing).
void playSignal(ToneDevice& device, int c);

}  // namespace tavo3
