// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_lines.h"
#include "data/sprites.h"
#include "game/game_machine.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"
#include "support/golden.h"
#include "support/virtual_machine.h"

namespace nimbo::testing {
namespace {

constexpr double kTick = kClockTickSeconds;
constexpr int kBlockTicks = 20;
// The window's top-left pixel on the screen, and its last column and row.
constexpr int kLeft = 60;
constexpr int kTop = 50;
constexpr int kLastColumn = 200;
constexpr int kLastRow = 100;

const std::vector<int> kLetters = {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15};

std::uint8_t WindowPixel(int x, int y) { return ScreenPixel(kLeft + x, kTop + y); }

const PictureBlock& Letter(int index) { return GameSprites().LetterSprite[static_cast<std::size_t>(index)]; }

void ResetSprites() {
  ResetGameData();
  BuildSprites();
}

::testing::AssertionResult OutlineIntact() {
  for (int x = 59; x <= 261; ++x) {
    if (ScreenPixel(x, 49) != 3 || ScreenPixel(x, 151) != 3) return ::testing::AssertionFailure() << "outline at x " << x;
  }
  for (int y = 49; y <= 151; ++y) {
    if (ScreenPixel(59, y) != 3 || ScreenPixel(261, y) != 3) return ::testing::AssertionFailure() << "outline at y " << y;
  }
  return ::testing::AssertionSuccess();
}

// The lit pixels of one letter's picture, as the smallest box around them.
struct Extent {
  int left = 1000, right = -1000, top = 1000, bottom = -1000;
  void Take(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

class TitleScreenTest : public GameMachine {
 protected:
  // A run that never meets its Esc would go on for ever.
  void EndRunBy(double at_seconds) {
    backend.At(at_seconds, [] { throw std::runtime_error("the title screen did not end"); });
  }
};

TEST_F(TitleScreenTest, StillTitleShowsTheFramedLettersAndTheTexts) {
  backend.At(1.0, [] {
    EXPECT_TRUE(OutlineIntact());
    Screen expected{};
    for (int index : kLetters) {
      const PictureBlock& letter = Letter(index);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          expected[static_cast<std::size_t>((kTop + 46 + y) * kScreenWidth + kLeft + 36 + 8 * index + x)] = letter.At(x, y);
        }
      }
    }
    // Inside the window only the letters, from window x 44 (screen 104) in one row at
    // window y 46 (screen 96).
    for (int y = kTop; y <= kTop + kLastRow; ++y) {
      for (int x = kLeft; x <= kLeft + kLastColumn; ++x) {
        ASSERT_EQ(ScreenPixel(x, y), expected[static_cast<std::size_t>(y * kScreenWidth + x)]) << x << ", " << y;
      }
    }
    EXPECT_EQ(TextAt(13, 14, 15), "Pluck the Nimbo");
    EXPECT_EQ(RowText(21), std::string(15, ' ') + "March 2001");
    EXPECT_EQ(RowText(22), std::string(16, ' ') + "Ver. 1.0");
    EXPECT_EQ(RowText(23), std::string(14, ' ') + "Press (Enter)");
    EXPECT_TRUE(TextInColour(21, 16, 10, 10));
    EXPECT_TRUE(TextInColour(22, 17, 8, 10));
    EXPECT_TRUE(TextInColour(23, 15, 13, 11));
    ExpectMatchesGolden("screens", "title_still");
  });
  backend.TapKey(2.0, kKeyEscape);
  EndRunBy(60);
  ShowTitleScreen();

  EXPECT_TRUE(OutlineIntact());
  EXPECT_EQ(RowText(23), std::string(9, ' ') + "Press (Esc) to continue");
  EXPECT_TRUE(TextInColour(23, 10, 23, 11));
  EXPECT_EQ(RowText(21), std::string(15, ' ') + "March 2001");
  ExpectMatchesGolden("screens", "title_after_first_block");
}

// The key that ends the wait stays waiting for the first Esc test, after the first block
// of 20 frames; each test takes only the oldest key.
TEST_F(TitleScreenTest, EscIsReadOnlyAtTheEndOfABlock) {
  struct Case {
    std::string name;
    std::vector<std::pair<double, std::string>> keys;  // empty text: a Shift key alone
    int blocks;
  };
  const std::vector<Case> cases = {
      {"Esc ends the wait", {{1.0, kKeyEscape}}, 1},
      {"Enter ends the wait, Esc later", {{1.0, kKeyEnter}, {3.0, kKeyEscape}}, 2},
      {"Esc typed before the prompt", {{0.0, kKeyEscape}, {1.0, kKeyEnter}}, 1},
      {"Shift ends the wait, leaving nothing", {{1.0, ""}, {1.5, kKeyEscape}}, 1},
      {"Esc behind two keys", {{1.0, kKeyEnter}, {1.1, "a"}, {1.2, kKeyEscape}}, 3},
      {"other keys do nothing", {{1.0, "x"}, {2.0, kKeyRight}, {9.0, kKeyEscape}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualBackend run;
    UseBackend(run);
    ResetSprites();
    for (const auto& [at, key] : c.keys) {
      if (key.empty()) {
        run.TapModifier(at);
      } else {
        run.TapKey(at, key);
      }
    }
    run.At(60, [] { throw std::runtime_error("the title screen did not end"); });
    ShowTitleScreen();
    const double ticks = (run.ElapsedSeconds() - 1.0) / kTick;
    EXPECT_GT(ticks, kBlockTicks * c.blocks - 1);
    EXPECT_LT(ticks, kBlockTicks * c.blocks + 0.2);
  }
  UseBackend(backend);
}

// Over ten minutes every letter keeps its top-left pixel within window x 1 to 192 and
// y 1 to 92: the lit pixels reach exactly as far as the letters' pictures allow from
// there, and the window's first and last columns and rows stay black.
TEST_F(TitleScreenTest, LettersNeverLeaveTheirRoom) {
  Extent pictures;
  for (int index : kLetters) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (Letter(index).At(x, y) != 0) pictures.Take(x, y);
      }
    }
  }
  Extent reached;
  int edge_pixels = 0;
  int frames_looked_at = 0;
  const double end = 600;
  for (double at = 1.0 + kTick / 2; at < end; at += kTick) {
    backend.At(at, [&] {
      ++frames_looked_at;
      for (int y = 0; y <= kLastRow; ++y) {
        for (int x = 0; x <= kLastColumn; ++x) {
          if (WindowPixel(x, y) == 0) continue;
          reached.Take(x, y);
          edge_pixels += x == 0 || y == 0 || x == kLastColumn || y == kLastRow;
        }
      }
    });
  }
  backend.TapKey(1.0, kKeyEnter);
  backend.TapKey(end, kKeyEscape);
  EndRunBy(end + 10);
  ShowTitleScreen();

  EXPECT_GT(frames_looked_at, 10000);
  EXPECT_EQ(edge_pixels, 0);
  EXPECT_EQ(reached.left, 1 + pictures.left);
  EXPECT_EQ(reached.right, 192 + pictures.right);
  EXPECT_EQ(reached.top, 1 + pictures.top);
  EXPECT_EQ(reached.bottom, 92 + pictures.bottom);
  EXPECT_TRUE(OutlineIntact());
  // Nothing was drawn outside the window but its outline and the texts below it.
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool window = x >= 59 && x <= 261 && y >= 49 && y <= 151;
      if (!window) {
        ASSERT_EQ(ScreenPixel(x, y), 0) << x << ", " << y;
      }
    }
  }
}

// The letters' wandering depends only on the time of day at which it starts: the title
// seeds the random source itself, whatever was drawn from it before.
TEST_F(TitleScreenTest, WanderingIsSeededFromTheClock) {
  auto picture_after_first_block = [](double time_of_day, int draws_before) {
    VirtualBackend run(time_of_day);
    UseBackend(run);
    ResetSprites();
    for (int draw = 0; draw < draws_before; ++draw) Random();
    run.TapKey(1.0, kKeyEscape);
    run.At(60, [] { throw std::runtime_error("the title screen did not end"); });
    ShowTitleScreen();
    return ScreenPixels();
  };
  const Screen first = picture_after_first_block(10 * 3600.0, 0);
  EXPECT_EQ(picture_after_first_block(10 * 3600.0, 7), first);
  EXPECT_NE(picture_after_first_block(10 * 3600.0 + 1, 0), first);
  EXPECT_NE(picture_after_first_block(15 * 3600.0, 0), first);
  UseBackend(backend);
}

}  // namespace
}  // namespace nimbo::testing
