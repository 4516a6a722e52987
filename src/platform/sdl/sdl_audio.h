// SPDX-License-Identifier: MIT
// The sound device that plays the speaker's samples (platform/common/tone_synthesis.h).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/backend.h"

namespace nimbo::sdl {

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
