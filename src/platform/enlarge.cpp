// SPDX-License-Identifier: MIT
#include "platform/enlarge.h"

namespace nimbo {

PictureBlock EnlargeSharply(const PictureBlock& picture, int width, int height) {
  PictureBlock large;
  large.width = width;
  large.height = height;
  large.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int source_y = y * picture.height / height;
    for (int x = 0; x < width; ++x) large.pixels.push_back(picture.At(x * picture.width / width, source_y));
  }
  return large;
}

}  // namespace nimbo
