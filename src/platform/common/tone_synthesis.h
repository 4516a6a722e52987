// SPDX-License-Identifier: MIT
// The speaker's sound: tones become a square wave like the PC speaker's, made gentle for
// headphones. Pure code, so the desktop and the browser play the very same samples.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/common/volume.h"

namespace nimbo::common {

inline constexpr int kSampleRate = 48000;
// -12 dBFS at full volume: clearly audible, and a square wave at full scale hurts.
inline constexpr float kToneLevel = 0.25f;
// Raised-cosine fades at the start and end of every sound, short enough not to soften
// the shortest note of the tunes (55 ms) but long enough that nothing clicks.
inline constexpr double kFadeSeconds = 0.004;
// Should the sound device stop playing, a tune still ends this soon after its time.
inline constexpr std::int64_t kTuneGraceMicros = 500'000;

// How long the tones last, rests included.
std::int64_t TonesMicros(const std::vector<Tone>& tones);

// Turns tones into mono samples at kSampleRate. The wave's phase runs on from one note
// to the next, so notes that follow without a rest join without a step.
class ToneSynthesizer {
 public:
  // The player's volume, 0 to kFullVolume, of kToneLevel.
  void SetVolume(int volume);
  std::vector<float> Render(const std::vector<Tone>& tones);

 private:
  double level_ = kToneLevel;
  double phase_ = 0;  // in periods, 0 to 1
};

}  // namespace nimbo::common
