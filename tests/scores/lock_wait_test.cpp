// SPDX-License-Identifier: MIT
// The wait for another copy's lock in the window: shown at the foot of the screen with the
// holder's process number, ended by Esc or by a request to leave, the screen put back, and
// the time kept for a later save. Another copy is the test itself, holding the lists'
// folder through a file of its own; the keys come when the wait is on the screen.
#include <unistd.h>

#include <string>
#include <vector>

#include "scores/list_disk.h"
#include "scores/ranking.h"
#include "scores_test_support.h"

namespace nimbo::testing {
namespace {

constexpr int kWaitRow = 21;

// The virtual machine, answering the wait once the window shows it: with a key, or with a
// request to leave as a closed window makes.
class AnsweringBackend : public VirtualBackend {
 public:
  explicit AnsweringBackend(InputEvent answer) : answer_(std::move(answer)) {}
  void Present(const std::uint8_t* pixels, const DamageRegion& damage) override {
    VirtualBackend::Present(pixels, damage);
    if (!answered_ && TextAt(kWaitRow, 1, 33) == "Waiting for the best-times lists:") {
      for (int row = kWaitRow; row <= kTextRows; ++row) shown_.push_back(RowText(row));
      answer_due_ = true;
    }
  }
  void PumpInput(std::vector<InputEvent>& events) override {
    VirtualBackend::PumpInput(events);
    if (!answer_due_) return;
    answer_due_ = false;
    answered_ = true;
    events.push_back(answer_);
    if (answer_.kind == InputEvent::Kind::KeyDown) events.push_back({InputEvent::Kind::KeyUp, answer_.key, "", false});
  }
  const std::vector<std::string>& Shown() const { return shown_; }
  bool Answered() const { return answered_; }

 private:
  InputEvent answer_;
  bool answer_due_ = false;
  bool answered_ = false;
  std::vector<std::string> shown_;
};

class LockWaitTest : public ::testing::Test {
 protected:
  void Start(const InputEvent& answer) {
    backend_ = std::make_unique<AnsweringBackend>(answer);
    UseBackend(*backend_);
    folder_.PutAllLists("");
    LoadHighScores();
    PlaceCursor(1, 1);
    PrintText("The menu", false);
    before_ = ScreenPixels();
    InsertEntry(2, 1, "Neu", 30);
    holder_.Hold(folder_.Path());
  }

  std::vector<std::string> ExpectedWait() const {
    return {"Waiting for the best-times lists:", "another copy of the game is using them",
            "(its process number is " + std::to_string(getpid()) + ").", "Esc: stop waiting; the new time is kept",
            "and saved with a later save."};
  }

  ListFolder folder_;
  ListsHolder holder_;
  std::unique_ptr<AnsweringBackend> backend_;
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> before_{};
};

// Esc stops the wait of the save after an entry: the screen is as it was, the time is
// kept, the player is told why, and the next save once the lists are free puts it there.
TEST_F(LockWaitTest, EscStopsTheWaitAndTheTimeIsSavedLater) {
  Start({InputEvent::Kind::KeyDown, 1, kKeyEscape, false});
  const std::string trouble = SaveNewEntries();
  ASSERT_TRUE(backend_->Answered());
  EXPECT_EQ(backend_->Shown(), ExpectedWait());
  EXPECT_EQ(trouble, "\"highsc2.dat\": the player stopped waiting for another copy of the game that holds the lists. "
                     "The new times are kept and saved with the next save.");
  EXPECT_TRUE(ScreenPixels() == before_) << "the screen should be as it was before the wait";
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(folder_.List(2), "");
  holder_.LetGo();
  EXPECT_EQ(SaveNewEntries(), "");
  EXPECT_EQ(NameOf(scores::ReadFieldItems(folder_.List(2)).places[0]), Padded("Neu"));
}

// Closing the window during the wait ends it at once; the request is carried out after
// the save has given up, not in the middle of it: the leave's own save waits only briefly,
// names the list it could not save and ends the program, on the terminal alone.
TEST_F(LockWaitTest, ALeaveRequestEndsTheWaitAndIsCarriedOutAfterTheSave) {
  Start({InputEvent::Kind::Quit, 0, "", false});
  int saves_on_leaving = 0;
  SetLeaveHandler([&] {
    ++saves_on_leaving;
    SaveHighScores();
    EndProgram();
  });
  const std::string trouble = SaveNewEntries();
  ASSERT_TRUE(backend_->Answered());
  EXPECT_EQ(saves_on_leaving, 0) << "no save in the middle of a save";
  EXPECT_EQ(trouble, "\"highsc2.dat\": another copy of the game still held the lists when the game was asked to leave. "
                     "The new times are kept and saved with the next save.");
  int status = -1;
  try {
    Pause(0);
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  EXPECT_EQ(saves_on_leaving, 1);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(backend_->Errors().empty()) << "no message box keeps a leaving program";
  ASSERT_FALSE(backend_->Warnings().empty());
  EXPECT_EQ(backend_->Warnings().back(),
            "The best times could not be saved: \"highsc2.dat\": another copy of the game still held the lists when "
            "the game was asked to leave.");
  EXPECT_EQ(folder_.List(2), "");
}

}  // namespace
}  // namespace nimbo::testing
