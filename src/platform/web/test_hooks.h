// SPDX-License-Identifier: MIT
// The test build's view into the page (web/test_hooks.js): the picture the canvas shows,
// the colours as drawn, and a fault on order, for the browser test to hold the canvas to.
// The shipped page has none of it.
#pragma once

#include <cstdint>

extern "C" {

// The picture just put on the canvas (the 320 x 200 colour indices, which stay as they
// are until the next picture) and the colours it was drawn in (RGBA bytes of each index).
void nimbo_test_picture_drawn(const std::uint8_t* picture, const std::uint32_t* colours);
// Nonzero while the test wants the last changed rectangle of each picture left off the
// canvas, to see that it notices.
int nimbo_test_drop_rect();
// The day today's runner plays, as nimbo_daily_day gives it, but on the test's own day
// when the test has named one.
double nimbo_test_daily_day();
// Nonzero when the test wants the program to fail at its first hold of the lists, to see
// that the page lets go of them when the program ends.
int nimbo_test_fail_in_hold();
}
