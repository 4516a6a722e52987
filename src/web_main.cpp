// Pluck the Nimbo in a browser: the page's backend, the best-times lists in the browser's
// storage (seeded from the shipped ones on a first visit), and the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// The lists are looked for under every hold of the storage, where a first visit finds
// none and is given the shipped ones, as the desktop's launcher gives them to a new data
// folder. A list that other tabs have never saved either is given again.
std::string GiveMissingLists() { return nimbo::launcher::PrepareDataFolder(kListFolder, kShippedFolder).value_or(""); }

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
  backend.SetStoragePreparation(GiveMissingLists);
  int status = 0;
  try {
    nimbo::UseBackend(backend);
    // The game plays in the lists' folder; the storage comes to it at the first hold.
    if (mkdir(kListFolder, 0777) != 0 || chdir(kListFolder) != 0) {
      nimbo::FailProgram(std::string("The best times cannot be kept in ") + kListFolder + ": " + std::strerror(errno));
    }
    nimbo::RunProgram();
  } catch (const nimbo::ProgramEnd& end) {
    status = end.exit_status;
  }
  nimbo_program_ended(status);
  return status;
}
