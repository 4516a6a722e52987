// SPDX-License-Identifier: MIT
// Scales the 320 x 200 picture into the window's own pixels, as FitPicture lays it out:
// each picture pixel enlarged by whole factors with hard edges, then the small remaining
// stretch smoothed by blending the two nearest enlarged pixels each way, black bars
// around. Only the window pixels a changed rectangle reaches need to be drawn again.
//
// For speed the scaler works out, once per window size, which picture column and row
// every window pixel takes its colour from, and the weight of the neighbour it blends
// with where the smoothing reaches across a picture pixel's edge. Pure code: no SDL.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/damage.h"
#include "platform/common/picture_layout.h"

namespace nimbo::common {

// The window's pixels: 32 bits each, 8 bits a channel, in whatever order the window keeps
// them (the colour table is already in that order).
struct WindowPixels {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch_bytes = 0;
};

// The window's pixel value of each of the 256 colour indices.
using ColourTable = std::array<std::uint32_t, 256>;

// Where a window pixel takes its colour along one axis: from picture column (or row)
// `near`, blended with `far` at weight/256. Where no edge is crossed, weight is 0 and far
// equals near.
struct ScaleTap {
  int near = 0;
  int far = 0;
  int weight = 0;
  bool operator==(const ScaleTap&) const = default;
};

// The taps of every window column (or row) of a destination `length` long that shows
// `source_length` picture pixels, each enlarged `whole_factor` times with hard edges.
std::vector<ScaleTap> ScaleTaps(int source_length, int whole_factor, int length);

// Blends four window pixels channel by channel: a and b side by side at weight wx / 256
// of b, c and d below them, the lower pair at weight wy / 256.
std::uint32_t BlendPixels(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, int wx, int wy);

class PictureScaler {
 public:
  // Works out the taps for the window size; nothing to do when the size has not changed.
  void SetWindowSize(int width, int height);
  int WindowWidth() const { return width_; }
  int WindowHeight() const { return height_; }

  // Draws the whole window: the picture and the black bars.
  void DrawWindow(const std::uint8_t* picture, const ColourTable& colours, const WindowPixels& window) const;
  // Draws again the window pixels that show the picture's rectangle, the smoothed margin
  // around it included, and returns where they are in the window.
  PixelRect DrawRect(const std::uint8_t* picture, const ColourTable& colours, const ScreenRect& rect,
                     const WindowPixels& window) const;
  // The window pixels that show the picture's rectangle.
  PixelRect WindowRectOf(const ScreenRect& rect) const;

 private:
  void DrawRow(const std::uint8_t* picture, const ColourTable& colours, int row, int first_column,
               int end_column, std::uint32_t* out) const;

  int width_ = 0;
  int height_ = 0;
  PictureLayout layout_;
  std::vector<ScaleTap> columns_;  // one per column of the destination
  // The runs of neighbouring columns of the destination with the same tap: they all show
  // the same pixel, which is worked out once a run.
  struct ColumnRun {
    int begin = 0;
    int end = 0;
    ScaleTap tap;
  };
  std::vector<ColumnRun> column_runs_;
  std::vector<int> run_of_column_;  // for each column of the destination, its run
  std::vector<ScaleTap> rows_;      // one per row of the destination
  // Where a picture rectangle's edges fall in the destination, for every column (or row)
  // edge of the picture: the first destination pixel whose tap reaches the picture pixel
  // at the edge, and the first whose taps lie wholly before it. Looked up, not searched
  // for in the taps: between two pictures the taps drop out of the caches.
  struct Edges {
    std::vector<int> first_reaching;
    std::vector<int> first_past;
  };
  static Edges EdgesOf(const std::vector<ScaleTap>& taps, int source_length);
  Edges column_edges_;
  Edges row_edges_;
  // The destination row being drawn (scratch, so drawing stays a const look at the taps).
  mutable std::vector<std::uint32_t> row_;
};

}  // namespace nimbo::common
