// SPDX-License-Identifier: MIT
#include "platform/common/tone_synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbo::common {
namespace {

std::int64_t SampleAt(std::int64_t micros) {
  return (micros * kSampleRate + 500'000) / 1'000'000;
}

// The correction that rounds off a jump of the square wave over the samples next to it
// (a polynomial band-limited step), so the edges do not alias into a hiss of false tones.
double EdgeCorrection(double phase, double step) {
  if (phase < step) {
    const double t = phase / step;
    return t + t - t * t - 1.0;
  }
  if (phase > 1.0 - step) {
    const double t = (phase - 1.0) / step;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double SquareSample(double phase, double step) {
  double value = phase < 0.5 ? 1.0 : -1.0;
  value += EdgeCorrection(phase, step);
  value -= EdgeCorrection(std::fmod(phase + 0.5, 1.0), step);
  return value;
}

double FadeWeight(std::size_t index, std::size_t length, std::size_t fade) {
  const std::size_t from_edge = std::min(index, length - 1 - index);
  if (from_edge >= fade) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(from_edge) / static_cast<double>(fade));
}

// Fades a sound in and out and takes away its mean. The mean is taken in proportion to
// the fade, so the sound still starts and ends at zero and averages to exactly zero:
// a square wave cut off mid-period would otherwise leave the speaker pushed to one side.
void ShapeSound(float* samples, std::size_t length) {
  if (length == 0) return;
  const std::size_t fade = std::min(static_cast<std::size_t>(kFadeSeconds * kSampleRate), length / 2);
  std::vector<double> weights(length);
  double weighted_sum = 0;
  double weight_sum = 0;
  for (std::size_t i = 0; i < length; ++i) {
    weights[i] = fade == 0 ? 0.0 : FadeWeight(i, length, fade);
    weighted_sum += weights[i] * samples[i];
    weight_sum += weights[i];
  }
  const double mean = weight_sum > 0 ? weighted_sum / weight_sum : 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    samples[i] = static_cast<float>(weights[i] * (samples[i] - mean));
  }
}

}  // namespace

std::int64_t TonesMicros(const std::vector<Tone>& tones) {
  std::int64_t micros = 0;
  for (const Tone& tone : tones) micros += tone.sound_micros + tone.rest_micros;
  return micros;
}

void ToneSynthesizer::SetVolume(int volume) {
  level_ = static_cast<double>(kToneLevel) * std::clamp(volume, 0, kFullVolume) / kFullVolume;
}

std::vector<float> ToneSynthesizer::Render(const std::vector<Tone>& tones) {
  std::vector<float> samples(static_cast<std::size_t>(SampleAt(TonesMicros(tones))), 0.0f);

  // A sound is a run of notes with no rest between them; it is faded as one.
  std::int64_t now_micros = 0;
  std::size_t sound_start = 0;
  std::size_t sound_end = 0;
  for (const Tone& tone : tones) {
    const auto note_start = static_cast<std::size_t>(SampleAt(now_micros));
    const auto note_end = static_cast<std::size_t>(SampleAt(now_micros + tone.sound_micros));
    const auto rest_end = static_cast<std::size_t>(SampleAt(now_micros + tone.sound_micros + tone.rest_micros));
    now_micros += tone.sound_micros + tone.rest_micros;
    const bool sounds = tone.frequency_hz > 0 && note_end > note_start;
    if (sounds) {
      const double step = static_cast<double>(tone.frequency_hz) / kSampleRate;
      for (std::size_t i = note_start; i < note_end; ++i) {
        samples[i] = static_cast<float>(level_ * SquareSample(phase_, step));
        phase_ = std::fmod(phase_ + step, 1.0);
      }
      sound_end = note_end;
    }
    if (!sounds || rest_end > note_end) {
      ShapeSound(samples.data() + sound_start, sound_end - sound_start);
      sound_start = sound_end = rest_end;
    }
  }
  ShapeSound(samples.data() + sound_start, sound_end - sound_start);
  return samples;
}

}  // namespace nimbo::common
