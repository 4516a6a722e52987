// The speaker: tones become a square wave like the PC speaker's, made gentle for
// headphones, and are played through the sound device.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/backend.h"

namespace nimbo::sdl {

inline constexpr int kSampleRate = 48000;
// -12 dBFS: clearly audible, and a square wave at full scale hurts.
inline constexpr float kToneLevel = 0.25f;
// Raised-cosine fades at the start and end of every sound, short enough not to soften
// the shortest note of the tunes (55 ms) but long enough that nothing clicks.
inline constexpr double kFadeSeconds = 0.004;

// Turns tones into mono samples at kSampleRate. The wave's phase runs on from one note
// to the next, so notes that follow without a rest join without a step.
class ToneSynthesizer {
 public:
  std::vector<float> Render(const std::vector<Tone>& tones);

 private:
  double phase_ = 0;  // in periods, 0 to 1
};

// The sound device, or nothing when there is none (a server without sound): then
// Opened() is false and the tunes are only waited out.
class AudioOutput {
 public:
  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool Opened() const { return device_ != 0; }
  // Starts playing the samples after whatever is still waiting.
  void Queue(const std::vector<float>& samples);
  // Samples handed over but not yet taken by the device.
  std::int64_t WaitingSamples() const;
  // How long the device itself takes to sound a sample it has taken.
  std::int64_t DeviceDelayMicros() const;
  // Lets the device rest between tunes, dropping whatever a cut-short tune left.
  void Stop();

 private:
  SDL_AudioDeviceID device_ = 0;
  int device_buffer_samples_ = 0;
};

}  // namespace nimbo::sdl
