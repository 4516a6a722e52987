// SPDX-License-Identifier: MIT
// Enlarging a picture by repeating its pixels, so that its edges stay hard: for the
// game's icon and for the screenshots.
#pragma once

#include "platform/services.h"

namespace nimbo {

// The picture at width x height: each pixel of the result takes the colour of the source
// pixel it falls on. Whole multiples give every source pixel the same size; other sizes
// give some rows or columns one pixel more than others.
PictureBlock EnlargeSharply(const PictureBlock& picture, int width, int height);

}  // namespace nimbo
