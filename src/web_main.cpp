// Pluck the Nimbo in a browser: the page's backend, the best-times lists in the browser's
// storage (seeded from the shipped ones on a first visit), and the program.
#include <unistd.h>

#include <string>

#include "launcher/data_folder.h"
#include "platform/services.h"
#include "platform/web/page.h"
#include "platform/web/web_backend.h"
#include "program.h"
#include "scores/high_scores.h"

namespace {

// The lists live here, in the browser's storage; the shipped ones are built into the
// program under the other folder.
constexpr char kListFolder[] = "/save";
constexpr char kShippedFolder[] = "/shipped";

// A first visit finds no lists yet: the shipped ones are copied in, under the hold, so
// that two tabs opened at once copy them once.
void PrepareLists() {
  nimbo::StorageHold hold;
  if (std::string fault = hold.Take(); !fault.empty()) nimbo::FailProgram("The best times could not be loaded: " + fault);
  if (auto problem = nimbo::launcher::PrepareDataFolder(kListFolder, kShippedFolder)) nimbo::FailProgram(*problem);
  hold.Keep();
  if (chdir(kListFolder) != 0) nimbo::FailProgram(std::string("The best times cannot be reached in ") + kListFolder);
}

// A list dropped on the page or chosen: its times join the lists at once. The game polls
// only after its lists are loaded, so the save never runs before the load.
void TakeInList(nimbo::WebBackend& backend, const std::string& name, const std::string& bytes) {
  if (std::string refusal = nimbo::TakeInListFile(name, bytes); !refusal.empty()) {
    backend.ShowNotice(refusal);
    return;
  }
  nimbo::SaveHighScores();
  backend.ShowNotice("The times of \"" + name + "\" are ranked into the best times.");
}

}  // namespace

int main() {
  nimbo::WebBackend backend;
  backend.SetFileHandler(
      [&backend](const std::string& name, const std::string& bytes) { TakeInList(backend, name, bytes); });
  int status = 0;
  try {
    nimbo::UseBackend(backend);
    PrepareLists();
    nimbo::RunProgram();
  } catch (const nimbo::ProgramEnd& end) {
    status = end.exit_status;
  }
  nimbo_program_ended(status);
  return status;
}
