// SPDX-License-Identifier: MIT
// The machine in a browser: the canvas with the picture, the keys of the window, the
// clocks, the sound through Web Audio, the gamepads and the storage of the lists, all
// through the page (web/nimbo_library.js). Every wait gives the browser its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/picture_pacing.h"
#include "platform/common/picture_scaler.h"
#include "platform/common/tone_synthesis.h"
#include "platform/web/web_gamepads.h"
#include "platform/web/web_keys.h"

namespace nimbo {

class WebBackend : public Backend {
 public:
  WebBackend();

  std::int64_t NowMicros() override;
  std::int64_t TimeOfDayMicros() override;
  void SleepUntil(std::int64_t micros) override;
  bool SleepEndsForAllInput() override;
  void PumpInput(std::vector<InputEvent>& events) override;
  void Present(const std::uint8_t* pixels, const DamageRegion& damage) override;
  void PlayTones(const std::vector<Tone>& tones) override;
  void ReportError(const std::string& message) override;
  void ReportWarning(const std::string& message) override;
  void AwaitKeys(AwaitedKeys keys, bool in_game) override;

  StorageWait HoldStorage(std::int64_t longest_wait_micros) override;
  void KeepStorage() override;
  void ReleaseStorage() override;
  void EndProgramInPlace(int exit_status) override;
  // No other tab or program reaches the tab's files.
  bool HoldKeepsOthersOut() const override { return true; }

  // A file the player dropped on the page or chose, handed over at the next poll, when
  // the game can take it in: its name, its size and its bytes. The bytes of a file larger
  // than the largest the handler takes are never read: they are left empty.
  using FileHandler = std::function<void(const std::string& name, std::size_t size, const std::string& bytes)>;
  void SetFileHandler(FileHandler handler, std::size_t largest_bytes);
  // Done under every hold of the storage once what other tabs saved is in, before the
  // game reads or writes: a first visit finds no lists and is given the shipped ones. It
  // may end the program (FailProgram), which lets go of the hold.
  using StoragePreparation = std::function<void()>;
  void SetStoragePreparation(StoragePreparation prepare) { prepare_storage_ = std::move(prepare); }
  // Done at every poll of the game's keys while the storage is not held: work of the
  // page's that must not wait for the game, like looking after the board's answers.
  using PollWork = std::function<void()>;
  void SetPollWork(PollWork work) { poll_work_ = std::move(work); }
  // Tells the player something in the page, over the picture; UTF-8 like every message.
  void ShowNotice(const std::string& message);

 private:
  struct OfferedFile {
    std::string name;
    std::size_t size;
    std::string bytes;
  };

  // Moves what the page has into the keys seen and the files offered.
  void TakePageEvents();
  void FollowCanvasSize();
  void ShowPictureIfDue(std::int64_t now);
  void LookAtGamepads();

  std::int64_t start_now_micros_ = 0;
  std::int64_t start_time_of_day_micros_ = 0;

  common::PicturePacer pictures_;
  common::PictureScaler scaler_;
  common::ColourTable colours_{};
  // The canvas's pixels as RGBA bytes, drawn by the scaler and put on the canvas from here.
  std::unique_ptr<std::uint32_t[]> canvas_;
  int canvas_width_ = 0;
  int canvas_height_ = 0;
  std::vector<int> drawn_rects_;

  web::KeyTranslator keys_;
  web::GamepadWatcher gamepads_;
  std::vector<InputEvent> events_seen_;
  // A gamepad has shown itself: from now on the pads are read at every look.
  bool pads_found_ = false;
  std::vector<OfferedFile> files_offered_;
  FileHandler file_handler_;
  std::size_t largest_file_ = 0;
  StoragePreparation prepare_storage_;
  PollWork poll_work_;
  bool storage_held_ = false;

  common::ToneSynthesizer synthesizer_;
};

}  // namespace nimbo
