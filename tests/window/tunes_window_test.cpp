// SPDX-License-Identifier: MIT
// The result screen's tune through the real window's backend, with SDL's disk audio
// driver standing in for the sound device: without sound no device is opened and nothing
// is written, yet the tune takes its whole time, so that the game goes on as with sound;
// with sound the tune is written at the volume chosen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/backend.h"
#include "platform/common/tone_synthesis.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/score_file_format.h"
#include "screens/screens.h"
#include "support/temporary_folder.h"
#include "support/x_server.h"

namespace nimbo {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

struct TunePlayed {
  std::int64_t length_micros;  // of its notes and rests
  std::int64_t took_micros;
  bool sound_system_open;  // SDL's audio, right after the tune
};

// The real backend, with Esc typed for the banner and a name once the tune has played.
class ResultPlayer : public Backend {
 public:
  explicit ResultPlayer(SdlBackend& real) : real_(real) {}
  const std::vector<TunePlayed>& Tunes() const { return tunes_; }

  std::int64_t NowMicros() override { return real_.NowMicros(); }
  std::int64_t TimeOfDayMicros() override { return real_.TimeOfDayMicros(); }
  void SleepUntil(std::int64_t micros) override { real_.SleepUntil(micros); }
  void PumpInput(std::vector<InputEvent>& events) override {
    real_.PumpInput(events);
    if (!typed_escape_) {
      Type(events, kKeyEscape);
      typed_escape_ = true;
    } else if (!tunes_.empty() && !typed_name_) {
      for (const char* key : {"A", "n", "n", "a", "\r"}) Type(events, key);
      typed_name_ = true;
    }
  }
  void Present(const std::uint8_t* pixels, const DamageRegion& damage) override { real_.Present(pixels, damage); }
  void PlayTones(const std::vector<Tone>& tones) override {
    std::int64_t length = 0;
    for (const Tone& tone : tones) length += tone.sound_micros + tone.rest_micros;
    const std::int64_t start = real_.NowMicros();
    real_.PlayTones(tones);
    tunes_.push_back({length, real_.NowMicros() - start, SDL_WasInit(SDL_INIT_AUDIO) != 0});
  }
  void ReportError(const std::string& message) override { real_.ReportError(message); }

 private:
  void Type(std::vector<InputEvent>& events, const std::string& key) {
    events.push_back({InputEvent::Kind::KeyDown, 2000 + next_key_, key, false});
    events.push_back({InputEvent::Kind::KeyUp, 2000 + next_key_, "", false});
    ++next_key_;
  }

  SdlBackend& real_;
  std::vector<TunePlayed> tunes_;
  bool typed_escape_ = false;
  bool typed_name_ = false;
  int next_key_ = 0;
};

class TunesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    sound_file_ = folder_ / "sound.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound_file_.c_str(), 1);
  }

  // The result of 50 seconds on field 3, whose list holds a better time: the second
  // place, greeted with the second tune.
  std::vector<TunePlayed> PlayResult(const SdlStart& start) {
    SdlBackend real(start);
    ResultPlayer player(real);
    UseBackend(player);
    ResetGameWorld();
    HighScores() = HighScoreTable{};
    scores::StoreName(HighScores().At(3, 1), "Best");
    HighScores().At(3, 1).Time = 10;
    State().FieldNumber = 3;
    State().GameSeconds = 50;
    ShowResult();
    EXPECT_EQ(HighScores().At(3, 2).Time, 50);
    return player.Tunes();
  }

  std::vector<float> SoundWritten() const {
    std::ifstream file(sound_file_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
    return samples;
  }

  PrivateXServer server_;
  TemporaryFolder temporary_{"nimbo-tunes"};
  const fs::path folder_ = temporary_.Path();
  fs::path sound_file_;
};

TEST_F(TunesWindowTest, WithoutSoundNoDeviceOpensAndTheTuneTakesItsWholeTime) {
  const std::vector<TunePlayed> tunes = PlayResult({.sound = false});
  ASSERT_EQ(tunes.size(), 1u);
  EXPECT_GT(tunes[0].length_micros, 4'000'000);
  EXPECT_GE(tunes[0].took_micros, tunes[0].length_micros);
  EXPECT_FALSE(tunes[0].sound_system_open);
  EXPECT_FALSE(fs::exists(sound_file_));
}

TEST_F(TunesWindowTest, WithSoundTheTuneIsPlayedAtTheVolumeChosen) {
  const std::vector<TunePlayed> tunes = PlayResult({.volume = 50});
  ASSERT_EQ(tunes.size(), 1u);
  // (How long it took is the disk driver's pace, a little faster than a device's.)
  EXPECT_TRUE(tunes[0].sound_system_open);
  const std::vector<float> samples = SoundWritten();
  EXPECT_GE(static_cast<std::int64_t>(samples.size()), tunes[0].length_micros * common::kSampleRate / 1'000'000);
  float loudest = 0;
  for (const float sample : samples) loudest = std::max(loudest, std::abs(sample));
  EXPECT_NEAR(loudest, common::kToneLevel * 0.5f, 0.01f);
}

}  // namespace
}  // namespace nimbo
