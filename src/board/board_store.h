// SPDX-License-Identifier: MIT
// Where the board keeps the runs it has believed: SQLite in one file, in WAL mode, each
// run committed and synced to the disk before the board answers for it. A run is known
// by its record's id, so a record sent twice is one run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace nimbo::board {

struct Run {
  std::string id;
  std::int64_t day = 0;
  std::string name;  // UTF-8
  int seconds = 0;
  std::string record;
};

// A run's place among the day's runs: by its seconds, an equal time behind the earlier.
struct Standing {
  std::string id;
  std::int64_t day = 0;
  std::string name;
  int seconds = 0;
  int place = 0;
  int of = 0;
};

struct DaySummary {
  std::int64_t day = 0;
  int runs = 0;
  int best_seconds = 0;
  std::string best_name;
};

class Store {
 public:
  // Opens the file, made when missing; a fault says why it cannot be used.
  static std::unique_ptr<Store> Open(const std::string& file, std::string& fault);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Adds the run unless one with its id is there; gives its standing either way, and
  // whether it was new. Empty fault when the run is on the disk.
  Standing Add(const Run& run, bool& added, std::string& fault);
  std::optional<Standing> Find(const std::string& id);
  std::vector<Standing> Top(std::int64_t day, int count);
  int RunsOf(std::int64_t day);
  // The days before the given one that have runs, the latest first.
  std::vector<DaySummary> DaysBefore(std::int64_t day, int count);
  // The days with the best winning times, the best first.
  std::vector<DaySummary> BestDays(int count);

 private:
  explicit Store(sqlite3* database) : database_(database) {}
  Standing StandingOf(const std::string& id);
  std::vector<DaySummary> Days(const char* sql, std::int64_t day, int count);

  sqlite3* database_;
  std::mutex mutex_;
};

}  // namespace nimbo::board
