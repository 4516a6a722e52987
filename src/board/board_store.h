// SPDX-License-Identifier: MIT
// Where the board keeps the runs it has believed: SQLite in one file, in WAL mode, or
// PostgreSQL; each run committed and synced to the disk before the board answers for it.
// A run is known by its record's id, so a record sent twice is one run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // A file name opens SQLite, made when missing; "postgresql://..." a PostgreSQL database,
  // where several boards may share the runs. A fault says why it cannot be used.
  static std::unique_ptr<Store> Open(const std::string& database, std::string& fault);
  virtual ~Store() = default;

  // Adds the run unless one with its id is there; gives its standing either way, and
  // whether it was new. Empty fault when the run is committed and on the disk.
  virtual Standing Add(const Run& run, bool& added, std::string& fault) = 0;
  virtual std::optional<Standing> Find(const std::string& id) = 0;
  virtual std::vector<Standing> Top(std::int64_t day, int count) = 0;
  virtual int RunsOf(std::int64_t day) = 0;
  // The days before the given one that have runs, the latest first.
  virtual std::vector<DaySummary> DaysBefore(std::int64_t day, int count) = 0;
  // The days with the best winning times, the best first.
  virtual std::vector<DaySummary> BestDays(int count) = 0;
};

std::unique_ptr<Store> OpenSqliteStore(const std::string& file, std::string& fault);
std::unique_ptr<Store> OpenPostgresStore(const std::string& address, std::string& fault);

// The SQL both stores run, with its parameters numbered as ?1 / $1 alike: both take them.
namespace sql {
// The place of a run: the runs of its day that are faster, or as fast and accepted before.
inline constexpr char kRunsAhead[] =
    "SELECT COUNT(*) FROM runs WHERE day = $1 AND (seconds < $2 OR (seconds = $2 AND accepted < $3))";
inline constexpr char kRunById[] = "SELECT day, name, seconds, accepted FROM runs WHERE id = $1";
inline constexpr char kRunsOfDay[] = "SELECT COUNT(*) FROM runs WHERE day = $1";
inline constexpr char kTop[] = "SELECT id, name, seconds FROM runs WHERE day = $1 ORDER BY seconds, accepted LIMIT $2";
inline constexpr char kDaysBefore[] =
    "SELECT day, COUNT(*), MIN(seconds), (SELECT name FROM runs AS best WHERE best.day = runs.day "
    "ORDER BY seconds, accepted LIMIT 1) FROM runs WHERE day < $1 GROUP BY day ORDER BY day DESC LIMIT $2";
inline constexpr char kBestDays[] =
    "SELECT day, COUNT(*), MIN(seconds) AS fastest, (SELECT name FROM runs AS best WHERE best.day = runs.day "
    "ORDER BY seconds, accepted LIMIT 1) FROM runs WHERE day >= $1 GROUP BY day ORDER BY fastest, day LIMIT $2";
}  // namespace sql

}  // namespace nimbo::board
