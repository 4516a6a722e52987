// SPDX-License-Identifier: MIT
// Many copies of the game saving best times in one folder at once, killed and stopped at
// random, and then a check that no time was lost: every entry that its copy saw saved is
// in its list, unless better times have pushed it off by the ranking rule.
//
//   many-copies [--rounds N] [--copies N or N-M] [--entries N] [--seed N] [--wait S] [--in-place]
//               [--old-copies N]
//
// Each round starts the copies one after another in random order in a fresh folder of
// empty lists. A copy is a process of its own that runs the game's own best-times code on
// the virtual machine: it loads the lists, and then for each of its entries ranks the time
// against the list on disk as the result screen does, makes the entry when it has a place
// and saves at once, as after a name is typed; at the end it leaves with the save on
// leaving. Every field's times are different, so the ranking is exact. The copies tell
// this program each step through a pipe; on each step it may kill a copy, stop one or let
// a stopped one go on. --wait is how long a copy waits for the lists (2 s unless given),
// so that a copy stopped while it holds them makes the others wait to the end and keep
// their entries for a later save. --in-place plays a shared games folder where no new file
// may be made (as an ordinary user when run by root), so that every save is a rewrite in
// place. --old-copies makes so many copies of each round play as the previous version of
// the game took turns: through a lock file "highsc.lock" beside the lists, made at its
// start, and with every save rewriting all five lists from what it read under that lock.
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "scores/high_scores.h"
#include "scores/ranking.h"
#include "scores/score_file_format.h"

namespace nimbo {
namespace {

constexpr int kPlayerInPlace = 65534;  // nobody, when run by root
// A round that has not ended in this long has a copy that hangs.
constexpr auto kRoundDeadline = std::chrono::seconds(300);
// With no word from any copy for this long, the stopped copies are let go on.
constexpr int kQuietMillis = 50;
// Of a hundred steps that copies report, so many kill a copy, stop one, let one go on.
constexpr int kKillChance = 2;
constexpr int kStopChance = 4;
constexpr int kGoOnChance = 25;
constexpr int kStartChance = 30;

struct Settings {
  int rounds = 10;
  int fewest_copies = 8;
  int most_copies = 8;
  int entries = 6;
  unsigned seed = 1;
  double wait = 2;
  bool in_place = false;
  int old_copies = 0;
};

struct Entry {
  int field;
  int seconds;
  std::string name;
};

struct Copy {
  std::vector<Entry> entries;
  bool old = false;  // plays as the previous version
  pid_t pid = -1;
  int from_copy = -1;
  std::string heard;          // what came through the pipe, up to the last whole line
  std::vector<std::string> entered;
  std::set<std::string> saved;  // names the copy saw on disk
  bool started = false;
  bool ended = false;
  bool stopped = false;
  bool killed = false;
  int exit_status = -1;
  std::string failure;
};

struct Figures {
  long copies = 0, entries = 0, unranked = 0, must_be_there = 0, there = 0, pushed_off = 0, lost = 0;
  long kills = 0, stops = 0, failed_copies = 0;
};

void Say(int pipe_end, const std::string& line) {
  const std::string text = line + "\n";
  if (write(pipe_end, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

// A copy's whole life, in the child process.
[[noreturn]] void PlayCopy(const std::vector<Entry>& entries, const std::string& folder, int to_parent,
                           const Settings& settings) {
  if (settings.in_place && geteuid() == 0 && (setgid(kPlayerInPlace) != 0 || setuid(kPlayerInPlace) != 0)) _exit(4);
  VirtualBackend backend;
  UseBackend(backend);
  SetListWaitLimit(settings.wait);
  if (chdir(folder.c_str()) != 0) _exit(4);
  int status = 0;
  try {
    LoadHighScores();
    for (const Entry& entry : entries) {
      Say(to_parent, "rank " + entry.name);
      ReadListNow(entry.field);
      const int place = FindPlace(entry.field, entry.seconds);
      if (place == 0) {
        Say(to_parent, "unranked " + entry.name);
        continue;
      }
      InsertEntry(entry.field, place, entry.name, entry.seconds);
      Say(to_parent, "entering " + entry.name);
      Say(to_parent, SaveNewEntries().empty() ? "saved" : "kept");
    }
    SaveHighScores();
    Say(to_parent, "saved");
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
    for (const std::string& error : backend.Errors()) Say(to_parent, "failed " + error);
  }
  _exit(status);
}

// The previous version's lock: flock on "highsc.lock", made when missing; where the folder
// forbids new files, an existing one opened for reading, and without one the folder itself.
// It waited five seconds at most.
int TakeOldLock() {
  int file = open("highsc.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (file < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT)) {
    file = open("highsc.lock", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0 && errno == ENOENT) file = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (file < 0) return -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) {
      close(file);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return file;
}

std::string ReadWhole(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The previous version's save under its lock: all five lists read, this copy's unsaved
// entries ranked into their lists, and all five written back through temporary files
// named for the copy and renamed into place. False when the lock could not be had or a
// list could not be written: the entries are kept for the next save.
bool SaveTheOldWay(std::vector<Entry>& unsaved, int to_parent, const std::string& rank_name) {
  const int lock = TakeOldLock();
  if (lock < 0) return false;
  std::array<scores::FieldPlaces, kScoreFields> lists{};
  for (int field = 0; field < kScoreFields; ++field) lists[field] = scores::ReadFieldItems(ReadWhole(scores::FieldFileName(field))).places;
  if (!rank_name.empty()) {
    // The result screen's look at the list, then the name typed, then the save.
    const Entry& entry = unsaved.back();
    const int place = FindPlaceIn(lists[entry.field], entry.seconds);
    if (place == 0) {
      Say(to_parent, "unranked " + entry.name);
      unsaved.pop_back();
    } else {
      Say(to_parent, "entering " + entry.name);
    }
  }
  for (const Entry& entry : unsaved) {
    const int place = FindPlaceIn(lists[entry.field], entry.seconds);
    if (place != 0) InsertEntryIn(lists[entry.field], place, entry.name, entry.seconds);
  }
  bool written = true;
  std::vector<std::string> temporaries;
  for (int field = 0; field < kScoreFields && written; ++field) {
    const std::string temporary = scores::FieldFileName(field) + "." + std::to_string(getpid()) + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << scores::FieldFileBytes(lists[field]);
    file.close();
    written = static_cast<bool>(file);
    temporaries.push_back(temporary);
  }
  for (int field = 0; field < kScoreFields && written; ++field) {
    written = std::rename(temporaries[field].c_str(), scores::FieldFileName(field).c_str()) == 0;
  }
  close(lock);
  if (written) unsaved.clear();
  return written;
}

// An older copy's whole life, in the child process.
[[noreturn]] void PlayOldCopy(const std::vector<Entry>& entries, const std::string& folder, int to_parent) {
  if (chdir(folder.c_str()) != 0) _exit(4);
  // Its start read the lists under the lock, and made the lock file.
  const int lock = TakeOldLock();
  if (lock >= 0) close(lock);
  std::vector<Entry> unsaved;
  for (const Entry& entry : entries) {
    Say(to_parent, "rank " + entry.name);
    unsaved.push_back(entry);
    Say(to_parent, SaveTheOldWay(unsaved, to_parent, entry.name) ? "saved" : "kept");
  }
  if (!unsaved.empty() && !SaveTheOldWay(unsaved, to_parent, "")) {
    Say(to_parent, "failed the old copy could not save");
    _exit(1);
  }
  Say(to_parent, "saved");
  _exit(0);
}

class Round {
 public:
  Round(const Settings& settings, std::mt19937& chance, int number) : settings_(settings), chance_(chance) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbo-copies-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder to play in");
    folder_ = pattern;
    for (int field = 0; field < kScoreFields; ++field) {
      std::ofstream(folder_ + "/" + scores::FieldFileName(field), std::ios::binary)
          << scores::FieldFileBytes(scores::FieldPlaces{});
    }
    // The previous version made its lock file at its first start in the folder: during an
    // update it is there before any copy of this version plays.
    if (settings.old_copies > 0) std::ofstream(folder_ + "/highsc.lock");
    if (settings.in_place) {
      for (int field = 0; field < kScoreFields; ++field) chmod((folder_ + "/" + scores::FieldFileName(field)).c_str(), 0666);
      chmod(folder_.c_str(), 0555);
    }
    MakeCopies(number);
  }
  ~Round() {
    chmod(folder_.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Plays the round to its end; the faults found, none when no time was lost.
  std::vector<std::string> Play(Figures& figures) {
    const auto give_up = std::chrono::steady_clock::now() + kRoundDeadline;
    StartOne();
    while (!AllEnded()) {
      if (std::chrono::steady_clock::now() > give_up) {
        for (Copy& copy : copies_) {
          if (!copy.ended) kill(copy.pid, SIGKILL);
        }
        Reap(figures);
        return {"the round did not end: a copy hangs"};
      }
      if (!HearAndAct(figures)) GoOnAll();
      Reap(figures);
      if (NoneRunning()) StartOne();
    }
    return Check(figures);
  }

 private:
  void MakeCopies(int number) {
    const int copies = settings_.fewest_copies +
                       static_cast<int>(chance_() % static_cast<unsigned>(settings_.most_copies - settings_.fewest_copies + 1));
    copies_.resize(static_cast<std::size_t>(copies));
    std::map<int, std::vector<Entry*>> on_field;
    for (int index = 0; index < copies; ++index) {
      for (int entry = 0; entry < settings_.entries; ++entry) {
        copies_[index].entries.push_back({static_cast<int>(chance_() % kScoreFields), 0,
                                          "r" + std::to_string(number % 100) + "c" + std::to_string(index) + "e" +
                                              std::to_string(entry)});
      }
    }
    for (int old = 0; old < std::min(settings_.old_copies, copies); ++old) copies_[static_cast<std::size_t>(old)].old = true;
    for (Copy& copy : copies_) {
      for (Entry& entry : copy.entries) on_field[entry.field].push_back(&entry);
    }
    // Every time of a field different, so that the ranking never meets equal times.
    for (auto& [field, entries] : on_field) {
      std::vector<int> times(entries.size() * 3);
      for (std::size_t at = 0; at < times.size(); ++at) times[at] = static_cast<int>(at) + 1;
      std::shuffle(times.begin(), times.end(), chance_);
      for (std::size_t at = 0; at < entries.size(); ++at) entries[at]->seconds = times[at];
    }
  }

  bool AllEnded() const {
    return std::all_of(copies_.begin(), copies_.end(), [](const Copy& copy) { return copy.ended; });
  }
  bool NoneRunning() const {
    return std::none_of(copies_.begin(), copies_.end(), [](const Copy& copy) { return copy.started && !copy.ended; });
  }

  // Starts a copy that has not started yet, chosen at random.
  void StartOne() {
    std::vector<Copy*> waiting;
    for (Copy& copy : copies_) {
      if (!copy.started) waiting.push_back(&copy);
    }
    if (waiting.empty()) return;
    Copy& copy = *waiting[chance_() % waiting.size()];
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("no pipe");
    std::fflush(stdout);
    copy.pid = fork();
    if (copy.pid == 0) {
      close(pipe_ends[0]);
      for (const Copy& other : copies_) {
        if (other.from_copy >= 0) close(other.from_copy);
      }
      if (copy.old) PlayOldCopy(copy.entries, folder_, pipe_ends[1]);
      PlayCopy(copy.entries, folder_, pipe_ends[1], settings_);
    }
    close(pipe_ends[1]);
    copy.from_copy = pipe_ends[0];
    copy.started = true;
  }

  // Waits for a word from any copy and acts on it; false when all were quiet a while.
  bool HearAndAct(Figures& figures) {
    std::vector<pollfd> waiting;
    std::vector<Copy*> owners;
    for (Copy& copy : copies_) {
      if (copy.from_copy < 0) continue;
      waiting.push_back({copy.from_copy, POLLIN, 0});
      owners.push_back(&copy);
    }
    if (waiting.empty()) return false;
    if (poll(waiting.data(), waiting.size(), kQuietMillis) <= 0) return false;
    for (std::size_t at = 0; at < waiting.size(); ++at) {
      if (waiting[at].revents == 0) continue;
      Copy& copy = *owners[at];
      if (!ReadSome(copy)) {
        close(copy.from_copy);
        copy.from_copy = -1;
        continue;
      }
      TakeLines(copy, figures, true);
    }
    return true;
  }

  // Reads what the copy has said into what was heard of it; false at its end.
  static bool ReadSome(Copy& copy) {
    char buffer[4096];
    const ssize_t got = read(copy.from_copy, buffer, sizeof buffer);
    if (got <= 0) return false;
    copy.heard.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // Takes each whole line heard of the copy, and acts after each one when asked to.
  void TakeLines(Copy& copy, Figures& figures, bool act) {
    for (std::size_t end = copy.heard.find('\n'); end != std::string::npos; end = copy.heard.find('\n')) {
      Heard(copy, copy.heard.substr(0, end), figures);
      copy.heard.erase(0, end + 1);
      if (act) Act(figures);
    }
  }

  void Heard(Copy& copy, const std::string& line, Figures& figures) {
    const std::string word = line.substr(0, line.find(' '));
    const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (word == "entering") {
      copy.entered.push_back(rest);
      ++figures.entries;
    } else if (word == "saved") {
      copy.saved.insert(copy.entered.begin(), copy.entered.end());
    } else if (word == "unranked") {
      ++figures.unranked;
    } else if (word == "failed") {
      copy.failure += rest + "\n";
    }
  }

  // Now and then kills a copy, stops one, lets a stopped one go on or starts a new one.
  void Act(Figures& figures) {
    const auto roll = chance_() % 100;
    if (roll < kKillChance) {
      if (Copy* copy = AnyRunning(true)) {
        kill(copy->pid, SIGKILL);
        copy->killed = true;
        ++figures.kills;
      }
    } else if (roll < kKillChance + kStopChance) {
      if (Copy* copy = AnyRunning(false)) {
        kill(copy->pid, SIGSTOP);
        copy->stopped = true;
        ++figures.stops;
      }
    } else if (roll < kKillChance + kStopChance + kGoOnChance) {
      for (Copy& copy : copies_) {
        if (copy.stopped) {
          kill(copy.pid, SIGCONT);
          copy.stopped = false;
          break;
        }
      }
    } else if (roll < kKillChance + kStopChance + kGoOnChance + kStartChance) {
      StartOne();
    }
  }

  Copy* AnyRunning(bool stopped_too) {
    std::vector<Copy*> running;
    for (Copy& copy : copies_) {
      if (copy.started && !copy.ended && !copy.killed && (stopped_too || !copy.stopped)) running.push_back(&copy);
    }
    return running.empty() ? nullptr : running[chance_() % running.size()];
  }

  void GoOnAll() {
    for (Copy& copy : copies_) {
      if (copy.stopped) kill(copy.pid, SIGCONT);
      copy.stopped = false;
    }
  }

  void Reap(Figures& figures) {
    for (Copy& copy : copies_) {
      if (!copy.started || copy.ended) continue;
      int status = 0;
      if (waitpid(copy.pid, &status, WNOHANG) != copy.pid) continue;
      // What the copy said before it ended is still in the pipe.
      while (copy.from_copy >= 0 && ReadSome(copy)) {
      }
      TakeLines(copy, figures, false);
      if (copy.from_copy >= 0) close(copy.from_copy);
      copy.from_copy = -1;
      copy.ended = true;
      copy.stopped = false;
      copy.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }

  std::vector<std::string> Check(Figures& figures) {
    std::vector<std::string> faults;
    std::map<std::string, const Entry*> made;
    for (const Copy& copy : copies_) {
      for (const Entry& entry : copy.entries) made[entry.name] = &entry;
      ++figures.copies;
      if (copy.exit_status == 1) ++figures.failed_copies;
      if (copy.exit_status != 0 && copy.exit_status != 1 && !copy.killed) {
        faults.push_back("a copy ended with status " + std::to_string(copy.exit_status));
      }
      if (copy.exit_status == 1 && copy.failure.empty()) faults.push_back("a copy failed without a report");
    }
    std::array<scores::FieldPlaces, kScoreFields> lists{};
    for (int field = 0; field < kScoreFields; ++field) {
      std::ifstream file(folder_ + "/" + scores::FieldFileName(field), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      const scores::FieldReading reading = scores::ReadFieldItems(bytes);
      if (!reading.fault.empty()) faults.push_back("list " + std::to_string(field) + ": " + reading.fault);
      lists[field] = reading.places;
      CheckList(field, lists[field], made, faults);
    }
    for (const Copy& copy : copies_) {
      for (const std::string& name : copy.saved) {
        const Entry& entry = *made[name];
        ++figures.must_be_there;
        const scores::FieldPlaces& places = lists[entry.field];
        if (std::any_of(places.begin(), places.end(), [&](const HighScoreEntry& place) { return NameOf(place) == name; })) {
          ++figures.there;
        } else if (places.back().Time != 0 && places.back().Time < entry.seconds) {
          ++figures.pushed_off;
        } else {
          ++figures.lost;
          faults.push_back(name + " (" + std::to_string(entry.seconds) + " s on field " + std::to_string(entry.field) +
                           ") was saved and is lost");
        }
      }
    }
    return faults;
  }

  static std::string NameOf(const HighScoreEntry& place) {
    std::string name(place.Name.data(), place.Name.size());
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
  }

  // The list holds only entries that were made, each once, with its own time, best first,
  // and the empty places after them.
  static void CheckList(int field, const scores::FieldPlaces& places, const std::map<std::string, const Entry*>& made,
                        std::vector<std::string>& faults) {
    std::set<std::string> seen;
    int last = 0;
    for (const HighScoreEntry& place : places) {
      const std::string where = "list " + std::to_string(field) + ": ";
      if (place.Time == 0) {
        last = -1;
        continue;
      }
      const std::string name = NameOf(place);
      const auto entry = made.find(name);
      if (last < 0 || place.Time <= last) faults.push_back(where + name + " is out of order");
      if (entry == made.end() || entry->second->field != field || entry->second->seconds != place.Time) {
        faults.push_back(where + "\"" + name + "\" with " + std::to_string(place.Time) + " s was never entered so");
      }
      if (!seen.insert(name).second) faults.push_back(where + name + " is there twice");
      last = place.Time;
    }
  }

  const Settings& settings_;
  std::mt19937& chance_;
  std::string folder_;
  std::vector<Copy> copies_;
};

bool ReadSettings(int argc, char** argv, Settings& settings) {
  for (int at = 1; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--in-place") {
      settings.in_place = true;
      continue;
    }
    if (at + 1 >= argc) return false;
    const std::string value = argv[++at];
    if (option == "--rounds") {
      settings.rounds = std::atoi(value.c_str());
    } else if (option == "--copies") {
      settings.fewest_copies = std::atoi(value.c_str());
      const std::size_t dash = value.find('-');
      settings.most_copies = dash == std::string::npos ? settings.fewest_copies : std::atoi(value.c_str() + dash + 1);
    } else if (option == "--entries") {
      settings.entries = std::atoi(value.c_str());
    } else if (option == "--seed") {
      settings.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (option == "--wait") {
      settings.wait = std::atof(value.c_str());
    } else if (option == "--old-copies") {
      settings.old_copies = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return settings.rounds > 0 && settings.fewest_copies > 0 && settings.most_copies >= settings.fewest_copies &&
         settings.entries > 0 && settings.wait >= 0 && settings.old_copies >= 0;
}

int ManyCopies(const Settings& settings) {
  std::mt19937 chance(settings.seed);
  Figures figures;
  std::vector<std::string> faults;
  const auto start = std::chrono::steady_clock::now();
  for (int number = 1; number <= settings.rounds; ++number) {
    Round round(settings, chance, number);
    for (const std::string& fault : round.Play(figures)) faults.push_back("round " + std::to_string(number) + ": " + fault);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d rounds in %.1f s: %ld copies (%ld killed, %ld stopped, %ld reported a failure), %ld entries made "
              "(%ld times found no place)\n",
              settings.rounds, seconds, figures.copies, figures.kills, figures.stops, figures.failed_copies,
              figures.entries, figures.unranked);
  std::printf("of %ld entries seen saved: %ld on disk, %ld pushed off by better times, %ld lost\n", figures.must_be_there,
              figures.there, figures.pushed_off, figures.lost);
  for (const std::string& fault : faults) std::fprintf(stderr, "many-copies: %s\n", fault.c_str());
  return faults.empty() ? 0 : 1;
}

}  // namespace
}  // namespace nimbo

int main(int argc, char** argv) {
  nimbo::Settings settings;
  if (!nimbo::ReadSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: many-copies [--rounds N] [--copies N or N-M] [--entries N] [--seed N] [--wait S] [--in-place]\n"
                 "                   [--old-copies N]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  return nimbo::ManyCopies(settings);
}
