// SPDX-License-Identifier: MIT
// Pluck the Nimbo in a browser: the page's backend, the best-times lists in the browser's
// storage (seeded from the shipped ones on a first visit), and the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/files.h"
#include "platform/services.h"
#include "platform/web/page.h"
#include "platform/web/page_board.h"
#ifdef NIMBO_WEB_TEST_HOOKS
#include "platform/web/test_hooks.h"
#endif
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

// A stored list that cannot be loaded is kept beside the lists under a name of its own,
// never overwritten: the player may download it, mend it and bring its times back in.
// Empty when it could not be moved.
std::string PutAside(const std::string& name) {
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string aside = name + ".broken" + (attempt == 1 ? "" : "-" + std::to_string(attempt));
    struct stat status {};
    if (lstat(aside.c_str(), &status) == 0 || errno != ENOENT) continue;
    return std::rename(name.c_str(), aside.c_str()) == 0 ? aside : std::string();
  }
  return {};
}

void GiveShippedList(const std::string& name) {
  namespace files = nimbo::files;
  std::string bytes;
  const files::OpenFile from = files::OpenToRead(std::string(kShippedFolder) + "/" + name);
  std::string why;
  if (!from.IsOpen() || files::ReadToEnd(from, nimbo::kLargestListBytes, bytes) != files::ReadEnd::kWhole) {
    why = files::SystemSays();
  } else {
    files::OpenFile to(
        files::Uninterrupted([&] { return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }));
    why = to.IsOpen() ? files::WriteAll(to.Descriptor(), bytes) : files::SystemSays();
    if (why.empty() && !to.Close()) why = files::SystemSays();
  }
  if (why.empty()) return;
  // A list cut short would count as there at the next visit and never be given again.
  std::remove(name.c_str());
  nimbo::FailProgram("The best-times list \"" + name + "\" cannot be given to this browser: " + why);
}

// The lists are looked at under every hold of the storage, once what other tabs saved is
// in, in the lists' folder: a first visit finds none and is given the shipped ones, and a
// list that no tab has saved yet is given again. A stored list that cannot be loaded is
// put aside, the player is told, and its field starts again from the shipped list: the
// other lists play on as they are. The hold keeps other tabs out meanwhile, so a list is
// written straight into its place.
void PrepareLists(nimbo::WebBackend& backend) {
#ifdef NIMBO_WEB_TEST_HOOKS
  if (nimbo_test_fail_in_hold()) nimbo::FailProgram("The test's failure under the hold of the lists.");
#endif
  bool put_aside = false;
  for (int field = 0; field < nimbo::kScoreFields; ++field) {
    const std::string name = nimbo::scores::FieldFileName(field);
    struct stat status {};
    if (lstat(name.c_str(), &status) == 0 || errno != ENOENT) {
      const std::string fault = nimbo::ListFault(field);
      if (fault.empty()) continue;
      const std::string aside = PutAside(name);
      if (aside.empty()) continue;  // the load says what is wrong with it
      backend.ShowNotice(fault + ". This browser keeps it as \"" + aside +
                         "\", which Download best times gives you too, and field " + std::to_string(field) +
                         " starts again from the shipped list.");
      put_aside = true;
    }
    GiveShippedList(name);
  }
  // At once, so that the next visit finds the list aside and the new one in its place.
  if (put_aside) backend.KeepStorage();
}

// A list dropped on the page or chosen: its times join the lists at once. The game polls
// only after its lists are loaded, so the save never runs before the load.
void TakeInList(nimbo::WebBackend& backend, const std::string& name, std::size_t size, const std::string& bytes) {
  if (std::string refusal = nimbo::RefusalBySize(name, size); !refusal.empty()) {
    backend.ShowNotice(refusal + ".");
    return;
  }
  const nimbo::TakenInFile taken = nimbo::TakeInListFile(name, bytes);
  if (taken.ranked > 0) nimbo::SaveHighScores();
  backend.ShowNotice(taken.told);
}

}  // namespace

int main() {
  nimbo::WebBackend backend;
  backend.SetFileHandler([&backend](const std::string& name, std::size_t size,
                                    const std::string& bytes) { TakeInList(backend, name, size, bytes); },
                         nimbo::kLargestListBytes);
  backend.SetStoragePreparation([&backend] { PrepareLists(backend); });
  // Records left from earlier visits go out as soon as the player agrees and the board
  // answers; the page tells whether it was opened for today's runner, and the day.
  nimbo::WebBoardSender sender;
  backend.SetPollWork([&sender] { sender.Look(); });
#ifdef NIMBO_WEB_TEST_HOOKS
  const double day = nimbo_test_daily_day();
#else
  const double day = nimbo_daily_day();
#endif
  nimbo::DailyRun daily;
  daily.runner = nimbo::DailyRunnerOf(static_cast<std::int64_t>(day));
  daily.record_kept = [&sender](const nimbo::PendingRecord&) { sender.SendNow(); };
  daily.board_answer = [&sender](const std::string& id) { return sender.AnswerFor(id); };
  nimbo::UseBackend(backend);
  // The game plays in the lists' folder; the storage comes to it at the first hold.
  if (mkdir(kListFolder, 0777) != 0 || chdir(kListFolder) != 0) {
    nimbo::FailProgram(std::string("The best times cannot be kept in ") + kListFolder + ": " + std::strerror(errno));
  }
  // It ends only by EndProgram, which the page's backend ends where it stands.
  nimbo::RunProgram(day >= 0 ? &daily : nullptr);
}
