// SPDX-License-Identifier: MIT
// The machine the game runs on: a 320 x 200 screen with 256 colours that is also a
// 40 x 25 text grid, a polled keyboard, an 18.2 Hz time-of-day clock, a random source
// and a tone speaker. The game talks to nothing else.
//
// Every operation acts on one global machine bound to a Backend with UseBackend.
// Text is code page 437: one byte per character ("\x81" is u-umlaut).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

class Backend;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kTextColumns = 40;
inline constexpr int kTextRows = 25;

// Binds the services to a backend and puts the whole machine into its start state:
// black screen, no view window, cursor at row 1 column 1, text colour 15, empty key
// queue, tune settings at their defaults, random source at its fixed start seed.
void UseBackend(Backend& backend);
Backend& CurrentBackend();

// ---- Palette ----------------------------------------------------------------------
struct Rgb {
  std::uint8_t r, g, b;  // 0 to 63 each, as the VGA DAC holds them
};
const std::array<Rgb, 256>& DefaultPalette();
// A palette entry scaled to 0..255 for a modern display.
std::uint32_t PaletteArgb(int index);

// ---- Screen -----------------------------------------------------------------------
struct PictureBlock {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, width * height colour indices
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

enum class PutMode { Replace, ExclusiveOr };

void ClearScreen();
void PlotPixel(int x, int y, int colour);
void FillBox(int x1, int y1, int x2, int y2, int colour);
PictureBlock CaptureBlock(int x1, int y1, int x2, int y2);
void PutBlock(int x, int y, const PictureBlock& block, PutMode mode);
void SetViewport(int x1, int y1, int x2, int y2, int border_colour);
void ResetViewport();

// Reading the picture back, in screen coordinates whatever the view window.
std::uint8_t ScreenPixel(int x, int y);
const std::array<std::uint8_t, kScreenWidth * kScreenHeight>& ScreenPixels();

// ---- Text -------------------------------------------------------------------------
void PlaceCursor(int row, int column);
void SetTextColour(int colour);
void PrintText(std::string_view text, bool line_end);
void PrintNumber(double value, bool line_end);
int CursorRow();
int CursorColumn();
int TextColour();
// The text PrintNumber draws, blanks included: 42 gives " 42 ", -1.5 gives "-1.5 ".
std::string NumberText(double value);

// Line input. The typed answer echoes at the cursor in the text colour.
std::string ReadLine(std::string_view prompt, bool question_mark);
double ReadNumber(std::string_view prompt, bool question_mark);

// ---- Keyboard ---------------------------------------------------------------------
// Key texts: one character for keys with a character, character 0 plus the scan code
// for keys without one.
inline const std::string kKeyEnter = "\r";
inline const std::string kKeyEscape = "\x1b";
inline const std::string kKeyBackspace = "\b";
inline const std::string kKeyUp = std::string("\0\x48", 2);
inline const std::string kKeyLeft = std::string("\0\x4b", 2);
inline const std::string kKeyRight = std::string("\0\x4d", 2);
inline const std::string kKeyDown = std::string("\0\x50", 2);

std::string PollKey();
void WaitKey();
// Whether a key waits in the queue, after a look at what has come; the key stays there.
bool KeyWaiting();

// What the game waits for from the player now. Said before each wait, so that a machine
// without a keyboard (a phone's touch screen) can offer just those keys, and one that
// would let its display sleep keeps it on through a game and its result. A keyboard
// ignores it; it changes nothing of what the keys do.
enum class AwaitedKeys {
  None,        // nothing: a tune plays, the field is drawn
  AnyKey,      // any key goes on
  Escape,      // Esc goes on
  MenuChoice,  // one of the keys 1, 2 and 3
  Arrows,      // the arrow keys steer the hunter
  Number,      // a typed line that answers with a number
  Name,        // a typed line that gives a name
};
// in_game: the moment belongs to a game or to its result, the name included.
void AwaitKeys(AwaitedKeys keys, bool in_game);

// ---- Clock and random source --------------------------------------------------------
inline constexpr std::int64_t kClockTickNumerator = 65536;     // seconds per tick =
inline constexpr std::int64_t kClockTickDenominator = 1193182;  // 65536 / 1193182
inline constexpr double kClockTickSeconds = static_cast<double>(kClockTickNumerator) / kClockTickDenominator;

double ClockSeconds();
// What ClockSeconds shows at the given local time of day, in microseconds since midnight.
double ClockSecondsAt(std::int64_t time_of_day_micros);
void WaitClockStep();
// Sleeps for the given time while the window stays alive; the game's own pacing.
void Pause(double seconds);
// Sleeps like Pause until the backend's steady clock (NowMicros) reaches the deadline, but
// only until a key waits. Returns the deadline, or the moment the sleep ended with a key
// waiting. Only a backend whose sleep ends for every input sees the key as it comes.
std::int64_t SleepUntilKey(std::int64_t deadline_micros);

double Random();
void SeedRandom(double seed);

// ---- Tones --------------------------------------------------------------------------
void PlayTune(std::string_view tune);

// ---- Ending -------------------------------------------------------------------------
// Thrown by EndProgram where the backend does not end the program in place (the desktop,
// the tests); the program's entry point catches it and returns.
struct ProgramEnd {
  int exit_status = 0;
};
[[noreturn]] void EndProgram();
// Reports the message through the backend and ends the program with exit status 1; while
// the program leaves because it was asked to, on the terminal only, since a message box
// would keep a closed window or a logout waiting for a click. Unlike
// the screen's text, messages are UTF-8, so that a file's or folder's name goes in as the
// file system holds it; a text of the screen's own would be turned into UTF-8 first.
[[noreturn]] void FailProgram(const std::string& message);
// Tells the player something worth knowing that does not stop the game (the terminal).
void WarnPlayer(const std::string& message);

// ---- Storage of the best times --------------------------------------------------------
// Held around every load and save of the best-times files, so that other copies of the
// game that share them (another tab of a browser) wait, and so that what they saved is
// seen. Let go when it goes out of scope.
class StorageHold {
 public:
  StorageHold() = default;
  StorageHold(const StorageHold&) = delete;
  StorageHold& operator=(const StorageHold&) = delete;
  ~StorageHold();
  // Waits at most the given time while another copy holds the storage: false then.
  bool Take(std::int64_t longest_wait_micros);
  bool Held() const { return held_; }
  // The last Take was not held because the player stopped waiting.
  bool PlayerStopped() const { return player_stopped_; }
  // Makes what was written under the hold last; returns once it has.
  void Keep();
  // The files are this copy's alone, and the hold is all that keeps copies apart: under
  // it no other copy writes, so every temporary file found beside the lists is a
  // leftover, and the lists' folders and files need no locks.
  bool KeepsOthersOut() const;

 private:
  bool held_ = false;
  bool player_stopped_ = false;
};

// Closing the window, Ctrl+C or a leave signal asks the game to leave. The handler runs at
// the next poll or wait that sees the request and is expected to end with EndProgram;
// with no handler the program simply ends.
void SetLeaveHandler(std::function<void()> handler);

// While one lives, a request to leave is only noted: the game waits for another copy's
// lock there, and must not save in the middle of a save. The next poll or wait after the
// last one has gone carries the request out.
class LeaveHeldBack {
 public:
  LeaveHeldBack();
  ~LeaveHeldBack();
  LeaveHeldBack(const LeaveHeldBack&) = delete;
  LeaveHeldBack& operator=(const LeaveHeldBack&) = delete;
};
// Whether the player has asked to leave: a request held back, or one being carried out.
bool LeaveAsked();

// Makes SIGHUP, SIGINT, SIGQUIT and SIGTERM requests to leave, and a file size limit an
// ordinary write error. The program's entry point calls it once, before the backend.
void ListenForLeaveSignals();

}  // namespace nimbo
