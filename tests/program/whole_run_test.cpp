// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/game_state.h"
#include "platform/services.h"
#include "program.h"
#include "support/virtual_machine.h"

namespace nimbo {
namespace {

namespace fs = std::filesystem;

// A working folder with the five best-times lists, each dated long ago so that a save shows.
class WholeRunTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    folder_ = fs::temp_directory_path() / ("nimbo-run-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    old_folder_ = fs::current_path();
    fs::current_path(folder_);
    for (int field = 0; field < 5; ++field) {
      std::ofstream list(ListName(field), std::ios::binary);
      for (int place = 1; place <= 10; ++place) list << (place == 1 && field == 0 ? "\"Ace       \"\r\n" : "\"          \"\r\n");
      for (int place = 1; place <= 10; ++place) list << (place == 1 && field == 0 ? "12\r\n" : "0\r\n");
      list.close();
      fs::last_write_time(ListName(field), fs::last_write_time(ListName(field)) - std::chrono::hours(24 * 365));
    }
    // The program never returns by itself: should the request to leave go unheard, this
    // ends the run with a failure instead of letting it play on for ever.
    backend.At(600, [] { throw std::runtime_error("the program did not end after the request to leave"); });
  }
  void TearDown() override {
    fs::current_path(old_folder_);
    fs::remove_all(folder_);
  }
  static std::string ListName(int field) { return "highsc" + std::to_string(field) + ".dat"; }

  // Esc through the banner and the title, then play at slowness 9 on the given field.
  void ScriptStartOfAGame(int field) {
    for (double t = 0.25; t < 20; t += 0.25) backend.TapKey(t, kKeyEscape);
    backend.TapKey(20.5, "1");
    TypeLine(21.0, "9");
    TypeLine(22.0, std::to_string(field));
  }

  fs::path folder_;
  fs::path old_folder_;
};

TEST_F(WholeRunTest, ClosingTheWindowDuringAGameEndsAndLeavesTheListsAsTheyWere) {
  ScriptStartOfAGame(1);
  backend.PressKey(27.0, kKeyRight);
  backend.ReleaseKey(27.8, kKeyRight);
  int hunter_column = -1;
  std::uint8_t wall_pixel = 0;
  int marks = 0;
  backend.At(29.9, [&] {
    hunter_column = State().HunterColumn;
    wall_pixel = ScreenPixel(11 * 1 + 5, 11 * 0 + 5);  // field 1 has a wall at row 0, column 1
    for (int row = 0; row < kFieldRows; ++row) {
      for (int column = 0; column < kFieldColumns; ++column) marks += Grid().At(row, column, kHunterLayer) + Grid().At(row, column, kRunnerLayer);
    }
  });
  backend.RequestQuit(30.0);
  std::vector<fs::file_time_type> before;
  for (int field = 0; field < 5; ++field) before.push_back(fs::last_write_time(ListName(field)));
  try {
    RunProgram();
    FAIL() << "the program went on after the request to leave";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 0);
  }
  // The game was on: field 1 drawn, both pieces on the grid, and the hunter held at the wall.
  EXPECT_EQ(wall_pixel, 6);
  EXPECT_EQ(marks, 2);
  EXPECT_EQ(hunter_column, 0);
  EXPECT_EQ(State().FieldNumber, 1);
  EXPECT_EQ(State().SlownessLevel, 9);
  // Nothing new was entered, so nothing was written.
  for (int field = 0; field < 5; ++field) EXPECT_EQ(fs::last_write_time(ListName(field)), before[field]) << field;
  std::ifstream list(ListName(0), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved.substr(0, 14), "\"Ace       \"\r\n");
}

TEST_F(WholeRunTest, AGameOnTheOpenFieldFollowsTheArrowKeysAndStopsWhenTheyAreLetGo) {
  ScriptStartOfAGame(0);
  backend.PressKey(27.0, kKeyRight);
  backend.ReleaseKey(27.8, kKeyRight);
  int column_after_release = -1;
  int column_later = -1;
  backend.At(27.85, [&] { column_after_release = State().HunterColumn; });
  backend.At(29.9, [&] { column_later = State().HunterColumn; });
  backend.RequestQuit(30.0);
  EXPECT_THROW(RunProgram(), ProgramEnd);
  EXPECT_GE(column_after_release, 9);
  EXPECT_EQ(column_later, column_after_release);
}

// A whole session tells the backend, screen by screen, what it waits for: what a touch
// screen offers as keys and when a phone keeps its display on.
TEST_F(WholeRunTest, EveryWaitSaysWhatItTakesAndWhetherAGameIsOn) {
  for (double t = 0.25; t < 20; t += 0.25) backend.TapKey(t, kKeyEscape);
  backend.TapKey(20.5, "1");
  // The runner stands still in its corner at a level with a fraction.
  TypeLine(21.0, "2.5");
  TypeLine(22.0, "0");
  backend.PressKey(27.0, kKeyRight);
  backend.ReleaseKey(28.6, kKeyRight);
  backend.PressKey(29.0, kKeyDown);
  backend.ReleaseKey(30.2, kKeyDown);
  for (double t = 31; t < 33; t += 0.25) backend.TapKey(t, kKeyEscape);
  TypeLine(50.0, "Ann");
  backend.TapKey(55.0, "2");
  TypeLine(56.0, "0");
  backend.TapKey(58.0, "x");
  backend.TapKey(60.0, "3");
  EXPECT_THROW(RunProgram(), ProgramEnd);
  using K = AwaitedKeys;
  const std::vector<VirtualBackend::Awaited> expected = {
      {K::Escape, false},     {K::AnyKey, false}, {K::Escape, false}, {K::MenuChoice, false}, {K::Number, false},
      {K::Arrows, true},      {K::Escape, true},  {K::None, true},    {K::Name, true},        {K::MenuChoice, false},
      {K::Number, false},     {K::AnyKey, false}, {K::MenuChoice, false},
  };
  std::string said;
  for (const VirtualBackend::Awaited& awaited : backend.AwaitedSoFar()) {
    said += std::to_string(static_cast<int>(awaited.keys)) + (awaited.in_game ? "g " : " ");
  }
  EXPECT_TRUE(backend.AwaitedSoFar() == expected) << "the waits said (keys, g in a game): " << said;
  std::ifstream list(ListName(0), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("\"Ann       \""), std::string::npos) << saved;
}

}  // namespace
}  // namespace nimbo
