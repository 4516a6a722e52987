// SPDX-License-Identifier: MIT
// What the page (web/nimbo_library.js) does for the web backend. The functions marked as
// waiting give the browser its turn until they are done; the page wakes them.
//
// The page knows the numbers of the enums here (and of nimbo::AwaitedKeys) by name, as
// NimboKinds: the web build writes that object from these headers (cmake/web.cmake), so a
// member added or moved here reaches the page's names with the next build.
#pragma once

#include <cmath>
#include <cstdint>

extern "C" {

// What the page has for the backend, one thing at a time (PageEvent::Kind).
struct PageEvent {
  // kPadFound: a first gamepad showed itself; kPadsLetGo: the player no longer plays with
  // one, and the pads read as unplugged once more.
  enum Kind : int {
    kNone = 0, kKeyDown, kKeyUp, kKeyboardLost, kHidden, kShown, kResized, kFileOffered, kPadFound,
    kRefreshMeasured, kPadsLetGo
  };
  int kind;
  int ctrl, alt, meta, alt_graph, repeat;
  int file_size;  // kFileOffered: the bytes to take with nimbo_take_file
  // kKeyDown and kKeyUp: the key's code and its key value; kFileOffered: the file name.
  // UTF-8, ended by a byte 0 each.
  char code[64];
  char text[256];
};

// Waits until the time has passed or something arrives from the page; returns at once
// when something is waiting already.
void nimbo_wait(double milliseconds);
void nimbo_next_event(PageEvent* event);
// The offered file's bytes, into room for PageEvent::file_size of them. The page reads
// no file larger than the given size: such a file is offered by its name and size alone,
// and nothing is taken for it.
void nimbo_take_files_up_to(double bytes);
void nimbo_take_file(char* bytes);

// The local time of day, in milliseconds since midnight.
double nimbo_time_of_day_ms();
// How often the display shows a new picture, as the page has measured it: a guess at
// start, measured once soon after (PageEvent::kRefreshMeasured).
double nimbo_refresh_ms();

// The canvas's size in its device pixels, as the page lays it out now.
void nimbo_canvas_size(int* width, int* height);
// How nimbo_draw puts the pixels on the canvas.
enum DrawKind : int {
  kDrawRects = 0,          // only the rectangles
  kDrawWhole = 1,          // every pixel
  kDrawOnClearedCanvas = 2  // the canvas cleared to black first, then the rectangles
};
// Puts the window pixels (RGBA bytes, width x height) on the canvas, given that size first
// when it has another (which clears it too), as the DrawKind says. The rectangles are
// x, y, width, height each.
void nimbo_draw(const std::uint32_t* pixels, int width, int height, const int* rects, int rect_count, int kind);

// Starts the samples (mono floats at the given rate) at once; 0 when there are none or
// the browser plays no sound yet (no key or click has let it).
int nimbo_play(const float* samples, int count, int rate);
// How much longer until the last sample started has been heard.
double nimbo_sound_left_ms();
// The player's volume for the tunes, set on the page (web/nimbo_volume.js): 0 to
// common::kFullVolume, 0 for none.
int nimbo_volume();

// The gamepads' slots: four numbers each (connected, pressed buttons as bits, stick x,
// stick y). Returns how many slots were filled.
int nimbo_read_pads(double* readings, int most_slots);

// The lists' storage: the Web Lock, with what other tabs saved pulled in (waits at most
// the given time for another tab, or until the player stops waiting); the push of what
// was written into IndexedDB (waits); letting go.
enum StorageHoldAnswer : int { kStorageHeldElsewhereTooLong = 0, kStorageHeld = 1, kStoragePlayerStopped = 2 };
int nimbo_hold_storage(double longest_wait_ms);  // a StorageHoldAnswer
void nimbo_keep_storage();
void nimbo_release_storage();

// What the game waits for now (nimbo::AwaitedKeys as a number) and whether
// a game or its result is on: the page shows the touch keys for it and keeps the screen on.
void nimbo_await_keys(int keys, int in_game);

// A notice or an error over the picture and in the console, in UTF-8.
enum MessageKind : int { kMessageNotice = 0, kMessageError = 1 };
void nimbo_show_message(int kind, const char* text);
// Ends the program, by the player's leave (0) or an error (1): the page tells the player,
// lets go of the lists' lock and never wakes the game again.
void nimbo_end_program(int status);
}

namespace nimbo::web {
// The page counts its times in milliseconds, the game in whole microseconds.
inline std::int64_t MicrosOfPageMs(double milliseconds) { return std::llround(milliseconds * 1000.0); }
}  // namespace nimbo::web
