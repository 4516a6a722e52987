// SPDX-License-Identifier: MIT
// The 19 picture blocks painted from the data lines at start and then only drawn.
#pragma once

#include <array>

#include "platform/services.h"

namespace nimbo {

// The letters of the title "Pluck the Nimbo", blanks included, numbered from 1.
inline constexpr int kLetterCount = 15;

struct Sprites {
  PictureBlock HunterSprite;
  PictureBlock RunnerSprite;
  std::array<PictureBlock, 3> FigureSprite;   // 1 and 2 used
  std::array<PictureBlock, kLetterCount + 1> LetterSprite;  // 1 to 15 used
};

const Sprites& GameSprites();
// Switches the screen to its 320 x 200 mode and builds all blocks on the visible screen.
void BuildSprites();

}  // namespace nimbo
