// SPDX-License-Identifier: MIT
// The window's picture worked out the slow and plain way, to hold the fast scaler to:
// the 320 x 200 picture first enlarged by whole factors into a large picture of colours,
// then every window pixel inside the picture's place blended from the four enlarged pixels
// nearest its centre, everything else black.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/services.h"
#include "platform/common/picture_scaler.h"
#include "platform/common/picture_layout.h"

namespace nimbo::common {

struct ReferencePicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // row by row
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Where a window pixel's centre falls among the enlarged pixels, in 1/256 of a pixel:
// at ((i + 0.5) * enlarged / length - 0.5) enlarged pixels.
inline long long ReferencePosition(int i, int enlarged, int length) {
  return static_cast<long long>(std::floor((2.0 * i + 1) * enlarged * 128.0 / length - 128.0));
}

inline ReferencePicture ReferenceScale(const std::uint8_t* picture, const ColourTable& colours, int width, int height) {
  const PictureLayout layout = FitPicture(width, height);
  const int big_width = kScreenWidth * layout.scale_x;
  const int big_height = kScreenHeight * layout.scale_y;
  std::vector<std::uint32_t> big(static_cast<std::size_t>(big_width) * big_height);
  for (int y = 0; y < big_height; ++y) {
    for (int x = 0; x < big_width; ++x) {
      big[static_cast<std::size_t>(y) * big_width + x] =
          colours[picture[(y / layout.scale_y) * kScreenWidth + x / layout.scale_x]];
    }
  }
  const auto enlarged = [&](long long x, long long y) {
    x = std::min<long long>(std::max<long long>(x, 0), big_width - 1);
    y = std::min<long long>(std::max<long long>(y, 0), big_height - 1);
    return big[static_cast<std::size_t>(y * big_width + x)];
  };
  ReferencePicture out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, colours[0])};
  const PixelRect& dest = layout.destination;
  for (int y = 0; y < dest.height; ++y) {
    const long long py = ReferencePosition(y, big_height, dest.height);
    const long long top = static_cast<long long>(std::floor(static_cast<double>(py) / 256));
    const int wy = static_cast<int>(py - top * 256);
    for (int x = 0; x < dest.width; ++x) {
      const long long px = ReferencePosition(x, big_width, dest.width);
      const long long left = static_cast<long long>(std::floor(static_cast<double>(px) / 256));
      const int wx = static_cast<int>(px - left * 256);
      std::uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const auto channel = [&](long long cx, long long cy) {
          return static_cast<long long>((enlarged(cx, cy) >> shift) & 0xFF);
        };
        const long long value = (channel(left, top) * (256 - wx) * (256 - wy) + channel(left + 1, top) * wx * (256 - wy) +
                                 channel(left, top + 1) * (256 - wx) * wy + channel(left + 1, top + 1) * wx * wy + 32768) /
                                65536;
        pixel |= static_cast<std::uint32_t>(value) << shift;
      }
      out.pixels[static_cast<std::size_t>(dest.y + y) * width + dest.x + x] = pixel;
    }
  }
  return out;
}

}  // namespace nimbo::common
