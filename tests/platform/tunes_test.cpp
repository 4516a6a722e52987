// SPDX-License-Identifier: MIT
#include "platform/tunes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "support/virtual_machine.h"

namespace nimbo {
namespace {

using platform::TuneSettings;
using platform::TuneTones;

// Letters sound notes, L sets the length of those that follow, and < and > step an octave down and
// up. The steps here cancel out: two down, one down, three up.
constexpr const char* kFanfare = "L32 <<dd l16 aa l32 ee<dc l16 ac l32 ee>>> l16 dd l32 ag l4 ef";
constexpr const char* kJingle = "L8 dcacec<dcacec>>dcacec";

// Note lengths in microseconds: 7/8 sound, 1/8 silence at tempo 120.
constexpr Tone kThirtySecond{0, 54'688, 7'812};
// At tempo 120 a quarter lasts 500,000 microseconds, so a sixteenth lasts 125,000: 109,375 of
// sound and 15,625 of rest. For a thirty-second the sound, 54,687.5, is rounded up and the rest
// takes what remains of 62,500.
constexpr Tone kSixteenth{0, 109'375, 15'625};
constexpr Tone kEighth{0, 218'750, 31'250};
constexpr Tone kQuarter{0, 437'500, 62'500};

// Only the two durations of length are used; its frequency is a placeholder 0.
Tone Note(int frequency_hz, Tone length) { return Tone{frequency_hz, length.sound_micros, length.rest_micros}; }

void ExpectTones(const std::vector<Tone>& tones, const std::vector<Tone>& expected) {
  // The loop indexes both lists, so a difference in size must stop here. ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(tones.size(), expected.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].frequency_hz, expected[i].frequency_hz) << "note " << i;
    EXPECT_EQ(tones[i].sound_micros, expected[i].sound_micros) << "note " << i;
    EXPECT_EQ(tones[i].rest_micros, expected[i].rest_micros) << "note " << i;
  }
}

// D C A C E C in eighths, in three octaves.
std::vector<Tone> Jingle(const std::vector<std::vector<int>>& octaves) {
  // Each inner list is one pass of six notes, and the passes are joined in the order given.
  std::vector<Tone> tones;
  for (const std::vector<int>& notes : octaves) {
    for (int hz : notes) tones.push_back(Note(hz, kEighth));
  }
  return tones;
}
const std::vector<int> kJingleAt3 = {587, 523, 880, 523, 659, 523};
const std::vector<int> kJingleAt4 = {1175, 1047, 1760, 1047, 1319, 1047};
const std::vector<int> kJingleAt5 = {2350, 2093, 3520, 2093, 2637, 2093};
const std::vector<int> kJingleAt6 = {4699, 4186, 7040, 4186, 5274, 4186};

TEST(TuneTonesTest, TheJingleClimbsAnOctaveEachTimeUntilItSticksAtSix) {
  TuneSettings settings;
  // One play goes down one octave and up two, and settings carries the result into the next call:
  // 4, 3, 5 and then 5, 4, 6.
  ExpectTones(TuneTones(kJingle, settings), Jingle({kJingleAt4, kJingleAt3, kJingleAt5}));
  EXPECT_EQ(settings.octave, 5);
  ExpectTones(TuneTones(kJingle, settings), Jingle({kJingleAt5, kJingleAt4, kJingleAt6}));
  EXPECT_EQ(settings.octave, 6);
  // From 6 the tune drops to 5, and the second > has no effect at the limit. It therefore ends at
  // 6 again, and every further play sounds the same.
  for (int play = 0; play < 2; ++play) {
    ExpectTones(TuneTones(kJingle, settings), Jingle({kJingleAt6, kJingleAt5, kJingleAt6}));
    EXPECT_EQ(settings.octave, 6);
  }
  EXPECT_EQ(settings.length, 8);
}

TEST(TuneTonesTest, TheFanfareWalksDownTwoOctavesThenOneAndBackUp) {
  TuneSettings settings;
  // The octaves are 2 for the first six notes, 1 for the next six and 4 for the last six.
  ExpectTones(TuneTones(kFanfare, settings),
              {Note(294, kThirtySecond), Note(294, kThirtySecond), Note(440, kSixteenth), Note(440, kSixteenth),
               Note(330, kThirtySecond), Note(330, kThirtySecond), Note(147, kThirtySecond), Note(131, kThirtySecond),
               Note(220, kSixteenth), Note(131, kSixteenth), Note(165, kThirtySecond), Note(165, kThirtySecond),
               Note(1175, kSixteenth), Note(1175, kSixteenth), Note(1760, kThirtySecond), Note(1568, kThirtySecond),
               Note(1319, kQuarter), Note(1397, kQuarter)});
  EXPECT_EQ(settings.octave, 4);
  // Repeated plays show that the octave does not drift, since the fanfare ends where it began.
  for (int play = 0; play < 4; ++play) TuneTones(kFanfare, settings);
  EXPECT_EQ(settings.octave, 4);
}

TEST(TuneTonesTest, TheFanfareAfterTheJingleHasReachedSixRunsFromThreeToSix) {
  TuneSettings settings;
  // From 6 the steps lead to 4, 3 and back to 6 without running into a limit, so the fanfare keeps
  // its shape two octaves higher.
  settings.octave = 6;
  const std::vector<Tone> tones = TuneTones(kFanfare, settings);
  ASSERT_EQ(tones.size(), 18u);
  EXPECT_EQ(tones[0].frequency_hz, 1175);   // D, octave 4
  EXPECT_EQ(tones[7].frequency_hz, 523);    // C, octave 3
  EXPECT_EQ(tones[17].frequency_hz, 5588);  // F, octave 6
  EXPECT_EQ(settings.octave, 6);
}

TEST(TuneTonesTest, TheOctaveStopsAtItsLimits) {
  TuneSettings settings;
  settings.octave = 6;
  // At 6 the > changes nothing and C stays at 4186. At 0 both < are ignored and A is 7040 / 64 =
  // 110.
  ExpectTones(TuneTones(">c", settings), {Note(4186, kQuarter)});
  EXPECT_EQ(settings.octave, 6);
  settings.octave = 0;
  ExpectTones(TuneTones("<<a", settings), {Note(110, kQuarter)});
  EXPECT_EQ(settings.octave, 0);
  ExpectTones(TuneTones("c", settings), {Note(65, kQuarter)});  // 4186 / 64 = 65.4
}

TEST(TuneTonesTest, CaseAndBlanksChangeNothing) {
  TuneSettings plain;
  const std::vector<Tone> expected = TuneTones("L16 dcacec<g", plain);
  // The spellings vary the case, put blanks and a tab between commands, and split L from its
  // number.
  for (const char* tune : {"l16DCACEC<G", " L 16\td c a c e c < g ", "L16dcacec<g"}) {
    TuneSettings settings;
    ExpectTones(TuneTones(tune, settings), expected);
    EXPECT_EQ(settings.octave, plain.octave);
    EXPECT_EQ(settings.length, plain.length);
  }
}

using PlayTuneTest = VirtualMachineTest;

TEST_F(PlayTuneTest, PlaysTheTonesInTurnAndKeepsTheSettingsFromTuneToTune) {
  const double start = backend.ElapsedSeconds();
  // Two plays of 18 eighths make 36 tones and 36 * 0.25 = 9 seconds.
  PlayTune(kJingle);
  PlayTune(kJingle);
  const std::vector<RecordedTone>& tones = backend.Tones();
  ASSERT_EQ(tones.size(), 36u);
  EXPECT_EQ(tones[0].frequency_hz, 1175);
  EXPECT_EQ(tones[18].frequency_hz, 2350);  // the second play starts an octave higher
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // Starts are spaced by sound and rest together, 0.21875 + 0.03125 = 0.25 seconds.
    EXPECT_NEAR(tones[i].start_seconds, start + 0.25 * static_cast<double>(i), 1e-3) << i;
    EXPECT_DOUBLE_EQ(tones[i].sound_seconds, 0.21875);
    EXPECT_DOUBLE_EQ(tones[i].rest_seconds, 0.03125);
  }
  EXPECT_GE(backend.ElapsedSeconds(), start + 9.0);  // PlayTune returns when the last note has ended
  // A fresh machine starts from the default settings again.
  UseBackend(backend);
  EXPECT_EQ(platform::CurrentTuneSettings().octave, 4);
  EXPECT_EQ(platform::CurrentTuneSettings().length, 4);
  EXPECT_EQ(platform::CurrentTuneSettings().tempo, 120);
}

TEST_F(PlayTuneTest, WhatWasDrawnBeforeTheTuneIsShownWhileItPlays) {
  PlotPixel(5, 5, 15);
  std::vector<std::uint8_t> shown_during_tune;
  // The hook fires 0.1 seconds in, during the first note, which sounds for 0.21875. The test
  // itself does not poll between drawing and playing.
  backend.At(backend.ElapsedSeconds() + 0.1, [&] { shown_during_tune = backend.PresentedPixels(); });
  PlayTune(kJingle);
  // If the hook did not run, the vector is still empty, and stopping here keeps the index below in
  // range.
  ASSERT_EQ(shown_during_tune.size(), ScreenPixels().size());
  // Pixels are stored row by row, so (5, 5) is at 5 * 320 + 5 = 1605.
  EXPECT_EQ(shown_during_tune[5 * kScreenWidth + 5], 15);
}

}  // namespace
}  // namespace nimbo
