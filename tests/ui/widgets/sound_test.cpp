// playSignal and playTone against a recording tone device, and the bell-only device.
#include "ui/widgets/sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "support/recording_tone.h"
#include "ui/devices/tone.h"

namespace tavo3 {
namespace {

using test::RecordingTone;

struct SoundCase {
  double frequency, duration;
  bool answer;  // what playTone returns
  bool played;  // whether the device got a tone
};

TEST(Sound, PlaysOnlyAudibleTonesOfSomeLength) {
  const SoundCase cases[] = {
      {18, 50, false, false},
      {1000, 0, false, false},
      {0, 10, false, false},
      {-440, 10, false, false},
      {19, 1, true, true},
      {1800, 50, true, true},
      {2500, 5, true, true},
      // Only a duration of 0 is refused; a negative one is a tone of no
      // length: answered true, nothing to hear.
      {1000, -5, true, false},
      {18, -5, false, false},
  };
  for (const auto& c : cases) {
    RecordingTone rec;
    SCOPED_TRACE(testing::Message() << "SOUND(" << c.frequency << ", " << c.duration << ")");
    EXPECT_EQ(playTone(rec, c.frequency, c.duration), c.answer);
    ASSERT_EQ(rec.tones.size(), c.played ? 1u : 0u);
    if (c.played) {
      EXPECT_EQ(rec.tones[0].durationMs, static_cast<int>(c.duration) * kSoundUnitMs);
      EXPECT_DOUBLE_EQ(rec.tones[0].frequencyHz, soundPitch(c.frequency));
    }
  }
}

TEST(Sound, PitchFollowsTheTimerDivisorOf1179648) {
  // 1800 Hz: divisor 655, about 1822 Hz; 19 Hz: divisor 62086, the largest
  // that a frequency above 18 gives, within 16 bits.
  EXPECT_DOUBLE_EQ(soundPitch(1800), 1193182.0 / 655);
  EXPECT_NEAR(soundPitch(1800), 1821.65, 0.01);
  EXPECT_DOUBLE_EQ(soundPitch(19), 1193182.0 / 62086);
  EXPECT_LE(std::floor(1179648.0 / 19), 65535.0);
  EXPECT_DOUBLE_EQ(soundPitch(1000), 1193182.0 / 1179);
}

TEST(Sound, OnASilentDeviceTheAnswersStayTheSame) {
  SilentTone silence;
  EXPECT_TRUE(playTone(silence, 440, 10));
  EXPECT_FALSE(playTone(silence, 18, 10));
}

std::vector<std::pair<int, int>> ramp(int from, int to, int step, int units) {
  std::vector<std::pair<int, int>> tones;
  for (int f = from; step > 0 ? f <= to : f >= to; f += step)
    tones.emplace_back(f, units);
  return tones;
}

struct BellCase {
  int mode;
  std::vector<std::pair<int, int>> tones;  // requested frequency, units
};

TEST(Bell, PlaysTheSequenceOfEachMode) {
  const BellCase cases[] = {
      {0, {{1800, 50}, {1200, 50}}},
      {1, {{1800, 50}, {1200, 50}, {800, 80}}},
      {2, {{300, 200}}},
      {3, {{2200, 20}}},
      {4, ramp(2500, 1000, -100, 5)},
      {5, ramp(1000, 2500, 100, 5)},
      {6, {{1000, 10}}},
      {7, {}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "BELL(" << c.mode << ")");
    RecordingTone rec;
    playSignal(rec, c.mode);
    ASSERT_EQ(rec.tones.size(), c.tones.size());
    for (std::size_t i = 0; i < c.tones.size(); ++i) {
      EXPECT_DOUBLE_EQ(rec.tones[i].frequencyHz, soundPitch(c.tones[i].first)) << "tone " << i;
      EXPECT_EQ(rec.tones[i].durationMs, c.tones[i].second * kSoundUnitMs) << "tone " << i;
    }
    EXPECT_EQ(rec.sequences, 1);
    EXPECT_EQ(rec.sequencesEnded, 1);
  }
  EXPECT_EQ(ramp(2500, 1000, -100, 5).size(), 16u);
  EXPECT_EQ(ramp(1000, 2500, 100, 5).size(), 16u);
}

TEST(BellTone, RingsOncePerSequenceAndOncePerLoneTone) {
  int rings = 0;
  BellTone bell([&] { ++rings; });
  playSignal(bell, 4);  // sixteen tones, one ring
  EXPECT_EQ(rings, 1);
  playSignal(bell, 1);
  EXPECT_EQ(rings, 2);
  playSignal(bell, 9);  // no tone, no ring
  EXPECT_EQ(rings, 2);
  playTone(bell, 440, 10);
  playTone(bell, 440, 10);
  EXPECT_EQ(rings, 4);
  playTone(bell, 10, 10);  // not played
  EXPECT_EQ(rings, 4);
}

TEST(ConsoleTone, RefusedWhereTheDescriptorIsNoConsole) {
  EXPECT_FALSE(ConsoleTone::usable(-1));
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(ConsoleTone::usable(fd));
  close(fd);
}

}  // namespace
}  // namespace tavo3
