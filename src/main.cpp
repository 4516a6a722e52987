// Pluck the Nimbo: opens the window and runs the game in it until the player leaves.
#include <cstdio>

#include "data/icon.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/services.h"
#include "program.h"

namespace {

// Large enough that no desktop has to enlarge it and blur its edges.
constexpr int kWindowIconSize = 64;

}  // namespace

int main(int /*argc*/, char* /*argv*/[]) {
  nimbo::ListenForLeaveSignals();
  try {
    nimbo::SdlBackend backend;
    backend.SetWindowIcon(nimbo::CatchIcon(kWindowIconSize));
    nimbo::UseBackend(backend);
    nimbo::RunProgram();
  } catch (const nimbo::ProgramEnd& end) {
    return end.exit_status;
  } catch (const nimbo::SdlError& error) {
    std::fprintf(stderr, "Pluck the Nimbo: %s\n", error.what());
    return 1;
  }
  return 0;
}
