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

}  // namespace

void MoveRunner() {
  GameState& state = State();
  // A level with a fraction is never equalled, so such a runner never moves.
  if (static_cast<float>(state.PaceCount) == state.SlownessLevel) {
    AttemptRunnerStep();
    state.PaceCount = 0;
  }
  if (state.SlownessLevel != 0) ++state.PaceCount;
}

}  // namespace nimbo
