// SPDX-License-Identifier: MIT
// Pluck the Nimbo in a browser: the page's backend, the best-times lists in the browser's
// storage (seeded from the shipped ones on a first visit), and the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/services.h"
#include "platform/web/page.h"
#include "platform/web/page_board.h"
#include "platform/web/web_backend.h"
#include "platform/web/web_board_sender.h"
#include "program.h"
#include "scores/high_scores.h"
#include "scores/score_file_format.h"

namespace {

// The lists live here, in the browser's storage; the shipped ones are built into the
// program under the other folder.
constexpr char kListFolder[] = "/save";
constexpr char kShippedFolder[] = "/shipped";

// The lists are looked for under every hold of the storage, once what other tabs saved
// is in: a first visit finds none and is given the shipped ones, and a list that no tab
// has saved yet is given again. The hold keeps other tabs out meanwhile, so a list is
// written straight into its place; one that is there, loadable or not, is never touched.
void GiveMissingLists() {
  for (int field = 0; field < nimbo::kScoreFields; ++field) {
    const std::string name = nimbo::scores::FieldFileName(field);
    const std::string list = std::string(kListFolder) + "/" + name;
    struct stat status {};
    if (lstat(list.c_str(), &status) == 0 || errno != ENOENT) continue;
    const std::string shipped = std::string(kShippedFolder) + "/" + name;
    std::FILE* from = std::fopen(shipped.c_str(), "rb");
    std::FILE* to = from == nullptr ? nullptr : std::fopen(list.c_str(), "wb");
    char bytes[512];
    bool copied = to != nullptr;
    for (std::size_t got = 0; copied && (got = std::fread(bytes, 1, sizeof bytes, from)) > 0;) {
      copied = std::fwrite(bytes, 1, got, to) == got;
    }
    // A read that failed ends the loop as the file's end would.
    if (copied && std::ferror(from) != 0) copied = false;
    if (to != nullptr && std::fclose(to) != 0) copied = false;
    const int why = errno;
    if (from != nullptr) std::fclose(from);
    if (!copied) {
      // A list cut short would count as there at the next visit and never be given again.
      std::remove(list.c_str());
      nimbo::FailProgram("The best-times list \"" + name + "\" cannot be given to this browser: " + std::strerror(why));
    }
  }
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
  backend.SetStoragePreparation(GiveMissingLists);
  // Records left from earlier visits go out as soon as the player agrees and the board
  // answers; the page tells whether it was opened for today's runner, and the day.
  nimbo::WebBoardSender sender;
  backend.SetPollWork([&sender] { sender.Look(); });
  const double day = nimbo_daily_day();
  nimbo::DailyRun daily;
  daily.runner = nimbo::DailyRunnerOf(static_cast<std::int64_t>(day));
  daily.record_kept = [&sender](const nimbo::PendingRecord&) { sender.SendNow(); };
  daily.board_answer = [&sender](const std::string& id) { return sender.AnswerFor(id); };
  int status = 0;
  try {
    nimbo::UseBackend(backend);
    // The game plays in the lists' folder; the storage comes to it at the first hold.
    if (mkdir(kListFolder, 0777) != 0 || chdir(kListFolder) != 0) {
      nimbo::FailProgram(std::string("The best times cannot be kept in ") + kListFolder + ": " + std::strerror(errno));
    }
    nimbo::RunProgram(day >= 0 ? &daily : nullptr);
  } catch (const nimbo::ProgramEnd& end) {
    status = end.exit_status;
  }
  nimbo_program_ended(status);
  return status;
}
