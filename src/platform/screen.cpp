// SPDX-License-Identifier: MIT
// The 320 x 200 picture and its graphics operations. Drawing goes through the view window
// when one is set: coordinates are relative to its corner and nothing lands outside it.
// Nothing is ever written outside the screen, whatever the coordinates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {
namespace platform {

ScreenState& Screen() {
  static ScreenState state;
  return state;
}

void ResetScreen() {
  // The fresh picture is all new to a backend that showed another before.
  Screen() = ScreenState{};
  Screen().damage.AddWholeScreen();
}

void MarkScreenChanged(const ScreenRect& rect) { Screen().damage.Add(rect); }

DamageRegion TakeScreenDamage() {
  const DamageRegion damage = Screen().damage;
  Screen().damage.Clear();
  return damage;
}

}  // namespace platform

namespace {

using platform::PixelAt;
using platform::Screen;

bool OnScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

// A colour index is one byte; a larger number keeps its low byte, as the card would.
std::uint8_t ColourByte(int colour) { return static_cast<std::uint8_t>(colour); }

// The screen rectangle graphics may draw into: the view window, cut to the screen.
struct DrawArea {
  int x1, y1, x2, y2;
};

DrawArea CurrentDrawArea() {
  const platform::ScreenState& s = Screen();
  if (!s.viewport_set) return {0, 0, kScreenWidth - 1, kScreenHeight - 1};
  return {std::max(s.view_x1, 0), std::max(s.view_y1, 0), std::min(s.view_x2, kScreenWidth - 1),
          std::min(s.view_y2, kScreenHeight - 1)};
}

int OriginX() { return Screen().viewport_set ? Screen().view_x1 : 0; }
int OriginY() { return Screen().viewport_set ? Screen().view_y1 : 0; }

// Sets one pixel given in screen coordinates, unless it lies outside the draw area.
bool SetClippedPixel(int x, int y, std::uint8_t colour, const DrawArea& area) {
  if (x < area.x1 || x > area.x2 || y < area.y1 || y > area.y2) return false;
  PixelAt(x, y) = colour;
  return true;
}

// The rectangle with both corners included, as the damage counts it; the damage cuts it
// to the screen.
ScreenRect Corners(int x1, int y1, int x2, int y2) { return {x1, y1, x2 - x1 + 1, y2 - y1 + 1}; }

// Each side is damage of its own, so that a large frame does not count its inside as drawn.
void DrawOutline(int x1, int y1, int x2, int y2, std::uint8_t colour) {
  const DrawArea whole_screen{0, 0, kScreenWidth - 1, kScreenHeight - 1};
  for (int x = x1; x <= x2; ++x) {
    SetClippedPixel(x, y1, colour, whole_screen);
    SetClippedPixel(x, y2, colour, whole_screen);
  }
  for (int y = y1; y <= y2; ++y) {
    SetClippedPixel(x1, y, colour, whole_screen);
    SetClippedPixel(x2, y, colour, whole_screen);
  }
  platform::MarkScreenChanged(Corners(x1, y1, x2, y1));
  platform::MarkScreenChanged(Corners(x1, y2, x2, y2));
  platform::MarkScreenChanged(Corners(x1, y1, x1, y2));
  platform::MarkScreenChanged(Corners(x2, y1, x2, y2));
}

}  // namespace

void ClearScreen() {
  Screen().pixels.fill(0);
  Screen().cursor_row = 1;
  Screen().cursor_column = 1;
  platform::MarkScreenChanged({0, 0, kScreenWidth, kScreenHeight});
}

void PlotPixel(int x, int y, int colour) {
  const int sx = OriginX() + x, sy = OriginY() + y;
  if (SetClippedPixel(sx, sy, ColourByte(colour), CurrentDrawArea())) platform::MarkScreenChanged({sx, sy, 1, 1});
}

void FillBox(int x1, int y1, int x2, int y2, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const DrawArea area = CurrentDrawArea();
  const int left = std::max(OriginX() + x1, area.x1);
  const int right = std::min(OriginX() + x2, area.x2);
  const int top = std::max(OriginY() + y1, area.y1);
  const int bottom = std::min(OriginY() + y2, area.y2);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) PixelAt(x, y) = ColourByte(colour);
  }
  if (left <= right && top <= bottom) platform::MarkScreenChanged(Corners(left, top, right, bottom));
}

// Pixels of the rectangle that lie off the screen are taken as colour 0; the game only
// captures what it can see.
PictureBlock CaptureBlock(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  PictureBlock block;
  block.width = x2 - x1 + 1;
  block.height = y2 - y1 + 1;
  block.pixels.reserve(static_cast<std::size_t>(block.width) * block.height);
  for (int y = OriginY() + y1; y <= OriginY() + y2; ++y) {
    for (int x = OriginX() + x1; x <= OriginX() + x2; ++x) {
      block.pixels.push_back(OnScreen(x, y) ? PixelAt(x, y) : std::uint8_t{0});
    }
  }
  return block;
}

void PutBlock(int x, int y, const PictureBlock& block, PutMode mode) {
  const DrawArea area = CurrentDrawArea();
  const int left = OriginX() + x;
  const int top = OriginY() + y;
  for (int row = 0; row < block.height; ++row) {
    for (int column = 0; column < block.width; ++column) {
      const int sx = left + column, sy = top + row;
      if (sx < area.x1 || sx > area.x2 || sy < area.y1 || sy > area.y2) continue;
      const std::uint8_t colour = block.At(column, row);
      PixelAt(sx, sy) = mode == PutMode::ExclusiveOr ? PixelAt(sx, sy) ^ colour : colour;
    }
  }
  const int right = std::min(left + block.width - 1, area.x2);
  const int bottom = std::min(top + block.height - 1, area.y2);
  const int clipped_left = std::max(left, area.x1), clipped_top = std::max(top, area.y1);
  if (clipped_left <= right && clipped_top <= bottom) {
    platform::MarkScreenChanged(Corners(clipped_left, clipped_top, right, bottom));
  }
}

void SetViewport(int x1, int y1, int x2, int y2, int border_colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  platform::ScreenState& s = Screen();
  s.viewport_set = true;
  s.view_x1 = x1;
  s.view_y1 = y1;
  s.view_x2 = x2;
  s.view_y2 = y2;
  DrawOutline(x1 - 1, y1 - 1, x2 + 1, y2 + 1, ColourByte(border_colour));
}

void ResetViewport() {
  platform::ScreenState& s = Screen();
  s.viewport_set = false;
  s.view_x1 = 0;
  s.view_y1 = 0;
  s.view_x2 = kScreenWidth - 1;
  s.view_y2 = kScreenHeight - 1;
}

// Off the screen there is nothing to see: such a pixel reads as colour 0.
std::uint8_t ScreenPixel(int x, int y) { return OnScreen(x, y) ? PixelAt(x, y) : std::uint8_t{0}; }

const std::array<std::uint8_t, kScreenWidth * kScreenHeight>& ScreenPixels() {
  return Screen().pixels;
}

}  // namespace nimbo
