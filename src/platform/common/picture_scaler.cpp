// SPDX-License-Identifier: MIT
#include "platform/common/picture_scaler.h"

#include <algorithm>
#include <cstring>

#include "platform/services.h"

namespace nimbo::common {
namespace {

// Floor division for a numerator that may be negative (the first pixel's centre lies
// before the first enlarged pixel's centre).
std::int64_t FloorDiv(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t quotient = numerator / denominator;
  return quotient * denominator > numerator ? quotient - 1 : quotient;
}

std::uint32_t* RowOf(const WindowPixels& window, int y) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(window.pixels) +
                                          static_cast<std::ptrdiff_t>(y) * window.pitch_bytes);
}

// Two channels at a time: 255 * 256 + 128 still fits the 16 bits each one has.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int weight) {
  const auto w = static_cast<std::uint32_t>(weight);
  const std::uint32_t even = ((a & 0x00FF00FF) * (256 - w) + (b & 0x00FF00FF) * w + 0x00800080) >> 8;
  const std::uint32_t odd = (((a >> 8) & 0x00FF00FF) * (256 - w) + ((b >> 8) & 0x00FF00FF) * w + 0x00800080) >> 8;
  return (even & 0x00FF00FF) | ((odd & 0x00FF00FF) << 8);
}

// Asks for every memory line of the window's rectangle at once, before any is written.
// Between two pictures the game sleeps, and the framebuffer's lines (each window row on a
// page of its own) are mostly out of the caches by then; asked for one after another as the
// rows are drawn, each is waited for in turn. Asked for together, they arrive side by side
// while the first rows are worked out.
void PrefetchForWriting(const WindowPixels& window, const PixelRect& area) {
  constexpr std::ptrdiff_t kLineBytes = 64;
  if (area.width <= 0) return;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(RowOf(window, y) + area.x);
    const auto* end = begin + static_cast<std::ptrdiff_t>(area.width) * 4;
    for (const std::uint8_t* line = begin; line < end; line += kLineBytes) __builtin_prefetch(line, 1, 3);
    __builtin_prefetch(end - 1, 1, 3);
  }
}

}  // namespace

std::vector<ScaleTap> ScaleTaps(int source_length, int whole_factor, int length) {
  const std::int64_t sharp = static_cast<std::int64_t>(source_length) * whole_factor;
  std::vector<ScaleTap> taps(static_cast<std::size_t>(std::max(length, 0)));
  for (int i = 0; i < length; ++i) {
    // The window pixel's centre in enlarged pixels, less half a pixel, in 1/256 steps:
    // ((2i + 1) * sharp / length - 1) / 2.
    const std::int64_t position = FloorDiv(((2 * i + 1) * sharp - length) * 128, length);
    const std::int64_t left = FloorDiv(position, 256);
    const auto near = static_cast<int>(std::clamp<std::int64_t>(left, 0, sharp - 1) / whole_factor);
    const auto far = static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, sharp - 1) / whole_factor);
    ScaleTap& tap = taps[static_cast<std::size_t>(i)];
    tap.near = near;
    tap.far = far;
    tap.weight = near == far ? 0 : static_cast<int>(position - left * 256);
    if (tap.weight == 0) tap.far = near;
  }
  return taps;
}

std::uint32_t BlendPixels(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, int wx, int wy) {
  if (wy == 0) return Blend(a, b, wx);
  if (wx == 0) return Blend(a, c, wy);
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto channel = [shift](std::uint32_t pixel) { return static_cast<int>((pixel >> shift) & 0xFF); };
    const int value = (channel(a) * (256 - wx) * (256 - wy) + channel(b) * wx * (256 - wy) +
                       channel(c) * (256 - wx) * wy + channel(d) * wx * wy + 32768) >> 16;
    result |= static_cast<std::uint32_t>(value) << shift;
  }
  return result;
}

void PictureScaler::SetWindowSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  layout_ = FitPicture(width, height);
  columns_ = ScaleTaps(kScreenWidth, layout_.scale_x, layout_.destination.width);
  rows_ = ScaleTaps(kScreenHeight, layout_.scale_y, layout_.destination.height);
  column_edges_ = EdgesOf(columns_, kScreenWidth);
  row_edges_ = EdgesOf(rows_, kScreenHeight);
  column_runs_.clear();
  run_of_column_.assign(columns_.size(), 0);
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    if (column_runs_.empty() || !(columns_[x] == column_runs_.back().tap)) {
      column_runs_.push_back({static_cast<int>(x), static_cast<int>(x), columns_[x]});
    }
    ++column_runs_.back().end;
    run_of_column_[x] = static_cast<int>(column_runs_.size()) - 1;
  }
}

// The destination pixels from first_column up to end_column of one row, all with the
// row's tap.
void PictureScaler::DrawRow(const std::uint8_t* picture, const ColourTable& colours, int row, int first_column,
                            int end_column, std::uint32_t* out) const {
  if (first_column >= end_column) return;
  const ScaleTap& down = rows_[static_cast<std::size_t>(row)];
  const std::uint8_t* upper = picture + static_cast<std::ptrdiff_t>(down.near) * kScreenWidth;
  const std::uint8_t* lower = picture + static_cast<std::ptrdiff_t>(down.far) * kScreenWidth;
  const ColumnRun* run = column_runs_.data() + run_of_column_[static_cast<std::size_t>(first_column)];
  const ColumnRun* const last = column_runs_.data() + run_of_column_[static_cast<std::size_t>(end_column - 1)];
  // Blending equal colours gives the same colour, so most of a picture, black or one
  // colour over many pixels, needs no blending at all.
  for (; run <= last; ++run) {
    const ScaleTap& across = run->tap;
    const std::uint32_t a = colours[upper[across.near]];
    const std::uint32_t b = colours[upper[across.far]];
    std::uint32_t pixel = a;
    if (down.weight == 0) {
      if (a != b) pixel = Blend(a, b, across.weight);
    } else {
      const std::uint32_t c = colours[lower[across.near]];
      const std::uint32_t d = colours[lower[across.far]];
      if (a != b || a != c || a != d) pixel = BlendPixels(a, b, c, d, across.weight, down.weight);
    }
    std::fill(out + std::max(run->begin, first_column), out + std::min(run->end, end_column), pixel);
  }
}

// Taps only move forward, so the window pixels that reach into a run of picture pixels
// form one run too.
PictureScaler::Edges PictureScaler::EdgesOf(const std::vector<ScaleTap>& taps, int source_length) {
  Edges edges;
  for (int edge = 0; edge <= source_length; ++edge) {
    const auto reaching = std::partition_point(taps.begin(), taps.end(), [edge](const ScaleTap& t) { return t.far < edge; });
    const auto past = std::partition_point(taps.begin(), taps.end(), [edge](const ScaleTap& t) { return t.near < edge; });
    edges.first_reaching.push_back(static_cast<int>(reaching - taps.begin()));
    edges.first_past.push_back(static_cast<int>(past - taps.begin()));
  }
  return edges;
}

PixelRect PictureScaler::WindowRectOf(const ScreenRect& rect) const {
  if (rect.Empty() || columns_.empty() || rows_.empty()) return {};
  // An edge outside the picture reaches as far as the picture's own edge does.
  const auto run = [](const Edges& edges, int first, int end) {
    const int last_edge = static_cast<int>(edges.first_reaching.size()) - 1;
    return std::pair<int, int>(edges.first_reaching[static_cast<std::size_t>(std::clamp(first, 0, last_edge))],
                               edges.first_past[static_cast<std::size_t>(std::clamp(end, 0, last_edge))]);
  };
  const auto [left, right] = run(column_edges_, rect.x, rect.Right());
  const auto [top, bottom] = run(row_edges_, rect.y, rect.Bottom());
  if (left >= right || top >= bottom) return {};
  return {layout_.destination.x + left, layout_.destination.y + top, right - left, bottom - top};
}

PixelRect PictureScaler::DrawRect(const std::uint8_t* picture, const ColourTable& colours, const ScreenRect& rect,
                                  const WindowPixels& window) const {
  const PixelRect area = WindowRectOf(rect);
  const PixelRect& dest = layout_.destination;
  const int first_column = area.x - dest.x;
  const int end_column = first_column + area.width;
  PrefetchForWriting(window, area);
  // Each row is worked out in a row of the scaler's own and copied from there into the
  // window, once for every window row alike (enlarged from the same picture row without
  // blending). Copied from the window row above, as it was, each copy had to wait until
  // that row's pixels had reached the framebuffer's memory lines, which are out of the
  // caches at every picture.
  row_.resize(columns_.size());
  for (int y = area.y; y < area.y + area.height; ++y) {
    const int row = y - dest.y;
    if (y == area.y || !(rows_[static_cast<std::size_t>(row)] == rows_[static_cast<std::size_t>(row - 1)])) {
      DrawRow(picture, colours, row, first_column, end_column, row_.data());
    }
    std::memcpy(RowOf(window, y) + dest.x + first_column, row_.data() + first_column,
                static_cast<std::size_t>(area.width) * sizeof(std::uint32_t));
  }
  return area;
}

void PictureScaler::DrawWindow(const std::uint8_t* picture, const ColourTable& colours,
                               const WindowPixels& window) const {
  const PixelRect& dest = layout_.destination;
  const std::uint32_t black = colours[0];
  for (int y = 0; y < window.height; ++y) {
    std::uint32_t* out = RowOf(window, y);
    const bool picture_row = y >= dest.y && y < dest.y + dest.height;
    if (!picture_row) {
      std::fill(out, out + window.width, black);
      continue;
    }
    std::fill(out, out + dest.x, black);
    std::fill(out + dest.x + dest.width, out + window.width, black);
  }
  DrawRect(picture, colours, {0, 0, kScreenWidth, kScreenHeight}, window);
}

}  // namespace nimbo::common
