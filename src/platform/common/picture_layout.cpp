// SPDX-License-Identifier: MIT
#include "platform/common/picture_layout.h"

#include <algorithm>

#include "platform/services.h"

namespace nimbo::common {
namespace {

// The picture's shape on its monitor: 320 x 200 pixels shown as 4:3.
constexpr int kShapeWidth = 4;
constexpr int kShapeHeight = 3;
constexpr int kShownWidth = 320;
constexpr int kShownHeight = 240;

}  // namespace

PictureLayout FitPicture(int window_width, int window_height) {
  PictureLayout layout;
  PixelRect& dest = layout.destination;
  if (window_width * kShapeHeight <= window_height * kShapeWidth) {
    dest.width = window_width;
    dest.height = (window_width * kShapeHeight + kShapeWidth / 2) / kShapeWidth;
  } else {
    dest.height = window_height;
    dest.width = (window_height * kShapeWidth + kShapeHeight / 2) / kShapeHeight;
  }
  dest.x = (window_width - dest.width) / 2;
  dest.y = (window_height - dest.height) / 2;
  // Enlarging by the whole factor that stays within the destination leaves a stretch of
  // less than one more step, so smoothing blends at most the edges of the pixels.
  layout.scale_x = std::max(1, dest.width / kScreenWidth);
  layout.scale_y = std::max(1, dest.height / kScreenHeight);
  return layout;
}

WindowSize InitialWindowSize(int usable_width, int usable_height) {
  const int factor = std::max(1, std::min(usable_width * 4 / (5 * kShownWidth),
                                          usable_height * 4 / (5 * kShownHeight)));
  return {kShownWidth * factor, kShownHeight * factor};
}

WindowSize StartWindowSize(std::optional<WindowSize> chosen, int usable_width, int usable_height) {
  if (!chosen) return InitialWindowSize(usable_width, usable_height);
  return {std::clamp(chosen->width, kSmallestWindowWidth, std::max(kSmallestWindowWidth, usable_width)),
          std::clamp(chosen->height, kSmallestWindowHeight, std::max(kSmallestWindowHeight, usable_height))};
}

}  // namespace nimbo::common
