// SPDX-License-Identifier: MIT
// The player's volume for the tunes, the same for the synthesizer that plays them and for
// the setting the player keeps: 0 to kFullVolume of their full level, in whole steps.
#pragma once

namespace nimbo::common {

inline constexpr int kFullVolume = 100;

}  // namespace nimbo::common
