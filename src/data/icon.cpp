// SPDX-License-Identifier: MIT
#include "data/icon.h"

#include <stdexcept>

#include "data/data_lines.h"
#include "platform/enlarge.h"

namespace nimbo {

namespace {

constexpr int kPieceSize = 8;

// The piece's data lines are pixel columns, as when the sprites are built. Colour 0 lets
// what is below show through, so the cross lies on the ring.
void PaintPieceOver(PictureBlock& picture, DataLines& data, int first_line) {
  data.RestoreTo(first_line);
  for (int x = 0; x < kPieceSize; ++x) {
    for (int y = 0; y < kPieceSize; ++y) {
      const int colour = static_cast<int>(data.NextNumber());
      if (colour != 0) picture.pixels[static_cast<std::size_t>(y * kPieceSize + x)] = static_cast<std::uint8_t>(colour);
    }
  }
}

}  // namespace

PictureBlock CatchPicture() {
  DataLines data = MakeGameData();
  PictureBlock picture{kPieceSize, kPieceSize, std::vector<std::uint8_t>(kPieceSize * kPieceSize, 0)};
  PaintPieceOver(picture, data, kRunnerPictureLine);
  PaintPieceOver(picture, data, kHunterPictureLine);
  return picture;
}

PictureBlock CatchIcon(int size) {
  if (size <= 0 || size % kPieceSize != 0) throw std::invalid_argument("the icon's size is a multiple of 8");
  return EnlargeSharply(CatchPicture(), size, size);
}

}  // namespace nimbo
