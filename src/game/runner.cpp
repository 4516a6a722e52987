// SPDX-License-Identifier: MIT
// The runner wanders in runs of up to five steps in a direction drawn by chance. Its
// slowness level is the number of passes between its attempts to step.
#include "game/piece_step.h"
#include "platform/services.h"

namespace nimbo {

namespace {

void AttemptRunnerStep() {
  GameState& state = State();
  if (state.RunSteps == kRunLength) {
    state.RunDirection = static_cast<int>(Random() * 4);
    state.RunSteps = 0;
  }
  state.StepMade = false;
  if (StepPiece(kRunnerLayer, state.RunnerRow, state.RunnerColumn, kStepDirections[state.RunDirection])) {
    ++state.RunSteps;
    state.StepMade = true;
  }
  // A refused step ends the run; the next attempt draws a new direction.
  if (!state.StepMade) state.RunSteps = kRunLength;
}

// A level with a fraction is never equalled, so such a runner never moves.
bool AttemptDueAt(int pace_count) { return static_cast<float>(pace_count) == State().SlownessLevel; }

}  // namespace

void MoveRunner() {
  GameState& state = State();
  if (AttemptDueAt(state.PaceCount)) {
    AttemptRunnerStep();
    state.PaceCount = 0;
  }
  if (state.SlownessLevel != 0) ++state.PaceCount;
}

int PassesBeforeRunnerAttempt(int most) {
  const GameState& state = State();
  int pace_count = state.PaceCount;
  for (int passes = 0; passes < most; ++passes) {
    if (AttemptDueAt(pace_count)) return passes;
    if (state.SlownessLevel != 0) ++pace_count;
  }
  return most;
}

}  // namespace nimbo
