// SPDX-License-Identifier: MIT
// Tunes in the speaker's little notation: L n sets the note length, < and > step the
// octave, the letters A to G play a note. Blanks are skipped; either case will do. Other
// characters, and an L without a length from 1 to 64, are passed over: the game's tunes
// have none.
#include "platform/tunes.h"

#include <cctype>
#include <cstdint>

#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo::platform {

namespace {

constexpr int kLowestOctave = 0;
constexpr int kHighestOctave = 6;
constexpr int kLongestLength = 64;

// A whole note lasts four beats: four minutes at a tempo of one beat a minute.
constexpr std::int64_t kWholeNoteMicrosAtTempoOne = 4 * 60 * 1'000'000;

// Nearest whole number of a / b for positive numbers, halves upward.
std::int64_t RoundedQuotient(std::int64_t a, std::int64_t b) { return (2 * a + b) / (2 * b); }

// A note sounds for 7/8 of its length and is silent for the rest, so that repeated notes
// stay apart.
Tone NoteTone(int frequency_hz, const TuneSettings& settings) {
  const std::int64_t divisor = static_cast<std::int64_t>(settings.tempo) * settings.length;
  const std::int64_t whole = RoundedQuotient(kWholeNoteMicrosAtTempoOne, divisor);
  const std::int64_t sound = RoundedQuotient(kWholeNoteMicrosAtTempoOne * 7, divisor * 8);
  return Tone{frequency_hz, sound, whole - sound};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TuneSettings& CurrentTuneSettings() {
  static TuneSettings settings;
  return settings;
}

void ResetTunes() { CurrentTuneSettings() = TuneSettings{}; }

int NoteFrequency(char note, int octave) {
  // Octave 6 in whole hertz, from C.
  constexpr int kTopOctave[] = {4186, 4699, 5274, 5588, 6272, 7040, 7902};
  constexpr char kNames[] = "CDEFGAB";
  int index = 0;
  while (kNames[index] != note) ++index;
  const int shift = kHighestOctave - octave;
  const int top = kTopOctave[index];
  return shift == 0 ? top : (top + (1 << (shift - 1))) >> shift;
}

std::vector<Tone> TuneTones(std::string_view tune, TuneSettings& settings) {
  std::vector<Tone> tones;
  std::size_t i = 0;
  while (i < tune.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(tune[i++])));
    if (c == '<') {
      if (settings.octave > kLowestOctave) --settings.octave;
    } else if (c == '>') {
      if (settings.octave < kHighestOctave) ++settings.octave;
    } else if (c >= 'A' && c <= 'G') {
      tones.push_back(NoteTone(NoteFrequency(c, settings.octave), settings));
    } else if (c == 'L') {
      while (i < tune.size() && (tune[i] == ' ' || tune[i] == '\t')) ++i;
      int length = 0;
      while (i < tune.size() && IsDigit(tune[i]) && length <= kLongestLength) length = length * 10 + (tune[i++] - '0');
      if (length >= 1 && length <= kLongestLength) settings.length = length;
    }
  }
  return tones;
}

}  // namespace nimbo::platform

namespace nimbo {

void PlayTune(std::string_view tune) {
  const std::vector<Tone> tones = platform::TuneTones(tune, platform::CurrentTuneSettings());
  // What was drawn just before the tune (the congratulation) is shown while it plays.
  platform::PumpEvents();
  if (!tones.empty()) CurrentBackend().PlayTones(tones);
  // Keys pressed while the tune played are queued, and a request to leave is seen.
  platform::PumpEvents();
}

}  // namespace nimbo
