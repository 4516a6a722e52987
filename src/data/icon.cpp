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

PictureBlock MaskableCatchIcon(int size) {
  // The catch's corners are drawn, so its whole square must lie inside the circle: its
  // diagonal at most the circle's diameter.
  int inner = kPieceSize;
  while (2 * (inner + kPieceSize) * (inner + kPieceSize) * 25 <= 16 * size * size) inner += kPieceSize;
  if (size < 16 || 2 * inner * inner * 25 > 16 * size * size) throw std::invalid_argument("a maskable icon is at least 16 pixels");
  const PictureBlock catch_picture = CatchIcon(inner);
  PictureBlock icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0)};
  const int offset = (size - inner) / 2;
  for (int y = 0; y < inner; ++y) {
    for (int x = 0; x < inner; ++x) {
      icon.pixels[static_cast<std::size_t>((offset + y) * size + offset + x)] = catch_picture.At(x, y);
    }
  }
  return icon;
}

}  // namespace nimbo
