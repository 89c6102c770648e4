// RecordingTone: a tone device for tests that keeps what it is asked to play
// instead of sounding it.
#pragma once

#include <vector>

#include "ui/devices/tone.h"

namespace tavo3::test {

class RecordingTone : public ToneDevice {
 public:
  struct Tone {
    double frequencyHz = 0;
    int durationMs = 0;
  };
  void play(double frequencyHz, int durationMs) override {
    tones.push_back(Tone{frequencyHz, durationMs});
  }
  void beginSequence() override { ++sequences; }
  void endSequence() override { ++sequencesEnded; }

  std::vector<Tone> tones;
  int sequences = 0, sequencesEnded = 0;
};

}  // namespace tavo3::test
