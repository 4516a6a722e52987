// SPDX-License-Identifier: MIT
// The speaker's samples, made offline without a sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/common/tone_synthesis.h"

namespace nimbo::common {
namespace {

// Lengths of the tunes' notes: a thirty-second, a sixteenth, a quarter, each sounding 7/8.
constexpr std::int64_t kThirtySecondMicros = 54'688;
constexpr std::int64_t kQuarterMicros = 437'500;

std::vector<float> Render(const std::vector<Tone>& tones) {
  ToneSynthesizer synthesizer;
  return synthesizer.Render(tones);
}

double Mean(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += samples[i];
  return sum / static_cast<double>(to - from);
}

double LargestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double largest = 0;
  for (std::size_t i = from + 1; i < to; ++i) largest = std::max(largest, std::fabs(double{samples[i]} - samples[i - 1]));
  return largest;
}

// The strength of one frequency in the samples (one bin of a Fourier transform).
double Strength(const std::vector<float>& samples, std::size_t from, std::size_t to, double hertz) {
  double re = 0;
  double im = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double angle = 2 * std::numbers::pi * hertz * static_cast<double>(i) / kSampleRate;
    re += samples[i] * std::cos(angle);
    im += samples[i] * std::sin(angle);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

const int kFrequencies[] = {131, 440, 1047, 1976, 3951, 5274, 7902};

TEST(ToneSynthesisTest, EachToneTakesItsSoundAndRestTimeInSamples) {
  const std::vector<float> samples =
      Render({{1047, kThirtySecondMicros, 7'812}, {0, 100'000, 0}, {440, kQuarterMicros, 62'500}});
  const std::int64_t total_micros = kThirtySecondMicros + 7'812 + 100'000 + kQuarterMicros + 62'500;
  EXPECT_EQ(static_cast<std::int64_t>(samples.size()), (total_micros * kSampleRate + 500'000) / 1'000'000);
  // The rests and the rest tone are silent.
  const std::size_t note_end = 2625;     // 54.688 ms
  const std::size_t second_note = 7800;  // 162.5 ms
  EXPECT_NE(samples[note_end - 2], 0.0f);
  for (std::size_t i = note_end; i < second_note; ++i) ASSERT_EQ(samples[i], 0.0f) << i;
  EXPECT_NE(samples[second_note + 1], 0.0f);
}

TEST(ToneSynthesisTest, NotesSoundAtTheirPitchWithinTheLevelAndWithoutDcOffset) {
  for (int hertz : kFrequencies) {
    for (std::int64_t length : {kThirtySecondMicros, kQuarterMicros}) {
      SCOPED_TRACE(testing::Message() << hertz << " Hz for " << length << " us");
      const std::vector<float> samples = Render({{hertz, length, 0}});
      EXPECT_NEAR(Mean(samples, 0, samples.size()), 0.0, 1e-5);
      const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
      // Taking away the mean of a cut-off period moves the wave by a few per cent at most.
      EXPECT_LE(*high, kToneLevel * 1.05f);
      EXPECT_GE(*low, -kToneLevel * 1.05f);
      EXPECT_GE(*high, kToneLevel * 0.9f);
      EXPECT_LE(*low, -kToneLevel * 0.9f);
      // A square wave's fundamental is 4/pi of its level; a wrong pitch gives nearly none.
      const std::size_t fade = static_cast<std::size_t>(kFadeSeconds * kSampleRate);
      const double fundamental = Strength(samples, fade, samples.size() - fade, hertz);
      EXPECT_NEAR(fundamental, 4 / std::numbers::pi * kToneLevel, 0.15 * kToneLevel);
    }
  }
}

TEST(ToneSynthesisTest, SoundsFadeFromAndToSilenceWithoutAStep) {
  for (int hertz : kFrequencies) {
    SCOPED_TRACE(testing::Message() << hertz << " Hz");
    const std::vector<float> samples = Render({{hertz, kThirtySecondMicros, 7'812}});
    const auto note_end = static_cast<std::size_t>((kThirtySecondMicros * kSampleRate + 500'000) / 1'000'000);
    EXPECT_LT(std::fabs(samples.front()), 0.01f * kToneLevel);
    EXPECT_LT(std::fabs(samples[note_end - 1]), 0.01f * kToneLevel);
    // The first and last millisecond stay well below the full level.
    const std::size_t millisecond = kSampleRate / 1000;
    for (std::size_t i = 0; i < millisecond; ++i) {
      ASSERT_LT(std::fabs(samples[i]), 0.25f * kToneLevel) << i;
      ASSERT_LT(std::fabs(samples[note_end - 1 - i]), 0.25f * kToneLevel) << i;
    }
  }
}

TEST(ToneSynthesisTest, NotesWithoutARestJoinWithTheWaveRunningOn) {
  // Two parts played without a rest are the same sound as the whole note; the first part
  // ends in the middle of a period.
  const std::vector<float> whole = Render({{440, 200'000, 0}});
  const std::vector<float> halves = Render({{440, 101'000, 0}, {440, 99'000, 0}});
  ASSERT_EQ(whole.size(), halves.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], halves[i], 1e-6) << i;

  // A change of pitch without a rest has no larger step than the notes have of their own.
  const std::vector<float> joined = Render({{440, 101'000, 0}, {659, 99'000, 0}});
  const std::size_t join = 4848;
  EXPECT_LE(LargestStep(joined, join - 50, join + 50), LargestStep(joined, 1000, join - 50) + 1e-6);
  EXPECT_GT(std::fabs(joined[join]) + std::fabs(joined[join + 1]), 0.5f * kToneLevel);
}

TEST(ToneSynthesisTest, TheVolumeScalesTheSameWaveAndStaysWithinSilenceAndFull) {
  const std::vector<float> full = Render({{440, 100'000, 0}});
  for (const auto& [volume, gain] : {std::pair{50, 0.5f}, {0, 0.0f}, {-5, 0.0f}, {250, 1.0f}}) {
    ToneSynthesizer synthesizer;
    synthesizer.SetVolume(volume);
    const std::vector<float> samples = synthesizer.Render({{440, 100'000, 0}});
    ASSERT_EQ(samples.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) ASSERT_NEAR(samples[i], gain * full[i], 1e-6) << volume << " at " << i;
  }
}

TEST(ToneSynthesisTest, EdgesAreRoundedSoTheyDoNotAliasLikeARawSquareWave) {
  for (int hertz : kFrequencies) {
    SCOPED_TRACE(testing::Message() << hertz << " Hz");
    const std::vector<float> samples = Render({{hertz, kQuarterMicros, 0}});
    std::vector<float> raw(samples.size());
    double phase = 0;
    for (float& sample : raw) {
      sample = phase < 0.5 ? kToneLevel : -kToneLevel;
      phase = std::fmod(phase + static_cast<double>(hertz) / kSampleRate, 1.0);
    }
    const std::size_t from = 2000;
    const std::size_t to = samples.size() - 2000;
    // No jump from full high to full low between two samples.
    EXPECT_LE(LargestStep(samples, from, to), 1.55 * kToneLevel);
    // Harmonics above half the sample rate fold back as false tones; they are weaker by
    // a good margin than with a raw square wave.
    double rounded_worst = 0;
    double raw_worst = 0;
    for (int harmonic = 1; harmonic < 200; harmonic += 2) {
      const double above = static_cast<double>(harmonic) * hertz;
      if (above < kSampleRate / 2) continue;
      double folded = std::fmod(above, kSampleRate);
      if (folded > kSampleRate / 2) folded = kSampleRate - folded;
      const double off_harmonic = std::fmod(folded, static_cast<double>(hertz));
      if (std::min(off_harmonic, hertz - off_harmonic) < 40) continue;  // hidden by a true one
      rounded_worst = std::max(rounded_worst, Strength(samples, from, to, folded));
      raw_worst = std::max(raw_worst, Strength(raw, from, to, folded));
    }
    EXPECT_LT(rounded_worst, raw_worst / 2) << "false tones not weakened by 6 dB";
  }
}

}  // namespace
}  // namespace nimbo::common
