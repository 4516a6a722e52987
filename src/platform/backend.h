// SPDX-License-Identifier: MIT
// The seam between the machine's services and the outside world. The SDL window, the web
// page and the virtual backend of the tests all sit behind it, so the game cannot tell
// them apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/damage.h"
#include "platform/services.h"

namespace nimbo {

// What the outside world tells the keyboard. Repeats of a held key are made by the
// keyboard itself from KeyDown and KeyUp, so a backend reports each press once.
struct InputEvent {
  enum class Kind { KeyDown, KeyUp, Text, Quit };
  Kind kind = Kind::KeyDown;
  // KeyDown / KeyUp: which physical key, so that its release stops its repeat.
  int key = 0;
  // KeyDown: the key text when the key itself has one (Enter, Esc, Backspace, arrows,
  // keypad digits); empty for a modifier or for a key whose character arrives as Text.
  // Text: the typed characters, already in code page 437.
  std::string text;
  // KeyDown: Shift, Ctrl, Alt and the like, which end WaitKey but queue nothing.
  bool modifier = false;
};

// The key let go, as every backend reports it.
inline InputEvent KeyReleased(int key) {
  InputEvent release;
  release.kind = InputEvent::Kind::KeyUp;
  release.key = key;
  return release;
}

// The time of day runs from 0 up to this and then starts again at midnight.
inline constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

struct Tone {
  int frequency_hz = 0;          // 0 for a rest
  std::int64_t sound_micros = 0;  // how long the tone sounds
  std::int64_t rest_micros = 0;   // the silence after it
};

// How a wait for the storage of the best-times files ended: held; another copy held it
// too long; or the player stopped waiting (Esc), keeping the new times for a later save.
enum class StorageWait { Held, TooLong, PlayerStopped };

class Backend {
 public:
  virtual ~Backend() = default;

  // A steady clock in microseconds from an arbitrary origin.
  virtual std::int64_t NowMicros() = 0;
  // Local time of day in microseconds since midnight, drifting with NowMicros only.
  virtual std::int64_t TimeOfDayMicros() = 0;
  // Sleeps until NowMicros() reaches the given value, keeping the window alive. It may
  // return sooner when input arrives, so that a waiting game takes a key at once.
  virtual void SleepUntil(std::int64_t micros) = 0;
  // Whether every sleep ends by itself as soon as anything arrives that the game must take
  // in. Then a wait need not wake between its looks at the keyboard, only when a held key
  // is due to repeat. A backend that must look for itself (a signal to leave, a gamepad
  // that is only ever read) says no, and waits look every slice.
  virtual bool SleepEndsForAllInput() { return false; }
  // What the game waits for from the player now (AwaitKeys); only a backend that shows keys
  // of its own or keeps its display awake needs to know.
  virtual void AwaitKeys(AwaitedKeys /*keys*/, bool /*in_game*/) {}
  // Appends what happened since the last call. Every poll of the game passes through here.
  virtual void PumpInput(std::vector<InputEvent>& events) = 0;
  // Offers the current picture (the screen's 320 x 200 colour indices, which live as long
  // as the program) with what was drawn since the last offer. The backend shows the
  // drawing once a display refresh is due, and otherwise keeps the damage to show soon.
  virtual void Present(const std::uint8_t* pixels, const DamageRegion& damage) = 0;
  // Plays the tones one after another and returns when the last has been heard.
  virtual void PlayTones(const std::vector<Tone>& tones) = 0;
  // Tells the player why the program cannot go on (the terminal, and a message box on a
  // desktop, since players start games from one). Messages are UTF-8, not the screen's
  // code page 437: the names of files and folders in them are the file system's own bytes.
  virtual void ReportError(const std::string& message) = 0;
  // Tells the player something that does not stop the program, on the terminal; UTF-8 too.
  virtual void ReportWarning(const std::string& message) { std::fprintf(stderr, "Pluck the Nimbo: %s\n", message.c_str()); }

  // The storage of the best-times files, for backends whose copies of the game share the
  // files through more than one disk's folder (the tabs of a browser, each with its own
  // copy of the files). The game holds the storage around every load and save of the
  // lists; meanwhile other copies wait, and what they saved has been brought in. Waits at
  // most the given time while another copy holds it: false then, and nothing is held. By
  // default the files lie in one folder that every copy sees at once, and the locks of
  // that folder are enough.
  virtual StorageWait HoldStorage(std::int64_t /*longest_wait_micros*/) { return StorageWait::Held; }
  // Makes what was written under the hold last, before the game goes on as if saved.
  virtual void KeepStorage() {}
  virtual void ReleaseStorage() {}
  // Whether the files are this copy's alone, so that only the hold keeps copies apart: a
  // page's files live in its tab, and other tabs see only what the hold brings in. While
  // the hold is taken no other copy can be writing then, so every temporary file beside
  // the lists is a leftover, whatever process id its name bears, and the locks of the
  // lists' folders and files would guard nothing, and are not taken.
  virtual bool HoldKeepsOthersOut() const { return false; }

  // Ends the program here, for a backend that cannot unwind it (the page): it never
  // returns there. By default it returns, and EndProgram throws ProgramEnd, which the
  // program's entry point catches once every hold and file on the way has been let go.
  virtual void EndProgramInPlace(int /*exit_status*/) {}
};

}  // namespace nimbo
