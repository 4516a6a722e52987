// SPDX-License-Identifier: MIT
#include "platform/damage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/services.h"

namespace nimbo {
namespace {

constexpr ScreenRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

// Most of a drawn rectangle is drawn with the pixels it had, so the rows are compared eight
// pixels at a time while they agree.
constexpr int kWordPixels = 8;

bool WordsAgree(const std::uint8_t* shown, const std::uint8_t* now) {
  std::uint64_t shown_word = 0;
  std::uint64_t now_word = 0;
  std::memcpy(&shown_word, shown, kWordPixels);
  std::memcpy(&now_word, now, kWordPixels);
  return shown_word == now_word;
}

// The first column from left on where the rows differ, or right when none does.
int FirstChange(const std::uint8_t* shown, const std::uint8_t* now, int left, int right) {
  int x = left;
  while (x + kWordPixels <= right && WordsAgree(shown + x, now + x)) x += kWordPixels;
  while (x < right && shown[x] == now[x]) ++x;
  return x;
}

// One past the last column before right where the rows differ, or left when none does.
int ChangesEnd(const std::uint8_t* shown, const std::uint8_t* now, int left, int right) {
  int x = right;
  while (x - kWordPixels >= left && WordsAgree(shown + x - kWordPixels, now + x - kWordPixels)) x -= kWordPixels;
  while (x > left && shown[x - 1] == now[x - 1]) --x;
  return x;
}

ScreenRect CutToScreen(const ScreenRect& rect) {
  const int left = std::max(rect.x, 0);
  const int top = std::max(rect.y, 0);
  const int right = std::min(rect.Right(), kScreenWidth);
  const int bottom = std::min(rect.Bottom(), kScreenHeight);
  return {left, top, right - left, bottom - top};
}

ScreenRect Union(const ScreenRect& a, const ScreenRect& b) {
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  return {left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top};
}

int AreaOf(const ScreenRect& rect) { return rect.Empty() ? 0 : rect.width * rect.height; }

ScreenRect Intersection(const ScreenRect& a, const ScreenRect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  return {left, top, std::min(a.Right(), b.Right()) - left, std::min(a.Bottom(), b.Bottom()) - top};
}

bool WorthMerging(const ScreenRect& a, const ScreenRect& b) {
  const int drawn = AreaOf(a) + AreaOf(b) - AreaOf(Intersection(a, b));
  return AreaOf(Union(a, b)) - drawn <= DamageRegion::kMergeWaste;
}

}  // namespace

void DamageRegion::Add(ScreenRect rect) {
  rect = CutToScreen(rect);
  if (rect.Empty()) return;
  // A merged rectangle may now be worth merging with others, so merging goes on until
  // none is.
  for (int i = 0; i < count_;) {
    if (WorthMerging(rects_[static_cast<std::size_t>(i)], rect)) {
      rect = Union(rect, rects_[static_cast<std::size_t>(i)]);
      rects_[static_cast<std::size_t>(i)] = rects_[static_cast<std::size_t>(count_ - 1)];
      --count_;
      i = 0;
    } else {
      ++i;
    }
  }
  if (count_ == kMaxRects) {
    AddWholeScreen();
    return;
  }
  rects_[static_cast<std::size_t>(count_++)] = rect;
}

void DamageRegion::Add(const DamageRegion& other) {
  for (const ScreenRect& rect : other.Rects()) Add(rect);
}

void DamageRegion::AddWholeScreen() {
  rects_[0] = kWholeScreen;
  count_ = 1;
}

bool DamageRegion::Contains(int x, int y) const {
  return std::any_of(Rects().begin(), Rects().end(), [x, y](const ScreenRect& r) { return r.Contains(x, y); });
}

int DamageRegion::Area() const {
  int area = 0;
  for (const ScreenRect& rect : Rects()) area += AreaOf(rect);
  return area;
}

DamageRegion ChangedPixels(const DamageRegion& damage, const std::uint8_t* shown, const std::uint8_t* now) {
  DamageRegion changed;
  for (const ScreenRect& rect : damage.Rects()) {
    int left = rect.Right(), right = rect.x, top = rect.Bottom(), bottom = rect.y;
    for (int y = rect.y; y < rect.Bottom(); ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
      const int first = FirstChange(shown + row, now + row, rect.x, rect.Right());
      if (first == rect.Right()) continue;
      left = std::min(left, first);
      right = std::max(right, ChangesEnd(shown + row, now + row, first, rect.Right()));
      top = std::min(top, y);
      bottom = y + 1;
    }
    if (left < right) changed.Add({left, top, right - left, bottom - top});
  }
  return changed;
}

}  // namespace nimbo
