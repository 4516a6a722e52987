// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_audio.h"

#include "platform/common/tone_synthesis.h"

namespace nimbo::sdl {

using common::kSampleRate;

AudioOutput::AudioOutput() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = 1024;  // about 21 ms: short waits, and no gaps on a busy machine
  SDL_AudioSpec obtained{};
  // SDL converts to whatever the device wants, so the samples are always as made here.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  device_buffer_samples_ = obtained.samples;
}

AudioOutput::~AudioOutput() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Queue(const std::vector<float>& samples) {
  if (device_ == 0 || samples.empty()) return;
  SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * sizeof(float)));
  SDL_PauseAudioDevice(device_, 0);
}

std::int64_t AudioOutput::WaitingSamples() const {
  if (device_ == 0) return 0;
  return static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / sizeof(float));
}

std::int64_t AudioOutput::DeviceDelayMicros() const {
  return static_cast<std::int64_t>(device_buffer_samples_) * 1'000'000 / kSampleRate;
}

void AudioOutput::Stop() {
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  // A tune cut short must not go on where it stopped at the next tune.
  SDL_ClearQueuedAudio(device_);
}

}  // namespace nimbo::sdl
