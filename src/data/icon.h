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

}  // namespace nimbo
