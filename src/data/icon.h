// SPDX-License-Identifier: MIT
// The game's icon: the moment of the catch, the hunter's cross over the runner's ring,
// painted from the same data lines as the sprites. The desktop's icon files and the
// window's icon are both this picture.
#pragma once

#include "platform/services.h"

namespace nimbo {

// 8 x 8 colour indices; colour 0 (black) is the background.
PictureBlock CatchPicture();
// The picture enlarged to size x size with hard pixel edges; size is a multiple of 8.
PictureBlock CatchIcon(int size);
// The icon for a home screen that cuts its own shape out of it (a circle, a rounded
// square): size x size of black with the catch in the middle, as large as it can be in
// whole multiples of 8 while it stays whole inside the circle of 80 % of the size that
// every such shape keeps. Any size from 16 on.
PictureBlock MaskableCatchIcon(int size);

}  // namespace nimbo
